/*
 * Answers each query by reading the INI file anew, parsing it into sections in file order and
 * dropping the result, so an edit to the file shows at the next call. A file that cannot be opened
 * acts like one with no sections, which leads to the caller's fallback or an empty list. The
 * integer reader parses the text the string reader gives it, so both follow the same matching
 * rules.
 */
#include "host/kernel/profile.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/kernel/dos_files.h"

namespace {

// Repeated names are kept as they come: a second [A] becomes a second Section, which a list shows
// but a lookup by name never reaches.
struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
};

std::string Trim(const std::string &text) {
  const char *blank = " \t\r";
  std::size_t first = text.find_first_not_of(blank);
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

std::string Unquote(const std::string &value) {
  // The length test keeps a lone quote from counting as a pair. One matching pair goes; blanks
  // inside it stay, as trimming came first.
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    return value.substr(1, value.size() - 2);
  return value;
}

bool ReadWhole(LPCSTR file, std::string &text) {
  host::dos::OpenMode mode;
  mode.read = true;
  int descriptor = -1;
  bool existed = false;
  if (DWORD error = host::dos::OpenFile(file, mode, descriptor, existed)) {
    SetLastError(error);
    return false;
  }
  char block[4096];
  for (ssize_t got; (got = read(descriptor, block, sizeof block)) > 0;)
    text.append(block, static_cast<std::size_t>(got));
  close(descriptor);
  return true;
}

std::vector<Section> Parse(const std::string &text) {
  std::vector<Section> sections;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';')
      continue;
    if (line[0] == '[') {
      std::size_t close = line.find(']');
      // For "[COM1] x", close is 5 and the four characters from 1 give COM1; what follows the
      // bracket is ignored. Without a bracket the rest of the line is the name.
      sections.push_back(
          {Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
      continue;
    }
    std::size_t equals = line.find('=');
    if (equals == std::string::npos || sections.empty())
      continue;
    sections.back().keys.emplace_back(Trim(line.substr(0, equals)),
                                      Unquote(Trim(line.substr(equals + 1))));
  }
  return sections;
}

bool Same(const std::string &a, LPCSTR b) {
  return strcasecmp(a.c_str(), b) == 0;
}

const Section *FindSection(const std::vector<Section> &sections, LPCSTR name) {
  for (const Section &section : sections)
    if (Same(section.name, name))
      return &section;
  return nullptr;
}

DWORD CopyText(const std::string &text, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0)
    return 0;
  std::size_t count = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<DWORD>(count);
}

// Names one after the other, each with its terminator, and a final one.
// When they do not fit, the last one is cut and two terminators end the
// list, which gives size - 2.
DWORD CopyList(const std::vector<std::string> &names, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0)
    return 0;
  std::string list;
  for (const std::string &name : names)
    list.append(name).push_back('\0');
  // Strictly less, as the final terminator needs a byte of its own. A and BC make 5 bytes: size 6
  // stores them and returns 5; size 5 keeps A, its terminator and B, and returns 3.
  if (list.size() < size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = buffer[size - 1] = '\0';
  return size - 2;
}

} // namespace

extern "C" DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer,
                                          DWORD size, LPCSTR file) {
  std::string text;
  std::vector<Section> sections;
  if (ReadWhole(file, text))
    sections = Parse(text);
  if (!section) {
    std::vector<std::string> names;
    for (const Section &s : sections)
      names.push_back(s.name);
    return CopyList(names, buffer, size);
  }
  std::string otherwise = fallback ? fallback : "";
  // For a text that is empty or all spaces the search gives npos, and npos + 1 is 0, so everything
  // is erased.
  otherwise.erase(otherwise.find_last_not_of(' ') + 1);
  const Section *found = FindSection(sections, section);
  if (!found)
    return CopyText(otherwise, buffer, size);
  if (!key) {
    std::vector<std::string> names;
    for (const auto &entry : found->keys)
      names.push_back(entry.first);
    return CopyList(names, buffer, size);
  }
  // A key that is present with an empty value ends the search too: it gives 0 characters, not the
  // fallback.
  for (const auto &entry : found->keys)
    if (Same(entry.first, key))
      return CopyText(entry.second, buffer, size);
  return CopyText(otherwise, buffer, size);
}

extern "C" UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int fallback, LPCSTR file) {
  // A null name would make the string reader return a list, whose text would then be parsed as a
  // number.
  if (!section || !key)
    return static_cast<UINT>(fallback);
  char text[64];
  if (GetPrivateProfileStringA(section, key, "", text, sizeof text, file) == 0)
    return static_cast<UINT>(fallback);
  const char *c = text;
  while (*c == ' ' || *c == '\t')
    ++c;
  bool negative = *c == '-';
  if (*c == '-' || *c == '+')
    ++c;
  unsigned base = 10;
  if (c[0] == '0' && (c[1] == 'x' || c[1] == 'X'))
    base = 16;
  else if (c[0] == '0' && (c[1] == 'o' || c[1] == 'O'))
    base = 8;
  else if (c[0] == '0' && (c[1] == 'b' || c[1] == 'B'))
    base = 2;
  if (base != 10)
    c += 2;
  UINT value = 0;
  for (;; ++c) {
    unsigned digit = *c >= '0' && *c <= '9'   ? static_cast<unsigned>(*c - '0')
                     : *c >= 'a' && *c <= 'f' ? static_cast<unsigned>(*c - 'a' + 10)
                     : *c >= 'A' && *c <= 'F' ? static_cast<unsigned>(*c - 'A' + 10)
                                              : 99u;
    // Other characters get 99, above each base, so they end the number: 12ab gives 12 in base 10,
    // and text with no digits gives 0 rather than the fallback.
    if (digit >= base)
      break;
    value = value * base + digit;
  }
  // -0x10 gives 0 - 16, which wraps to the bits of int -16.
  return negative ? 0u - value : value;
}
