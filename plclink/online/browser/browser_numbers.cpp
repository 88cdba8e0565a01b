/*
 * Turns words of a command line into 32-bit numbers, prints numbers back as text and writes the
 * header in front of an answer line. Reading goes word by word: one step finds the bounds of a
 * word, the next settles its base, the last adds up its digits. The caller's position is the only
 * state, so repeated calls with it walk through a line. Bad input shows only as 0, the same as a
 * genuine 0.
 */
#include "plclink/online/browser/browser_numbers.h"

#include <cstring>

#include "plclink/kernel/plc_program.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint16_t kNoDigit = 0xFFFF;
constexpr std::uint64_t kNumberEnd = 0x100000000ull;

bool Separator(char c) {
  return c == ' ' || c == '\t' || c == '-' || c == ':' || c == ',';
}

// The digits [begin, end) in `base`; 0 when one is no digit or the value
// passes 32 bits.
std::uint32_t Digits(const char *begin, const char *end, unsigned base) {
  std::uint64_t value = 0;
  for (const char *p = begin; p < end; ++p) {
    const std::uint16_t digit = PlcBrowserHexDigit(*p);
    if (digit == kNoDigit)
      return 0;
    value = value * base + digit;
    // Tested after each digit: value is below 2^32 when the next one comes, so value * base +
    // digit cannot overflow 64 bits however long the word is.
    if (value >= kNumberEnd)
      return 0;
  }
  return std::uint32_t(value);
}

// The next run of characters that are no separators; *position behind it.
void NextWord(const char *text, std::uint32_t *position, const char **begin, const char **end) {
  const char *p = text + *position;
  while (*p && Separator(*p))
    ++p;
  *begin = p;
  while (*p && !Separator(*p))
    ++p;
  *end = p;
  *position = std::uint32_t(p - text);
}

bool HexMark(const char *begin, const char *end) {
  return end - begin >= 3 && begin[0] == '1' && begin[1] == '6' && begin[2] == '#';
}

// A number without the segment form: hexadecimal behind "16#", else decimal.
std::uint32_t PlainNumber(const char *text, std::uint32_t *position) {
  const char *begin, *end;
  NextWord(text, position, &begin, &end);
  return HexMark(begin, end) ? Digits(begin + 3, end, 16) : Digits(begin, end, 10);
}

} // namespace

std::uint16_t PlcBrowserHexDigit(char c) {
  if (c >= '0' && c <= '9')
    return std::uint16_t(c - '0');
  if (c >= 'A' && c <= 'F')
    return std::uint16_t(c - 'A' + 10);
  if (c >= 'a' && c <= 'f')
    return std::uint16_t(c - 'a' + 10);
  return kNoDigit;
}

std::uint32_t PlcBrowserParseNumber(const char *text, std::uint32_t *position) {
  const std::uint32_t start = *position;
  const char *begin, *end;
  NextWord(text, position, &begin, &end);
  const void *hash = std::memchr(begin, '#', std::size_t(end - begin));
  if (hash == nullptr || HexMark(begin, end)) {
    *position = start;
    return PlainNumber(text, position);
  }
  // For "M#3 16#10" the segment is 3 and the offset, taken from the next word, is 16. A segment
  // above 65535 adds no base, which leaves the offset alone.
  const std::uint32_t segment = Digits(static_cast<const char *>(hash) + 1, end, 10);
  const std::uint64_t base = segment <= 0xFFFF ? PlcGetSegmentAddress(std::uint16_t(segment)) : 0;
  const std::uint64_t value = base + PlainNumber(text, position);
  return value < kNumberEnd ? std::uint32_t(value) : 0;
}

char *PlcBrowserFormatNumber(char *out, std::uint32_t value, std::uint8_t bits,
                             BrowserNumberForm form) {
  const unsigned digits = bits == 8 ? 2 : bits == 16 ? 4 : 8;
  // Eight digits need no mask, and 1u << 32 would be undefined. For 8 bits the mask is 0xFF, so
  // 0x1234 becomes 0x34.
  if (digits < 8)
    value &= (1u << (4 * digits)) - 1;
  char text[11];
  unsigned length = 0;
  if (form == BrowserNumberForm::kHex) {
    for (unsigned i = digits; i-- > 0;)
      text[length++] = "0123456789ABCDEF"[(value >> (4 * i)) & 0xF];
  } else {
    char reversed[10];
    unsigned count = 0;
    // Digits come out lowest first; the body runs once even for 0, which prints as "0".
    do {
      reversed[count++] = char('0' + value % 10);
      value /= 10;
    } while (value != 0);
    // The widths fit 255, 65535 and 4294967295, so 42 as an 8-bit value gets one blank in front.
    const unsigned width = form == BrowserNumberForm::kDecimalAligned ? (digits == 2   ? 3
                                                                         : digits == 4 ? 5
                                                                                       : 10)
                                                                      : 0;
    while (length + count < width)
      text[length++] = ' ';
    while (count > 0)
      text[length++] = reversed[--count];
  }
  std::memcpy(out, text, length);
  out[length] = 0;
  return out + length;
}

std::uint8_t *PlcBrowserLineHeader(std::uint8_t *out, std::uint8_t kind, std::uint16_t line) {
  out[0] = kind;
  out[1] = 0;
  WirePut16(out + 2, line);
  return out + kBrowserLineHeaderSize;
}
