// A short fuzz run of the IEC text readers and string functions on texts a
// peer could send: fragments of every literal form, digits and junk, up to
// 600 characters, each in a buffer of exactly its size (ASan watches for a
// read past the terminator), with lengths and positions from the whole
// 32-bit range. Every string result stays within its 255 characters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "plclink/libs/iec_conversions.h"
#include "plclink/libs/iec_strings.h"

namespace {

class Text {
public:
  explicit Text(const std::string &text) : bytes_(new char[text.size() + 1]) {
    std::memcpy(bytes_.get(), text.c_str(), text.size() + 1);
  }
  const char *get() const { return bytes_.get(); }

private:
  std::unique_ptr<char[]> bytes_;
};

const char *const kFragments[] = {
    "T#",   "TIME#",       "D#", "DATE#", "TOD#", "DT#",  "16#",  "2#", "8#",   "t#",
    "tod#", "dt#",         "-",  "+",     ".",    ":",    "_",    "e",  "E",    "ms",
    "m",    "s",           "h",  "d",     "1",    "9",    "0",    "12", "59",   "1970",
    "2106", "99999999999", " ",  "\t",    "x",    "TRUE", "true", "F",  "\xFF", "#"};

std::string RandomText(std::mt19937 &random) {
  std::string text;
  const std::size_t pieces = random() % 12;
  for (std::size_t i = 0; i < pieces; ++i)
    text += kFragments[random() % std::size(kFragments)];
  if (random() % 8 == 0)
    text += std::string(random() % 600, "0123456789_."[random() % 12]);
  return text;
}

std::int32_t RandomNumber(std::mt19937 &random) {
  static const std::int32_t kEdges[] = {0, 1, -1, 255, 256, 300, 0x7FFFFFFF, -0x7FFFFFFF - 1};
  return random() % 2 ? kEdges[random() % std::size(kEdges)]
                      : static_cast<std::int32_t>(random() % 700) - 200;
}

void ExpectRingResult(const char *result) {
  EXPECT_EQ(result[255], 0);
  EXPECT_LE(std::strlen(result), 255u);
}

TEST(IecTextFuzz, ReadersAndStringFunctionsStayInsideTheirTexts) {
  std::mt19937 random(20240531);
  for (int round = 0; round < 4000; ++round) {
    const Text a(RandomText(random)), b(RandomText(random));
    for (std::int32_t type = 0; type <= 21; ++type)
      string_to_any(a.get(), type);
    string_to_real(a.get());
    const std::int32_t l = RandomNumber(random), p = RandomNumber(random);
    ExpectRingResult(CONCAT(a.get(), b.get()));
    ExpectRingResult(DELETE(a.get(), l, p));
    ExpectRingResult(INSERT(a.get(), b.get(), p));
    ExpectRingResult(LEFT(a.get(), l));
    ExpectRingResult(MID(a.get(), l, p));
    ExpectRingResult(REPLACE(a.get(), b.get(), l, p));
    ExpectRingResult(RIGHT(a.get(), l));
    FIND(a.get(), b.get());
  }
}

// Whatever the value word and code, the text is short and reads back where
// the type's text is complete.
TEST(IecTextFuzz, PrintedValuesReadBack) {
  std::mt19937 random(1970);
  for (int round = 0; round < 20000; ++round) {
    const std::uint32_t value = random();
    const std::int32_t type = static_cast<std::int32_t>(random() % 22);
    const std::string text = any_to_string(value, type);
    ASSERT_LT(text.size(), 32u) << type;
    std::uint32_t expected = value;
    switch (type) {
    case 0:
      expected = value == 1;
      break;
    case 6: // normal numbers to six digits: the text comes back
      if (((value >> 23) & 0xFF) == 0 || ((value >> 23) & 0xFF) == 0xFF)
        continue;
      EXPECT_EQ(any_to_string(string_to_any(text.c_str(), type), type), text);
      continue;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 21:
      continue; // no reading back for codes the conversions only print
    case 18:
      expected -= value % 86400;
      break;
    case 19:
      if (value >= 100 * 3600000u)
        continue; // hours of three digits and more print, but do not read
      break;
    }
    EXPECT_EQ(string_to_any(text.c_str(), type), expected) << text << " as " << type;
  }
  const double values[] = {0, 1.5, -1e300, 1e-310, 123456789.123, 1e15, 0.1};
  for (double value : values)
    for (std::int32_t type : {5, 6})
      EXPECT_LT(std::strlen(real_to_string(value, type)), 32u);
}

} // namespace
