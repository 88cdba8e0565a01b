// Frames from the CAN bus as the CANopen master's cycle hands them on:
// records of 11 bytes (identifier low, identifier high with bit 7 for a
// remote frame, length field, eight data bytes), every identifier and
// length, dispatched to the master's handlers.
#include <cstddef>

#include "plclink/fieldio/mcm_protocol.h"
#include "tests/fuzz/fuzz_mcm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzMcm m;
  if (!FuzzMcmStart(&m))
    return 0;
  constexpr std::size_t kRecord = 11;
  for (std::size_t at = 0; at + kRecord <= size; at += kRecord) {
    const std::uint8_t *r = data + at;
    const std::uint16_t identifier = static_cast<std::uint16_t>((r[0] | r[1] << 8) & 0x7FF);
    const std::uint16_t flags =
        static_cast<std::uint16_t>((r[1] & 0x80 ? kCanFrameRemote : 0) | (r[2] & kCanFrameLength));
    McmFrameDispatch(m.line, m.instance, m.table, identifier, flags, r + 3, 0);
  }
  FuzzMcmStop();
  return 0;
}
