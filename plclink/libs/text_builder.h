#pragma once
// A text assembled in a fixed local buffer, with the conversions' own digit
// arithmetic; what would run past the buffer is dropped.

#include <cstddef>
#include <cstdint>

class TextBuilder {
public:
  void Put(char c) {
    if (length_ + 1 < sizeof text_)
      text_[length_++] = c;
  }
  void Put(const char *text) {
    while (*text != 0)
      Put(*text++);
  }
  // Decimal, without sign, with leading zeros up to minDigits (a minimum of
  // 0 prints nothing for 0).
  void PutUnsigned(std::uint32_t value, unsigned minDigits);

  // The text and its terminator.
  const char *Text() {
    text_[length_] = 0;
    return text_;
  }
  std::size_t Length() const { return length_; }

private:
  char text_[64];
  std::size_t length_ = 0;
};
