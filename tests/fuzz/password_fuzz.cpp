// PASSWORD.TXT (u32 length, then the password), read when a session starts,
// and a login against it. The input is the file.
#include "tests/fuzz/fuzz_drives.h"
#include "tests/fuzz/fuzz_plc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzPlcStart();
  FuzzPut("PASSWORD.TXT", data, size);
  FuzzPlcReset();
  FuzzLogin();
  FuzzServe({1, 0, 0, 0, 0, 6, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd', 0});
  FuzzRemove("PASSWORD.TXT");
  return 0;
}
