// Breakpoints, capture points and the 'Q' debugging group: requests 12, 13
// and 14, 25 and 27, 81, with run, stop, single cycle, run to positions and
// the call stack between them, on the program a code download (100) at the
// session's start brought, whose POUs the requests can then name.
// Input: a u16-led download image (none when empty), a u8 (odd: no new
// login), then requests: u8 picking the code, u16 length, the rest.
#include <algorithm>

#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_plc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::uint8_t codes[] = {12, 13, 14, 25, 27, 81, 3, 4, 10, 11, 23, 24, 35, 36};
  FuzzPlcReset();
  FuzzLogin();
  FuzzBytes in(data, size);
  const std::vector<std::uint8_t> image = in.Chunk();
  if (!image.empty()) {
    std::vector<std::uint8_t> download(1 + image.size(), 100);
    std::copy(image.begin(), image.end(), download.begin() + 1);
    FuzzServe(download);
  }
  FuzzServeSession(in, codes, sizeof codes, kLinkA);
  return 0;
}
