/*
 * Splits a path at slashes, backslashes and colons and tests each part against the DOS device
 * names, ignoring case.
 */
#include "setup/launcher/device_names.h"

#include <strings.h>

#include <cstring>

namespace {

// One name of a path, of length characters.
bool IsDeviceName(const char *name, std::size_t length) {
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  // Only the part before the first dot counts, so "nul.txt" is tested as "nul".
  const char *dot = static_cast<const char *>(std::memchr(name, '.', length));
  if (dot)
    length = static_cast<std::size_t>(dot - name);
  for (const char *device : kDevices)
    if (length == std::strlen(device) && strncasecmp(name, device, length) == 0)
      return true;
  // Exactly one digit from 1 to 9: COM1 matches, COM0 and COM10 do not.
  return length == 4 && (strncasecmp(name, "COM", 3) == 0 || strncasecmp(name, "LPT", 3) == 0) &&
         name[3] >= '1' && name[3] <= '9';
}

} // namespace

bool NamesDosDevice(const char *path) {
  // In "C:\aux" the parts are "C", an empty one that matches nothing, and "aux".
  for (const char *start = path;;) {
    const std::size_t length = std::strcspn(start, "\\/:");
    if (IsDeviceName(start, length))
      return true;
    if (start[length] == '\0')
      return false;
    start += length + 1;
  }
}
