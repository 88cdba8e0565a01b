// Interface strings, the compiled-in images and the shell font.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "host/gui/peg.h"
#include "setup/pages/images.h"
#include "setup/pages/wb_string.h"

namespace {

TEST(Strings, TableOfLanguageZero) {
  EXPECT_STREQ(LookupString(0), "Loading...");
  EXPECT_STREQ(LookupString(1), "Dravelmonic System Manager");
  EXPECT_STREQ(LookupString(37), "Morvane");
  EXPECT_STREQ(LookupString(42), "Touch the following points from a position of normal use.\n"
                                 "You will hear a beep after each touch.");
  EXPECT_STREQ(LookupString(49), "Timeout");
  // Ids below kStringCount must all have a text, while 50, past the end of the table, gives an
  // empty string and not null.
  for (WORD id = 0; id < kStringCount; ++id)
    EXPECT_GT(std::strlen(LookupString(id)), 0u) << id;
  EXPECT_STREQ(LookupString(50), "");
  // Both sides are char pointers, so this compares addresses and not characters.
  EXPECT_EQ(LookupString(5), LookupString(5)) << "texts never move";
}

TEST(Images, SizesFormatAndColours) {
  struct Expected {
    const PegBitmap *bitmap;
    int width, height;
  } const images[] = {{&gbLogoBitmap, 109, 82},
                      {&gbEthOnBitmap, 32, 32},
                      {&gbEthOffBitmap, 32, 32},
                      {&gbSerialOnBitmap, 32, 32},
                      {&gbSerialOffBitmap, 32, 32}};
  for (const Expected &e : images) {
    EXPECT_EQ(e.bitmap->flags, 0);
    EXPECT_EQ(e.bitmap->bitsPerPixel, 8);
    EXPECT_EQ(e.bitmap->width, e.width);
    EXPECT_EQ(e.bitmap->height, e.height);
    EXPECT_EQ(e.bitmap->transColor, 255u);
    ASSERT_NE(e.bitmap->data, nullptr);
  }
  // The logo is 109 * 82 = 8938 bytes, one for each pixel with no padding between rows, and uses
  // four different values.
  std::set<UCHAR> colours(gbLogoBitmap.data, gbLogoBitmap.data + 109 * 82);
  EXPECT_EQ(colours.size(), 4u);
  // The on and off icons must differ in their pixels, or a change of state would not be visible.
  EXPECT_NE(std::memcmp(gbEthOnBitmap.data, gbEthOffBitmap.data, 32 * 32), 0);
  EXPECT_NE(std::memcmp(gbSerialOnBitmap.data, gbSerialOffBitmap.data, 32 * 32), 0);
}

TEST(Images, ShellFontRecord) {
  EXPECT_EQ(courier.type, 1);
  EXPECT_EQ(courier.ascent, 13);
  EXPECT_EQ(courier.descent, 0);
  EXPECT_EQ(courier.height, 13);
  EXPECT_EQ(courier.bytesPerLine, 127);
  EXPECT_EQ(courier.firstChar, 0);
  EXPECT_EQ(courier.lastChar, 126);
  EXPECT_EQ(courier.next, nullptr);
  // There are 128 offsets for 127 characters: the last one, 1016, marks where character 126 ends.
  for (int c = 0; c <= 127; ++c)
    ASSERT_EQ(courier.offsets[c], 8 * c);
  // "A" has ink, " " has none.
  int inkA = 0, inkSpace = 0;
  // Glyphs are 8 pixels wide, so each takes one byte of a 127-byte row. Row 2 of "A", code 65, is
  // at 2 * 127 + 65 = 319.
  for (int row = 0; row < 13; ++row) {
    inkA += courier.data[row * 127 + 'A'] != 0;
    inkSpace += courier.data[row * 127 + ' '] != 0;
  }
  EXPECT_GT(inkA, 5);
  EXPECT_EQ(inkSpace, 0);
  EXPECT_EQ(PegThing::Screen()->TextWidth("abc", &courier), 24);
}

} // namespace
