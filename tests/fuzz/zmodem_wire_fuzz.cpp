// The ZMODEM wire layer of setup's file transfer: the header hunt (hex and
// binary headers, CRC-16 and CRC-32), headers begun while the panel sends,
// and data subpackets into a buffer of the size the first byte picks. The
// first byte also picks whether control bytes are escaped; the rest is the
// line.
#include "setup/filetransfer/com_port.h"
#include "setup/filetransfer/zm_protocol.h"
#include "tests/fuzz/zm_fuzz_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t mode = data[0];
  FuzzZmPeer(data + 1, size - 1);
  zm_escape_session((mode & 1) != 0);
  const bool whileSending = (mode & 2) != 0;
  const std::size_t capacity = (mode & 4) != 0 ? 16 : kRxBufferSize;
  for (int round = 0; round < 256 && !ComPortStopRequested(); ++round) {
    const int type = whileSending ? CommRxHeaderIfSent(1000) : CommRxHeader(1000);
    if (type < 0)
      continue;
    if (rxd_header_len != static_cast<int>(kHeaderSize))
      __builtin_trap();
    if (type != ZFILE && type != ZDATA && type != ZSINIT && type != ZCOMMAND)
      continue;
    int result;
    do {
      std::size_t len = 0;
      int end = 0;
      result = CommRxData(zm_rx_buffer, capacity, len, end);
      if (len > capacity)
        __builtin_trap();
    } while (result == ZM_MORE);
  }
  return 0;
}
