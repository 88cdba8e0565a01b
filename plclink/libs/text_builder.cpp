/*
 * Splits a number into digits, lowest first, then puts padding zeros and the digits reversed: 7
 * with minDigits 3 gives 007.
 */
#include "plclink/libs/text_builder.h"

void TextBuilder::PutUnsigned(std::uint32_t value, unsigned minDigits) {
  char digits[10]; // 4294967295
  unsigned count = 0;
  for (; value != 0; value /= 10)
    digits[count++] = static_cast<char>('0' + value % 10);
  for (unsigned zeros = count; zeros < minDigits; ++zeros)
    Put('0');
  while (count > 0)
    Put(digits[--count]);
}
