#pragma once
// Arguments of FTP commands that are numbers or addresses: REST's restart
// point (RFC 3659), PORT's "h1,h2,h3,h4,p1,p2" (RFC 959) and EPRT's
// "<d>1<d>a.b.c.d<d>port<d>" with any delimiter d from '!' to '~' (RFC 2428).
// Only plain decimal digits count as numbers: no signs, spaces or other
// bases.

#include <cstdint>
#include <string>

namespace host::net::ftp {

// A decimal number up to max; false for anything else.
bool ParseDecimal(const std::string &text, std::uint64_t max, std::uint64_t &value);

enum class DataPort { Taken, Syntax, Protocol };

// The address (network order) and port a client names for its data
// connection. Protocol: EPRT for a network protocol other than IPv4 (1).
DataPort ParsePort(const std::string &argument, std::uint32_t &address, std::uint16_t &port);
DataPort ParseEprt(const std::string &argument, std::uint32_t &address, std::uint16_t &port);

} // namespace host::net::ftp
