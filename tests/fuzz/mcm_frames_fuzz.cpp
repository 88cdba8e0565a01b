// Frames from the CAN bus as the CANopen master's cycle hands them on:
// records of an identifier (low byte, then the high bits with bit 7 for a
// remote frame), a length field and the data bytes it gives (none for a
// remote frame, at most 8), every identifier and length 0..8, kept as the
// receive queue keeps them (0 past the length) and dispatched to the
// master's handlers.
#include <cstddef>
#include <cstring>

#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "tests/fuzz/fuzz_mcm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzMcm m;
  if (!FuzzMcmStart(&m))
    return 0;
  constexpr std::size_t kHead = 3;
  for (std::size_t at = 0; at + kHead <= size;) {
    const std::uint8_t *r = data + at;
    const std::uint16_t identifier = static_cast<std::uint16_t>((r[0] | r[1] << 8) & 0x7FF);
    const std::uint16_t flags = CanFrameFlags((r[1] & 0x80) != 0, r[2]);
    const std::size_t length = CanFrameDataBytes(flags);
    at += kHead;
    if (at + length > size)
      break;
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, data + at, length);
    at += length;
    McmFrameDispatch(m.line, m.instance, m.table, identifier, flags, bytes, 0);
  }
  FuzzMcmStop();
  return 0;
}
