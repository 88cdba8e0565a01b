// The POU table until the PLC kernel's own lands: 512 addresses that only
// their setter fills.
#include <atomic>

#include "plclink/kernel/pou_table.h"

namespace {
std::atomic<std::uint32_t> addresses[kPouCount];
}

std::uint32_t PouGetAddress(std::uint16_t pou) {
  return pou < kPouCount ? addresses[pou].load() : 0;
}

std::uint32_t PouSetAddress(std::uint16_t pou, std::uint32_t address) {
  return pou < kPouCount ? addresses[pou].exchange(address) : 0;
}
