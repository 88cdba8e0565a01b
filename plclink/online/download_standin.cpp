// Download is not built yet: no program brought a retain size.
#include "plclink/kernel/kernel_peers.h"

std::uint32_t RetainSizeGet() {
  return 0;
}
std::uint8_t DownloadKindLast() {
  return 0;
}
