#pragma once
// The texts an FTP session gives about files: Unix-style LIST lines (type
// and permissions, size, UTC time, name) and MDTM time stamps.

#include <cstdint>
#include <ctime>
#include <string>

#include "host/kernel/dos_attributes.h"

namespace host::net::ftp {

// One LIST line, CR LF included: "-rw-r--r-- 1 ftp ftp 123 Jan 02 03:04 NAME".
// The time shows the year instead of hours and minutes when it lies more
// than half a year away from nowSeconds (UTC seconds since 1970).
std::string ListLine(const host::dos::FileInfo &info, std::int64_t nowSeconds);

// "YYYYMMDDHHMMSS" in UTC (RFC 3659).
std::string MdtmTime(const timespec &time);

} // namespace host::net::ftp
