/*
 * Turns variables into request bytes and answer bytes into text, without touching the link itself.
 * VariableParse fills a Variable from the command line; for a symbol the place stays empty until
 * SymbolsResolve copies it from the lookup's answer, so that must come before a read, write or
 * list request is built. Requests name a variable either by a descriptor with 32-bit fields
 * (AddDescriptor) or by a 6-byte reference (AddRef6) that reaches fewer places. Answers begin with
 * a 16-bit status, and values come back in request order without names, so decoding needs the same
 * variable list.
 */
#include "tools/plcclient/variable_verbs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/plcclient/le_bytes.h"

namespace plcclient {

namespace {

// What this status means depends on the request, so callers of Refused pass the wording for it.
constexpr std::uint16_t kStatusNotDefined = 51;
constexpr std::uint16_t kStatusBadAddress = 70;
// Segments typed on the command line must lie below this, which keeps them apart from the 0xFFFF
// that marks an absolute descriptor.
constexpr std::uint16_t kExtendedFirst = 0xFF00;
constexpr std::uint16_t kAbsolute = 0xFFFF;
constexpr std::uint16_t kAreaWordFlag = 0x8000;

using Bytes = std::vector<std::uint8_t>;

// A bit has size 0 but still takes a whole byte in requests and answers.
std::uint32_t ValueBytes(const Variable &v) {
  return v.size ? v.size : 1;
}

// Decimal, or hex behind 0x: a leading 0 is no octal mark here.
int Base(const std::string &digits) {
  return digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10;
}

// Signs are refused up front because strtoull would accept "-1" and wrap it to a huge number. The
// whole text must be used up, so "12ab" fails, and errno catches what overflows 64 bits.
bool Number(const std::string &text, unsigned long long max, std::uint64_t &value) {
  if (text.empty() || text[0] == '-' || text[0] == '+')
    return false;
  char *end = nullptr;
  errno = 0;
  value = std::strtoull(text.c_str(), &end, Base(text));
  return errno == 0 && *end == 0 && value <= max;
}

// The value's bytes for a variable of `size` bytes (0: a bit).
bool ValueEncode(const std::string &text, std::uint32_t size, Bytes &bytes, std::string &error) {
  std::uint64_t raw = 0;
  bool fits;
  if (!text.empty() && text[0] == '-') {
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, Base(text.substr(1)));
    // The lowest value of a signed number of that size: -128 for 1 byte, -32768 for 2. From 8
    // bytes on strtoll's own range check decides, and a bit takes no negative value.
    fits = errno == 0 && *end == 0 && size > 0 && (size >= 8 || v >= -(1LL << (8 * size - 1)));
    raw = static_cast<std::uint64_t>(v);
  } else {
    // The highest unsigned value: 1 for a bit, 255 for 1 byte, 65535 for 2. Eight bytes need their
    // own case because shifting a 64-bit number by 64 is undefined.
    fits = Number(text, size == 0 ? 1 : size >= 8 ? ~0ull : (1ull << (8 * size)) - 1, raw);
  }
  if (!fits) {
    error = "the value " + text + " does not fit " +
            (size ? std::to_string(size) + " bytes" : std::string("a bit"));
    return false;
  }
  bytes.clear();
  // Lowest byte first, so -2 in 2 bytes becomes FE FF and 258 becomes 02 01.
  for (std::uint32_t i = 0; i < (size ? size : 1); ++i)
    bytes.push_back(static_cast<std::uint8_t>(i < 8 ? raw >> (8 * i) : (raw >> 63 ? 0xFF : 0)));
  return true;
}

} // namespace

std::string VariableName(const Variable &v) {
  const std::size_t equals = v.text.find('=');
  return equals == std::string::npos ? v.text : v.text.substr(0, equals);
}

std::string VariableValueText(const Variable &v, const std::uint8_t *value) {
  char line[32];
  if (v.size == 0)
    return value[0] ? "1" : "0";
  if (v.size == 1 || v.size == 2 || v.size == 4 || v.size == 8) {
    // Put together from little-endian bytes: 34 12 gives 0x1234 and prints as 4660. The sign is
    // not kept, so a written -1 of 2 bytes reads back as 65535.
    unsigned long long n = 0;
    for (std::uint32_t i = 0; i < v.size; ++i)
      n |= static_cast<unsigned long long>(value[i]) << (8 * i);
    std::snprintf(line, sizeof line, "%llu", n);
    return line;
  }
  std::string text;
  for (std::uint32_t i = 0; i < v.size; ++i) {
    std::snprintf(line, sizeof line, i ? " %02x" : "%02x", value[i]);
    text += line;
  }
  return text;
}

// Splits an absolute address into halves: 0x80001234 gives area 0x8000 and offset 0x1234. For a
// bit the byte offset is turned into bits, so 0x80000010 gives offset 128. The flag bit tells the
// two kinds apart, so an absolute address below 0x80000000 and a segment from 0x8000 on are both
// refused.
bool VariableAreaPlace(const Variable &v, std::uint32_t &area, std::uint32_t &offset) {
  area = v.segment;
  offset = v.offset;
  if (v.absolute) {
    area = v.address >> 16;
    offset = v.size ? v.address & 0xFFFF : (v.address & 0xFFFF) * 8;
  }
  return v.absolute ? (area & kAreaWordFlag) != 0 : area < kAreaWordFlag;
}

namespace {

// Always returns false, so that a caller can set the error and leave in one statement.
bool Refused(std::uint16_t status, const char *notDefined, std::string &error) {
  error = status == kStatusNotDefined ? std::string(notDefined) + " (status 51)"
                                      : "refused with status " + std::to_string(status);
  return false;
}

// The two forms differ in length and order: an absolute one takes 12 bytes with the size before
// the address, a segment one 10 bytes with the offset before the size.
void AddDescriptor(Bytes &b, const Variable &v) {
  if (v.absolute) {
    Put16(b, kAbsolute);
    Put16(b, 12);
    Put32(b, v.size);
    Put32(b, v.address);
  } else {
    Put16(b, v.segment);
    Put32(b, v.offset);
    Put32(b, v.size);
  }
}

// {u16 area word or segment, u16 offset, u16 size}.
bool AddRef6(Bytes &b, const Variable &v, std::string &error) {
  std::uint32_t area = 0, offset = 0;
  // The fields are 16 bits wide, so larger numbers are refused instead of being cut off. An
  // absolute bit reaches this limit early because its offset counts bits: 0x1FFF * 8 = 65528 still
  // fits, 0x2000 * 8 = 65536 does not.
  if (!VariableAreaPlace(v, area, offset) || offset > 0xFFFF || v.size > 0xFFFF) {
    error = VariableName(v) + " cannot be named in a monitoring or write list";
    return false;
  }
  Put16(b, area);
  Put16(b, offset);
  Put16(b, v.size);
  return true;
}

// Each entry is a validity byte followed by the value's bytes, starting at `at`. The length is
// checked before an entry is read, and an invalid entry is stepped over at full length, since its
// value bytes are present too. On failure `text` may hold the lines decoded so far.
bool ValuesText(const Bytes &answer, std::size_t at, const std::vector<Variable> &variables,
                std::string &text, bool *allValid, std::string &error) {
  text.clear();
  *allValid = true;
  for (const Variable &v : variables) {
    if (at + 1 + ValueBytes(v) > answer.size()) {
      error = "malformed answer";
      return false;
    }
    const bool valid = answer[at] != 0;
    text += VariableName(v) + (valid ? " = " + VariableValueText(v, &answer[at + 1]) : " invalid") +
            "\n";
    *allValid = *allValid && valid;
    at += 1 + ValueBytes(v);
  }
  return true;
}

} // namespace

bool VariableParse(const std::string &text, bool assignment, Variable &variable,
                   std::string &error) {
  variable = Variable{};
  const std::size_t equals = text.find('=');
  if (assignment != (equals != std::string::npos)) {
    error = assignment ? text + ": want VAR=VALUE" : text + ": a value is not read";
    return false;
  }
  const std::string place = text.substr(0, equals);
  const std::size_t first = place.find(':'), last = place.rfind(':');
  std::uint64_t a = 0, b = 0, c = 0;
  bool ok = true;
  if (!place.empty() && place[0] == '@') {
    variable.absolute = true;
    // Exactly one colon is wanted here, so the first and the last must be the same.
    ok = first != std::string::npos && first == last &&
         Number(place.substr(1, first - 1), 0xFFFFFFFF, a) &&
         Number(place.substr(first + 1), 0xFFFFFFFF, c);
    variable.address = static_cast<std::uint32_t>(a);
  } else if (first != std::string::npos) {
    // At least two colons are needed. With more, the middle part contains a colon itself and
    // Number refuses it, as with "1:2" in 0:1:2:3.
    ok = first != last && Number(place.substr(0, first), kExtendedFirst - 1, a) &&
         Number(place.substr(first + 1, last - first - 1), 0xFFFFFFFF, b) &&
         Number(place.substr(last + 1), 0xFFFFFFFF, c);
    variable.segment = static_cast<std::uint16_t>(a);
    variable.offset = static_cast<std::uint32_t>(b);
  } else {
    variable.symbol = true;
    ok = !place.empty() && place.size() < 256;
  }
  variable.size = static_cast<std::uint32_t>(c);
  if (!ok) {
    error = place + ": want a symbol name, SEG:OFFSET:SIZE or @ADDRESS:SIZE";
    return false;
  }
  // Kept together with any "=VALUE": SymbolsResolve takes a symbol's value from here later, and
  // VariableName cuts it off for display and lookup.
  variable.text = text;
  if (assignment && !variable.symbol)
    return ValueEncode(text.substr(equals + 1), variable.size, variable.value, error);
  return true;
}

bool AnySymbol(const std::vector<Variable> &variables) {
  for (const Variable &v : variables)
    if (v.symbol)
      return true;
  return false;
}

// Names go out zero-terminated, in list order, and SymbolsResolve relies on that order. The second
// byte counts them and would wrap after 255, so the caller has to limit the symbols.
std::vector<std::uint8_t> LookupRequest(const std::vector<Variable> &variables) {
  Bytes b{83, 0};
  for (const Variable &v : variables)
    if (v.symbol) {
      const std::string name = VariableName(v);
      b.insert(b.end(), name.begin(), name.end());
      b.push_back(0);
      ++b[1];
    }
  return b;
}

bool SymbolsResolve(const std::vector<std::uint8_t> &answer, std::vector<Variable> &variables,
                    std::uint32_t *projectId, std::string &error) {
  if (answer.size() < 2)
    return error = "malformed answer", false;
  if (const std::uint16_t status = Get16(&answer[0]))
    return Refused(status, "no symbol table of the running program", error);
  if (answer.size() < 6)
    return error = "malformed answer", false;
  // After the status and the project id come 10-byte records (segment, offset, size), one per
  // symbol. Other variables have no record and must not advance the position.
  std::size_t at = 6;
  std::string unknown;
  for (Variable &v : variables) {
    if (!v.symbol)
      continue;
    if (at + 10 > answer.size())
      return error = "malformed answer", false;
    // All ones in segment and offset mark an unknown name. The loop goes on so that the error can
    // list all such names at once.
    if (Get16(&answer[at]) == 0xFFFF && Get32(&answer[at + 2]) == 0xFFFFFFFF) {
      unknown += (unknown.empty() ? "" : ", ") + VariableName(v);
    } else {
      v.segment = Get16(&answer[at]);
      v.offset = Get32(&answer[at + 2]);
      v.size = Get32(&answer[at + 6]);
    }
    at += 10;
  }
  *projectId = Get32(&answer[2]);
  // Must come before the values are encoded, because an unknown symbol has no size to check its
  // value against.
  if (!unknown.empty())
    return error = "unknown symbol: " + unknown, false;
  // A symbol's value waits in its text until its size is known.
  for (Variable &v : variables) {
    const std::size_t equals = v.text.find('=');
    if (v.symbol && equals != std::string::npos &&
        !ValueEncode(v.text.substr(equals + 1), v.size, v.value, error))
      return error = VariableName(v) + ": " + error, false;
  }
  return true;
}

std::string LookupText(const std::vector<Variable> &variables, std::uint32_t projectId) {
  char line[80];
  std::snprintf(line, sizeof line, "project %#010x\n", projectId);
  std::string text = line;
  for (const Variable &v : variables) {
    std::snprintf(line, sizeof line, " segment %u offset %u size %u\n", v.segment, v.offset,
                  v.size);
    // The name is joined outside the fixed buffer, since it can be up to 255 characters long.
    text += VariableName(v) + line;
  }
  return text;
}

std::vector<std::uint8_t> ReadRequest(const std::vector<Variable> &variables,
                                      const std::uint32_t *projectId) {
  Bytes b{70, 0};
  Put32(b, static_cast<std::uint32_t>(variables.size()));
  for (const Variable &v : variables)
    AddDescriptor(b, v);
  if (projectId)
    Put32(b, *projectId);
  return b;
}

// Each value follows its own descriptor with no length of its own; the size in the descriptor
// tells how far it reaches. ValueEncode has made it that long, with one byte for a bit.
std::vector<std::uint8_t> WriteRequest(const std::vector<Variable> &variables) {
  Bytes b{71, 0};
  Put32(b, static_cast<std::uint32_t>(variables.size()));
  for (const Variable &v : variables) {
    AddDescriptor(b, v);
    b.insert(b.end(), v.value.begin(), v.value.end());
  }
  return b;
}

bool MonitorRequest(const std::vector<Variable> &variables, std::vector<std::uint8_t> &request,
                    std::string &error) {
  request = {20};
  Put16(request, static_cast<std::uint32_t>(variables.size()));
  for (const Variable &v : variables)
    if (!AddRef6(request, v, error))
      return false;
  return true;
}

bool WriteListRequest(std::uint8_t code, const std::vector<Variable> &variables,
                      std::vector<std::uint8_t> &request, std::string &error) {
  // The count is sent as a single byte.
  if (variables.size() > 255)
    return error = "at most 255 variables", false;
  request = {code, static_cast<std::uint8_t>(variables.size())};
  for (const Variable &v : variables) {
    if (!AddRef6(request, v, error))
      return false;
    request.insert(request.end(), v.value.begin(), v.value.end());
  }
  return true;
}

bool ReadAnswerText(const std::vector<std::uint8_t> &answer, const std::vector<Variable> &variables,
                    std::string &text, bool *allValid, std::string &error) {
  if (answer.size() < 2)
    return error = "malformed answer", false;
  if (const std::uint16_t status = Get16(&answer[0]))
    return Refused(status, "the running program is not the one looked up", error);
  // Values start at byte 6. A shorter answer is caught by the length check in ValuesText.
  return ValuesText(answer, 6, variables, text, allValid, error);
}

bool MonitorAnswerText(const std::vector<std::uint8_t> &answer,
                       const std::vector<Variable> &variables, std::string &text, bool *allValid,
                       std::string &error) {
  if (answer.size() < 2)
    return error = "malformed answer", false;
  if (const std::uint16_t status = Get16(&answer[0]))
    return Refused(status, "no monitoring list", error);
  // Capture values come first when another session set capture points: a
  // byte count (5 per point) that the values must still follow.
  std::size_t values = 0;
  for (const Variable &v : variables)
    values += 1 + ValueBytes(v);
  std::size_t at = 2;
  // Only an answer longer than the plain form can hold captures, which keeps the first value from
  // being taken for a byte count. With one 2-byte variable the values take 3 bytes, so a plain
  // answer has 5; with one capture point it has 2 + 2 + 5 + 3 = 12 and the values start at 9.
  if (answer.size() >= 4 && answer.size() > at + values) {
    const std::size_t capture = Get16(&answer[2]);
    if (capture > 0 && capture % 5 == 0 && 4 + capture + values <= answer.size())
      at += 2 + capture;
  }
  return ValuesText(answer, at, variables, text, allValid, error);
}

// Unlike the value decoders, this puts failure reasons into `text` too, so callers choose the
// output stream by the result.
bool StatusText(const std::vector<std::uint8_t> &answer, std::string &text) {
  if (answer.size() < 2)
    return text = "malformed answer", false;
  const std::uint16_t status = Get16(&answer[0]);
  if (status == 0)
    return text = "ok", true;
  text = status == kStatusBadAddress ? "a variable has no address that may be written (status 70)"
                                     : "refused with status " + std::to_string(status);
  return false;
}

} // namespace plcclient
