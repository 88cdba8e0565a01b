/*
 * Formats file details for FTP replies: a directory line in the style of ls -l, and a bare
 * 14-digit timestamp. Both use UTC, so the host's time zone doesn't matter.
 */
#include "host/net/ftp_listing.h"

#include <cinttypes>
#include <cstdio>

namespace host::net::ftp {

std::string ListLine(const host::dos::FileInfo &info, std::int64_t nowSeconds) {
  const bool folder = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool readOnly = (info.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  const char *mode =
      folder ? (readOnly ? "dr-xr-xr-x" : "drwxr-xr-x") : (readOnly ? "-r--r--r--" : "-rw-r--r--");
  const std::int64_t seconds = info.write.tv_sec;
  const time_t when = static_cast<time_t>(seconds);
  tm utc{};
  gmtime_r(&when, &utc);
  char date[32];
  const std::int64_t halfYear = 183LL * 24 * 3600;
  // Times within 183 days either side of now show the clock, others the year. Both forms are 12
  // characters wide in the C locale, which keeps the names aligned.
  if (seconds > nowSeconds - halfYear && seconds < nowSeconds + halfYear)
    std::strftime(date, sizeof date, "%b %d %H:%M", &utc);
  else
    std::strftime(date, sizeof date, "%b %d  %Y", &utc);
  char head[96];
  std::snprintf(head, sizeof head, "%s 1 ftp ftp %12" PRIu64 " %s ", mode,
                folder ? std::uint64_t{0} : info.size, date);
  // The name is joined outside head, so a long one isn't cut.
  return head + info.name + "\r\n";
}

std::string MdtmTime(const timespec &time) {
  const time_t when = time.tv_sec;
  tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
  return text;
}

} // namespace host::net::ftp
