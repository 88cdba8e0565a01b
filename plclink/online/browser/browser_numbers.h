#pragma once
// Numbers as the PLC browser's command lines write them and its answers
// print them, and the 4-byte header of an answer line. The network
// variables' text commands read and write numbers the same way.
//
// Command-line numbers: blanks, tabs, '-', ':' and ',' separate them.
// "16#..." is hexadecimal; a number with a '#' elsewhere names a PLC segment
// by the digits behind the '#', and the next number of the line is the
// offset into it (what stands before the '#' is not read); anything else is
// decimal. Both bases take the digits 0-9 and the letters A-F of either case
// as 0 to 15, so "1A" read as decimal is 20. A number with any other
// character, or one that does not fit 32 bits, reads as 0.

#include <cstdint>

// 0 to 15 for '0'-'9', 'A'-'F' and 'a'-'f'; 0xFFFF for any other character.
std::uint16_t PlcBrowserHexDigit(char c);

// Reads the number that starts at text[*position] (separators before it
// skipped) and moves *position behind it (and behind the offset of a
// segment number). `text` ends at its NUL; at the end the number is 0.
std::uint32_t PlcBrowserParseNumber(const char *text, std::uint32_t *position);

enum class BrowserNumberForm : std::uint8_t {
  kHex,            // upper case, 2, 4 or 8 digits for 8, 16 or 32 bits
  kDecimalAligned, // right-aligned in 3, 5 or 10 characters for 8, 16 or 32 bits
  kDecimal,        // as many digits as it takes
};

// Writes the value (cut to `bits`: 8, 16 or 32) and a NUL; returns the
// position of the NUL. At most 10 characters are written before it.
char *PlcBrowserFormatNumber(char *out, std::uint32_t value, std::uint8_t bits,
                             BrowserNumberForm form);

// The header of an answer line: kind (3 more lines follow, 4 the last),
// a 0 byte, the u16 line number. Returns the position behind it.
constexpr std::uint8_t kBrowserMoreLines = 3;
constexpr std::uint8_t kBrowserLastLine = 4;
constexpr std::uint32_t kBrowserLineHeaderSize = 4;
std::uint8_t *PlcBrowserLineHeader(std::uint8_t *out, std::uint8_t kind, std::uint16_t line);
