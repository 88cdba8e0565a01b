// .\HMI.LOG as the log page reads it (a peer can put any file there over
// FTP or ZMODEM): LoadLogFile and the line formatting of every record.
#include <cstring>

#include "setup/launcher/event_log.h"
#include "tests/fuzz/fuzz_drives.h"

namespace {

// Every line ends with one "\n", within its buffer.
void CheckLine(const char *line, std::uint32_t) {
  const std::size_t length = strnlen(line, kLogLineSize);
  if (length == 0 || length >= static_cast<std::size_t>(kLogLineSize) || line[length - 1] != '\n')
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzDrivesStart();
  FuzzPut("HMI.LOG", data, size);
  LoadLogFile(CheckLine, 0);
  return 0;
}
