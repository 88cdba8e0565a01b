// The CANopen client is not built yet: no link to the master, no node in
// use.
#include <cstring>

#include "plclink/kernel/kernel_peers.h"

void CanClientStart() {}
void CanClientReplies() {}
void CanClientReset() {}
bool CanClientNodeInUse(std::uint16_t, std::uint16_t) {
  return false;
}
void CanClientTxPdoData(std::uint16_t, std::uint16_t, int, std::uint8_t *out) {
  std::memset(out, 0, 8);
}
