// The completion of code downloads: images of layout 100 and 128 and online
// changes (34), one after the other as a session brings them. Input: for
// each download a byte choosing the service, a u32 length and the image.
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_plc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzPlcReset();
  FuzzLogin();
  FuzzBytes in(data, size);
  static const std::uint8_t kCodes[] = {100, 128, 34};
  for (int n = 0; n < 3 && !in.Empty(); ++n) {
    std::vector<std::uint8_t> request{kCodes[in.U8() % 3]};
    const std::vector<std::uint8_t> image = in.Take(in.U32());
    request.insert(request.end(), image.begin(), image.end());
    FuzzServe(request);
  }
  return 0;
}
