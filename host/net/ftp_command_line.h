#pragma once
// A command line of the control connection as a session reads it: Telnet
// commands before it (the IP and Synch that RFC 959 puts before ABOR) are
// dropped, the verb is taken without case and the X forms of RFC 775 are
// their RFC 959 synonyms.

#include <algorithm>
#include <cstring>
#include <string>

namespace host::net::ftp {

struct CommandLine {
  std::string verb;     // upper case, canonical
  std::string argument; // as sent
};

CommandLine SplitCommand(const std::string &line);

std::string Upper(std::string text);

// Copies text into a fixed field, cut to fit, NUL-terminated.
template <std::size_t N> void Field(char (&field)[N], const std::string &text) {
  const std::size_t size = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), size);
  std::memset(field + size, 0, N - size);
}

} // namespace host::net::ftp
