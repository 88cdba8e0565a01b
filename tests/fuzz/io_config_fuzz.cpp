// The downloaded I/O configuration records ("CommConf", or "ConfConf" and a
// "CAN" record behind it, "DP-MASTER"), taken into their stores.
#include <vector>

#include "plclink/fieldio/io_conf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  IoConfInit();
  // A copy of exactly the input's size: the records are read in place.
  const std::vector<std::uint8_t> records(data, data + size);
  IoConfigLoad(records.data(), std::uint32_t(records.size()));
  IoConfReleaseAll();
  return 0;
}
