// The version resource of a program file, as the System Manager's main page
// reads it with GetVersion (prPlcLink.DLL and the other files a peer can
// put on the flash disk).
#include <cstring>

#include "setup/pages/system_report.h"
#include "tests/fuzz/fuzz_drives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzDrivesStart();
  FuzzPut("FUZZ.DLL", data, size);
  char text[64];
  if (GetVersion("C:\\FUZZ.DLL", text, sizeof text) && std::memchr(text, 0, sizeof text) == nullptr)
    __builtin_trap();
  char tiny[2];
  GetVersion("C:\\FUZZ.DLL", tiny, sizeof tiny);
  return 0;
}
