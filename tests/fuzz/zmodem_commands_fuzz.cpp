// The remote commands of setup's file-transfer service: the input's first
// line is the command line as received (execute_command), what follows is
// the peer's answers on the line (the receiver's side of GETFILE). Drive C:
// (tmpfs) is laid out anew for each input.
#include <algorithm>
#include <vector>

#include "setup/filetransfer/zm_commands.h"
#include "tests/fuzz/zm_fuzz_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::uint8_t *newline = std::find(data, data + size, '\n');
  std::vector<char> line(data, newline);
  line.push_back('\0');
  const std::uint8_t *rest = newline == data + size ? newline : newline + 1;
  FuzzZmDrive();
  FuzzZmPeer(rest, static_cast<std::size_t>(data + size - rest));
  execute_command(line.data());
  return 0;
}
