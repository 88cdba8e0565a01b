// .\HMI.LOG as the log page reads it (a peer can put any file there over
// FTP or ZMODEM): LoadLogFile and the line formatting of every record, and
// the page's tail of the newest lines, which must be what a box keeps of
// every line.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "setup/launcher/event_log.h"
#include "tests/fuzz/fuzz_drives.h"
#include "tests/setup/pages/kept_by_box.h"

namespace {

// Every line ends with one "\n", within its buffer.
void CheckLine(const char *line, std::uint32_t context) {
  const std::size_t length = strnlen(line, kLogLineSize);
  if (length == 0 || length >= static_cast<std::size_t>(kLogLineSize) || line[length - 1] != '\n')
    __builtin_trap();
  reinterpret_cast<std::vector<std::string> *>(static_cast<std::uintptr_t>(context))
      ->push_back(line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzDrivesStart();
  FuzzPut("HMI.LOG", data, size);
  std::vector<std::string> lines;
  LoadLogFile(CheckLine, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&lines)));
  // Sizes from just above the longest line, so that the tail is cut at many
  // places of small inputs too.
  std::size_t longest = 0;
  for (const std::string &line : lines)
    longest = std::max(longest, line.size());
  const std::size_t max = longest + 1 + (size > 0 ? data[0] : 0);
  if (LogFileTail(max) != KeptByBox(lines, max))
    __builtin_trap();
  return 0;
}
