// The file services of a routed client's session on link B: whole files
// written (47, 48) and read (49, 50) in pieces through the link's transfer
// file, and a file's information (52), with names and lengths from the
// input. The files land on the fuzz drives (tmpfs). Input: u8 (odd: no
// login), then requests: u8 picking the code, u16 length, the rest.
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_plc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::uint8_t codes[] = {47, 48, 49, 50, 52};
  FuzzPlcReset();
  FuzzBytes in(data, size);
  FuzzServeSession(in, codes, sizeof codes, kLinkB);
  // The transfer file of a session cut off mid-file is closed.
  FuzzPlcReset();
  return 0;
}
