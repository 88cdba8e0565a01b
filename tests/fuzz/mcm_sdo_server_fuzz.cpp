// Requests to the SDO server of the CANopen master's own node: records of
// nine bytes (channel in bit 0, then the eight bytes of the request), a
// session of expedited and segmented transfers in any order.
#include <cstddef>

#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "tests/fuzz/fuzz_mcm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzMcm m;
  if (!FuzzMcmStart(&m))
    return 0;
  constexpr std::size_t kRecord = 9;
  for (std::size_t at = 0; at + kRecord <= size; at += kRecord)
    McmSdoServer(m.table, m.line, 0, data[at] & 1, data + at + 1);
  FuzzMcmStop();
  return 0;
}
