#pragma once
// A local file read whole: program images, files put to the panel, the
// builder's program description.

#include <cstdint>
#include <string>
#include <vector>

namespace plcclient {

// Every byte of the file at `path`, in as few reads as its size allows (a
// stream read byte by byte costs tens of milliseconds a MiB under the
// emulator). False when it cannot be opened or a read fails.
bool ReadFileBytes(const std::string &path, std::vector<std::uint8_t> &bytes);

} // namespace plcclient
