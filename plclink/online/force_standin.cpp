// The variable services are not built yet: nothing is ever forced or read;
// a write by address descriptors is noted and succeeds.
#include "plclink/kernel/kernel_peers.h"
#include "plclink/online/online_peers.h"
#include "plclink/online/standin_calls.h"

void ForceListsApply() {}

std::uint32_t ReadVarsByDescriptor(std::uint8_t *, const std::uint8_t *, std::uint32_t,
                                   std::uint8_t) {
  StandinCallNote("ReadVarsByDescriptor");
  return 0;
}

std::uint32_t WriteVarsByDescriptor(std::uint16_t *status, const std::uint8_t *, std::uint32_t,
                                    std::uint8_t) {
  StandinCallNote("WriteVarsByDescriptor");
  *status = 0;
  return 2;
}
