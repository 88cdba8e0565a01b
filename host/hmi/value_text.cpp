/*
 * Formats through to_chars, which ignores the locale and writes no terminator, so the returned
 * pointer marks the end.
 */
#include "host/hmi/value_text.h"

#include <charconv>

namespace hmi {

std::string FormatValue(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

} // namespace hmi
