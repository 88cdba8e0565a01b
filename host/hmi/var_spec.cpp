/*
 * Parses the text form of a variable, and of a write with its values, into a VarSpec. The text is
 * split at colons; names are looked up in the tables or taken as numbers, and the place part is
 * taken apart from its right end. A write is cut at its equals sign, the left side goes through
 * the plain parser, and the values on the right then set the count.
 */
#include "host/hmi/var_spec.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace hmi {

namespace {

const char *const kAreaNames[] = {"I", "Q", "M", "P", "GV"};
const char *const kFormatNames[] = {"Bit",     "Byte",    "Char",     "Word",     "Short",
                                    "DWord",   "Long",    "Real",     "LReal",    "ptrByte",
                                    "ptrChar", "ptrWord", "ptrShort", "ptrDWord", "ptrLong",
                                    "ptrReal", "ptrLReal"};

bool SameText(const std::string &a, const char *b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  // Both texts must end together, so a mere prefix such as "Wor" does not match "Word".
  return i == a.size() && !b[i];
}

bool ParseNumber(const std::string &text, std::uint64_t limit, std::uint64_t &value) {
  // strtoull would skip blanks and accept a sign, so "-1" would become a huge number; asking for a
  // digit first prevents that.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
    return false;
  char *end = nullptr;
  // Base 0 takes the base from the prefix: "0x10" gives 16. On overflow strtoull returns its
  // largest value, which is above the limits used here.
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || parsed > limit)
    return false;
  value = parsed;
  return true;
}

template <std::size_t N>
bool ParseName(const std::string &text, const char *const (&names)[N], std::uint16_t &id) {
  for (std::size_t i = 0; i < N; ++i) {
    if (SameText(text, names[i])) {
      // The position in the table is the id, so "M" gives 2 and "GV" gives 4; reordering a table
      // changes what reaches the driver.
      id = std::uint16_t(i);
      return true;
    }
  }
  std::uint64_t number;
  if (!ParseNumber(text, 0xFFFF, number))
    return false;
  id = std::uint16_t(number);
  return true;
}

std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator))
    parts.push_back(part);
  // getline reports no empty part after a final separator. Adding it makes "M:Word:10:" four
  // parts, whose empty count is then refused.
  if (!text.empty() && text.back() == separator)
    parts.push_back("");
  return parts;
}

} // namespace

bool ParseVarSpec(const std::string &text, VarSpec &spec, std::string &error) {
  spec = VarSpec{};
  // Set up front so that every early return below leaves a message; success clears it.
  error = "not a variable (AREA:FORMAT:OFFSET[.BIT][@INDEX][:COUNT]): " + text;
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() < 3 || parts.size() > 4)
    return false;
  if (!ParseName(parts[0], kAreaNames, spec.var.area) ||
      !ParseName(parts[1], kFormatNames, spec.var.format))
    return false;
  std::string place = parts[2];
  std::uint64_t number;
  // The index is cut off before the bit is looked for: "10.3@2" gives index 2 and leaves "10.3",
  // which gives bit 3 and offset 10.
  const auto at = place.find('@');
  if (at != std::string::npos) {
    if (!ParseNumber(place.substr(at + 1), 0xFFFF, number))
      return false;
    spec.index = std::uint16_t(number);
    place.resize(at);
  }
  const auto dot = place.find('.');
  if (dot != std::string::npos) {
    if (!ParseNumber(place.substr(dot + 1), 0xFFFFFFFF, number))
      return false;
    spec.var.bit = std::uint32_t(number);
    place.resize(dot);
  }
  if (!ParseNumber(place, 0xFFFFFFFF, number))
    return false;
  spec.var.offset = std::uint32_t(number);
  if (parts.size() == 4) {
    if (!ParseNumber(parts[3], 0xFFFF, number))
      return false;
    spec.count = std::uint16_t(number);
  }
  error.clear();
  return true;
}

bool ParseWriteSpec(const std::string &text, VarSpec &spec, std::string &error) {
  const auto equals = text.find('=');
  if (equals == std::string::npos) {
    error = "a write needs values (SPEC=V1,V2,...): " + text;
    return false;
  }
  if (!ParseVarSpec(text.substr(0, equals), spec, error))
    return false;
  for (const std::string &item : Split(text.substr(equals + 1), ',')) {
    char *end = nullptr;
    const double value = std::strtod(item.c_str(), &end);
    // For an empty item strtod stops at the terminator as if all had been read, so emptiness needs
    // its own test.
    if (item.empty() || *end != '\0') {
      error = "not a value: '" + item + "' in " + text;
      return false;
    }
    spec.values.push_back(value);
  }
  if (spec.values.size() > 0xFFFF) {
    error = "too many values: " + text;
    return false;
  }
  // Replaces a count given in the spec: "M:Word:10:4=1,2" ends with count 2.
  spec.count = std::uint16_t(spec.values.size());
  return true;
}

} // namespace hmi
