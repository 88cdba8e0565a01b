// A line typed into the maintenance shell: ParseCommand and GetToken.
#include <cstring>
#include <vector>

#include "setup/pages/shell_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::vector<char> line(data, data + size);
  // The input brings no terminator of its own; a zero byte inside it ends the line earlier.
  line.push_back('\0');
  COMMAND cmd;
  if (ParseCommand(line.data(), &cmd)) {
    // strnlen looks one byte past the longest token, so a missing terminator traps here before
    // strchr can run on.
    for (const char *token : {cmd.command, cmd.arg1, cmd.arg2})
      if (strnlen(token, kTokenMax + 1) > static_cast<std::size_t>(kTokenMax) ||
          std::strchr(token, ' '))
        __builtin_trap();
    if (CountArgs(&cmd) < 0 || CountArgs(&cmd) > 2)
      __builtin_trap();
  }
  char token[kTokenMax + 1];
  const std::uint16_t used = GetToken(line.data(), token);
  if (used > std::strlen(line.data()))
    __builtin_trap();
  return 0;
}
