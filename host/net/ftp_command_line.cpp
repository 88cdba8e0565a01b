#include "host/net/ftp_command_line.h"

#include <cctype>

namespace host::net::ftp {
namespace {

constexpr unsigned char kIac = 0xFF;

// The X forms of RFC 775 that RFC 959 lists as synonyms.
std::string Canonical(const std::string &verb) {
  static const char *const kSynonyms[][2] = {
      {"XPWD", "PWD"}, {"XCWD", "CWD"}, {"XCUP", "CDUP"}, {"XMKD", "MKD"}, {"XRMD", "RMD"}};
  for (const auto &synonym : kSynonyms)
    if (verb == synonym[0])
      return synonym[1];
  return verb;
}

} // namespace

std::string Upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

CommandLine SplitCommand(const std::string &line) {
  // Telnet's two-byte commands (NOP to GA: IP, DM and the like) only; a
  // lone IAC or one before other bytes stays part of the line.
  std::size_t start = 0;
  while (start + 1 < line.size() && static_cast<unsigned char>(line[start]) == kIac &&
         static_cast<unsigned char>(line[start + 1]) >= 0xF1 &&
         static_cast<unsigned char>(line[start + 1]) <= 0xF9)
    start += 2;
  const std::size_t space = line.find(' ', start);
  CommandLine command;
  command.verb = Canonical(Upper(line.substr(start, space - start)));
  command.argument = space == std::string::npos ? "" : line.substr(space + 1);
  return command;
}

} // namespace host::net::ftp
