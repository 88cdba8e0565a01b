// Fonts: metrics against the glyph data, the faces MakeFont picks, drawing
// a glyph, and a program's own font record plugged in.

#include <cstring>

#include "tests/host/gui/gui_fixture.h"

namespace {

// The width of a character as the record's offset table gives it.
int RecordWidth(const PegFont *font, unsigned char c) {
  if (c < font->firstChar || c > font->lastChar)
    return 0;
  return font->offsets[c - font->firstChar + 1] - font->offsets[c - font->firstChar];
}

bool RecordBit(const PegFont *font, unsigned char c, int x, int y) {
  int bit = font->offsets[c - font->firstChar] + x;
  return font->data[y * font->bytesPerLine + bit / 8] & (0x80 >> (bit % 8));
}

using Fonts = GuiTest;

TEST_F(Fonts, TextWidthsFollowTheFontData) {
  PegScreen *s = PegThing::Screen();
  const char *texts[] = {"", "W", "Dravelmonic System Manager", "Ver. 02.28.00", "[F1]"};
  for (const PegFont *font :
       {static_cast<const PegFont *>(&SysFont), static_cast<const PegFont *>(s->MakeFont(14))}) {
    for (const char *text : texts) {
      int sum = 0;
      for (const char *p = text; *p; ++p)
        sum += RecordWidth(font, static_cast<unsigned char>(*p));
      EXPECT_EQ(s->TextWidth(text, font), sum) << text;
      EXPECT_GT(sum, static_cast<int>(std::strlen(text)) * 5 - 1) << "every glyph has a width";
    }
    EXPECT_EQ(s->TextWidth("System", font, 3), s->TextWidth("Sys", font));
    EXPECT_EQ(s->TextHeight("x", font), font->height);
  }
  // Characters without a glyph take no room.
  EXPECT_EQ(s->TextWidth("\x01\x7f", &SysFont), 0);
}

TEST_F(Fonts, MultiLineMeasures) {
  PegScreen *s = PegThing::Screen();
  int widest = -1, lines = -1;
  s->MeasureLines("Touch the points.\nYou will hear a beep after each touch.", &SysFont, &widest,
                  &lines);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(widest, s->TextWidth("You will hear a beep after each touch.", &SysFont));
  s->MeasureLines("one\n", &SysFont, &widest, &lines);
  EXPECT_EQ(lines, 1);
  s->MeasureLines("", &SysFont, &widest, &lines);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(widest, 0);
}

TEST_F(Fonts, MakeFontGivesTheAskedLineHeight) {
  PegScreen *s = PegThing::Screen();
  struct Case {
    int asked, height, widthOfM;
  } cases[] = {{14, 14, 7}, {16, 16, 9}, {18, 18, 9}, {20, 20, 9}, {10, 13, 7}};
  for (const Case &c : cases) {
    PegFont *font = s->MakeFont(c.asked, false, false);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->height, c.height) << c.asked;
    EXPECT_EQ(font->ascent + font->descent, font->height);
    EXPECT_EQ(s->TextWidth("M", font), c.widthOfM) << c.asked;
    s->DeleteFont(font);
  }
  // The system font and foreign records are not the screen's to release.
  s->DeleteFont(&SysFont);
  EXPECT_EQ(s->TextWidth("A", &SysFont), 7);
}

TEST_F(Fonts, DrawnGlyphMatchesItsBits) {
  PegScreen *s = PegThing::Screen();
  s->Invalidate(s->Rect());
  s->BeginDraw(nullptr);
  s->DrawText(nullptr, PegPoint(100, 100), "Ag", PegColor(WHITE, BLUE, CF_FILL), &SysFont);
  s->EndDraw(nullptr);
  for (unsigned char c : {'A', 'g'}) {
    int x0 = 100 + (c == 'g' ? RecordWidth(&SysFont, 'A') : 0);
    for (int y = 0; y < SysFont.height; ++y)
      for (int x = 0; x < RecordWidth(&SysFont, c); ++x)
        ASSERT_EQ(s->GetPixel(x0 + x, 100 + y), RecordBit(&SysFont, c, x, y) ? WHITE : BLUE)
            << c << " at " << x << "," << y;
  }
}

TEST_F(Fonts, ProgramsPlugInTheirOwnRecords) {
  // A two-page font as a program's data module would define it: "0" and
  // "1" on the first page, 4 and 2 pixels wide, "2" on a further page.
  static const WORD offsets1[] = {0, 4, 6};
  static const UCHAR data1[] = {0xFC, 0x9C, 0xFC};
  static const WORD offsets2[] = {0, 3};
  static const UCHAR data2[] = {0xE0, 0x20, 0xE0};
  static PegFont page2 = {1, 3, 0, 3, 1, '2', '2', offsets2, data2, nullptr};
  static PegFont page1 = {1, 3, 0, 3, 1, '0', '1', offsets1, data1, &page2};
  PegScreen *s = PegThing::Screen();
  EXPECT_EQ(s->TextWidth("0120", &page1), 4 + 2 + 3 + 4);
  Fill(PegRect(0, 0, 20, 5), BLACK);
  s->Invalidate(s->Rect());
  s->BeginDraw(nullptr);
  s->DrawText(nullptr, PegPoint(0, 0), "012", PegColor(WHITE, BLACK, CF_NONE), &page1);
  s->EndDraw(nullptr);
  EXPECT_EQ(Grab(0, 0, 9, 3), (std::vector<std::string>{"WWWWWWWWW", "WKKWWWKKW", "WWWWWWWWW"}));
}

} // namespace
