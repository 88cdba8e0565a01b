// The tag functions the runtime exports from its executable; extension
// plug-ins resolve them by name when they are loaded.
#include <algorithm>
#include <cstring>
#include <string>

#include "host/hmi/hmi_abi.h"
#include "host/hmi/tag_database.h"

#define HMI_EXPORT extern "C" __attribute__((visibility("default")))

HMI_EXPORT std::uint16_t db_getIndex(const char *name) {
  return name ? hmi::ProcessTags().Index(name) : kNoTag;
}

HMI_EXPORT int db_setString(std::uint16_t tag, char *text) {
  return text && hmi::ProcessTags().SetText(tag, text) ? 0 : -1;
}

// Leaves at most max characters and a NUL in the buffer.
HMI_EXPORT int db_getString(std::uint16_t tag, char *buffer, std::uint8_t max) {
  if (!buffer)
    return -1;
  std::string text;
  const bool known = hmi::ProcessTags().GetText(tag, text);
  const std::size_t length = std::min<std::size_t>(text.size(), max);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return known ? 0 : -1;
}

HMI_EXPORT int db_getValue(std::uint16_t tag, double *value) {
  return value && hmi::ProcessTags().GetValue(tag, *value) ? 0 : -1;
}
