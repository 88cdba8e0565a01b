// Breakpoints, capture points and the 'Q' debugging group: requests 12, 13
// and 14, 25 and 27, 81, with run, stop, single cycle, run to positions and
// the call stack between them. The POUs and offsets the requests name reach
// no loaded program, so what is checked is the requests' own layout.
// Input: u8 (odd: no login), then requests: u8 picking the code, u16
// length, the rest.
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_plc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::uint8_t codes[] = {12, 13, 14, 25, 27, 81, 3, 4, 10, 11, 23, 24, 35, 36};
  FuzzPlcReset();
  FuzzBytes in(data, size);
  FuzzServeSession(in, codes, sizeof codes, kLinkA);
  return 0;
}
