/*
 * Turns the text a client sends into numbers, an IPv4 address and a port. Both address parsers
 * split the argument into fields, require an exact field count and pass the numeric fields through
 * ParseDecimal. They write address and port only once everything has parsed, so a refused argument
 * leaves the caller's values alone.
 */
#include "host/net/ftp_arguments.h"

#include <arpa/inet.h>

#include <vector>

namespace host::net::ftp {
namespace {

// Empty fields are kept, so "1,,2" gives three parts and an empty text gives one. The field counts
// checked below rely on this.
std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

} // namespace

bool ParseDecimal(const std::string &text, std::uint64_t max, std::uint64_t &value) {
  if (text.empty())
    return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value can't overflow or pass max. With max 255, "256" stops at
    // value 25 and digit 6, as (255 - 6) / 10 is 24. The first test keeps max - digit from
    // wrapping.
    if (digit > max || value > (max - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  return true;
}

DataPort ParsePort(const std::string &argument, std::uint32_t &address, std::uint16_t &port) {
  const std::vector<std::string> fields = Split(argument, ',');
  if (fields.size() != 6)
    return DataPort::Syntax;
  std::uint64_t bytes[6];
  for (std::size_t i = 0; i < 6; ++i)
    if (!ParseDecimal(fields[i], 255, bytes[i]))
      return DataPort::Syntax;
  address =
      htonl(static_cast<std::uint32_t>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]));
  // High byte first: "4,1" is 4 * 256 + 1 = 1025.
  port = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  return DataPort::Taken;
}

DataPort ParseEprt(const std::string &argument, std::uint32_t &address, std::uint16_t &port) {
  // The length test stops a lone delimiter from counting as both the first and the last.
  if (argument.size() < 2 || argument[0] < '!' || argument[0] > '~' ||
      argument.back() != argument[0])
    return DataPort::Syntax;
  // "" before the first delimiter and after the last.
  const std::vector<std::string> fields = Split(argument, argument[0]);
  if (fields.size() != 5)
    return DataPort::Syntax;
  std::uint64_t protocol = 0, number = 0;
  if (!ParseDecimal(fields[1], 255, protocol))
    return DataPort::Syntax;
  // Decided before the address is read, so an IPv6 address gets Protocol and not Syntax.
  if (protocol != 1)
    return DataPort::Protocol;
  in_addr parsed{};
  // inet_pton stops at a NUL, so text hidden behind one has to be refused separately.
  if (::inet_pton(AF_INET, fields[2].c_str(), &parsed) != 1 ||
      fields[2].find('\0') != std::string::npos || !ParseDecimal(fields[3], 65535, number))
    return DataPort::Syntax;
  address = parsed.s_addr;
  port = static_cast<std::uint16_t>(number);
  return DataPort::Taken;
}

} // namespace host::net::ftp
