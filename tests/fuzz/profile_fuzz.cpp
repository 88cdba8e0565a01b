// The profile reader (GetPrivateProfileString/Int: every INI file of the
// flash disk) and the read side of setup's INI writer, on a file that is the
// input. The looked-up names come from the file's own first line, so that
// the fuzzer can make them meet.
#include <cstdio>
#include <string>

#include "host/kernel/profile.h"
#include "setup/launcher/ini_writer.h"
#include "tests/fuzz/fuzz_drives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzDrivesStart();
  FuzzPut("FUZZ.INI", data, size);
  std::string first(reinterpret_cast<const char *>(data), size);
  first = first.substr(0, first.find_first_of("\r\n"));
  const std::size_t split = first.find('=');
  const std::string section = first.substr(0, split == std::string::npos ? 0 : split);
  const std::string key = split == std::string::npos ? first : first.substr(split + 1);
  char small[8];
  char large[512];
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "d", small, sizeof small, "FUZZ.INI");
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "", large, sizeof large, ".\\FUZZ.INI");
  GetPrivateProfileStringA(section.c_str(), nullptr, "", large, sizeof large, "FUZZ.INI");
  GetPrivateProfileIntA(section.c_str(), key.c_str(), -1, "FUZZ.INI");
  if (FILE *f = std::fopen(FuzzHostPath("FUZZ.INI").c_str(), "rb")) {
    std::string line;
    while (read_line(f, line) != 0) {
    }
    std::fclose(f);
  }
  write_private_profile_string(section.c_str(), key.c_str(), "value",
                               FuzzHostPath("FUZZ.INI").c_str());
  return 0;
}
