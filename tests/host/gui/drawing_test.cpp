// Drawing primitives against reference pictures drawn by hand.

#include <cstdio>
#include <string>
#include <thread>

#include "host/kernel/machine.h"

#include "tests/host/gui/gui_fixture.h"

namespace {

using Picture = std::vector<std::string>;

class Drawing : public GuiTest {
protected:
  // Paints with the screen as caller over a yellow ground at (10, 10).
  template <class F> Picture Draw(int w, int h, F paint) {
    // Corners are inclusive, hence the minus 1: a width of 9 covers columns 10 to 18.
    Fill(PegRect(10, 10, 10 + w - 1, 10 + h - 1), YELLOW);
    PegScreen *s = PegThing::Screen();
    // Fill's EndDraw has used up its invalid area, so without this line paint would leave no mark.
    s->Invalidate(s->Rect());
    s->BeginDraw(nullptr);
    paint(s);
    s->EndDraw(nullptr);
    return Grab(10, 10, w, h);
  }
  // Turns picture coordinates into screen ones: P(4, 1) is (14, 11), column 4 of row 1 in the
  // grabbed rows. Calls that don't use P add the 10 themselves.
  static PegPoint P(int x, int y) { return PegPoint(10 + x, 10 + y); }
};

TEST_F(Drawing, FilledTriangleWithOutline) {
  Picture got = Draw(9, 6, [](PegScreen *s) {
    PegPoint pts[] = {P(4, 1), P(7, 4), P(1, 4)};
    // The fill stops short of the lowest row, so the bottom row of the picture, y = 4, comes from
    // the outline.
    s->Polygon(nullptr, pts, 3, PegColor(BLACK, BLACK, CF_FILL), 1);
  });
  Picture want = {
      "YYYYYYYYY", //
      "YYYYKYYYY", //
      "YYYKKKYYY", //
      "YYKKKKKYY", //
      "YKKKKKKKY", //
      "YYYYYYYYY",
  };
  EXPECT_EQ(got, want);
}

TEST_F(Drawing, TriangleFillAndOutlineRules) {
  // Outline only: edges by Bresenham, both ends included.
  Picture outline = Draw(6, 6, [](PegScreen *s) {
    PegPoint pts[] = {P(0, 0), P(5, 0), P(0, 5)};
    // CF_NONE leaves the inside yellow; the white fill colour must not appear.
    s->Polygon(nullptr, pts, 3, PegColor(BLACK, WHITE, CF_NONE), 1);
  });
  EXPECT_EQ(outline, (Picture{"KKKKKK", "KYYYKY", "KYYKYY", "KYKYYY", "KKYYYY", "KYYYYY"}));
  // Fill only: pixel centres, each edge from its upper end up to but not
  // including its lower end.
  Picture fill = Draw(7, 7, [](PegScreen *s) {
    PegPoint pts[] = {P(0, 0), P(6, 0), P(0, 6)};
    // A width of 0 draws no outline, so no black shows. Row y is blue from 0 to 6 - y: seven
    // pixels in row 0, two in row 5. Row 6 is the lower end of both slanting edges and stays
    // empty.
    s->Polygon(nullptr, pts, 3, PegColor(BLACK, BLUE, CF_FILL), 0);
  });
  EXPECT_EQ(fill,
            (Picture{"BBBBBBB", "BBBBBBY", "BBBBBYY", "BBBBYYY", "BBBYYYY", "BBYYYYY", "YYYYYYY"}));
}

// The 3-D frames are two pixels thick and leave 2 by 1 pixels of the 6 by 5 untouched, since Frame
// does not fill. The right and bottom edges own the corners they share with the top and left.
TEST_F(Drawing, ThreeDimensionalFrames) {
  struct Case {
    WORD style;
    Picture want;
  } cases[] = {
      {FF_RAISED, {"WWWWWK", "WLLLDK", "WLYYDK", "WDDDDK", "KKKKKK"}},
      {FF_RECESSED, {"DDDDDW", "DKKKLW", "DKYYLW", "DLLLLW", "WWWWWW"}},
      {FF_THIN, {"KKKKKK", "KYYYYK", "KYYYYK", "KYYYYK", "KKKKKK"}},
      {FF_NONE, {"YYYYYY", "YYYYYY", "YYYYYY", "YYYYYY", "YYYYYY"}},
  };
  for (const Case &c : cases) {
    Picture got =
        Draw(6, 5, [&](PegScreen *s) { s->Frame(nullptr, PegRect(10, 10, 15, 14), c.style); });
    EXPECT_EQ(got, c.want) << "style " << c.style;
  }
}

TEST_F(Drawing, LinesRectanglesAndBitmapTransparency) {
  Picture got = Draw(8, 6, [](PegScreen *s) {
    s->Rectangle(nullptr, PegRect(10, 10, 17, 15), PegColor(BLACK, WHITE, CF_FILL), 1);
    // In picture coordinates the line runs from (1, 1) to (6, 4), five columns over three rows, so
    // the two middle rows get two red pixels each.
    s->Line(nullptr, 11, 11, 16, 14, PegColor(RED, RED, 0), 1);
    static UCHAR pixels[] = {BLUE, TRANSPARENCY, TRANSPARENCY, BLUE};
    static PegBitmap bitmap = {0, 8, 2, 2, TRANSPARENCY, pixels};
    // Goes on last: its two transparent pixels, at (6, 1) and (5, 2), must let the white rectangle
    // through.
    s->Bitmap(nullptr, P(5, 1), &bitmap);
  });
  EXPECT_EQ(got, (Picture{"KKKKKKKK", "KRWWWBWK", "KWRRWWBK", "KWWWRRWK", "KWWWWWRK", "KKKKKKKK"}));
}

TEST_F(Drawing, NothingOutsideTheInvalidArea) {
  Fill(PegRect(0, 0, 19, 19), YELLOW);
  PegScreen *s = PegThing::Screen();
  s->Invalidate(PegRect(5, 5, 6, 6));
  s->BeginDraw(nullptr);
  s->Rectangle(nullptr, PegRect(0, 0, 19, 19), PegColor(RED, RED, CF_FILL), 0);
  s->EndDraw(nullptr);
  // The grab takes one pixel more on each side than the invalid 5 to 6, so a spill would show as
  // red in the rim.
  EXPECT_EQ(Grab(4, 4, 4, 4), (Picture{"YYYY", "YRRY", "YRRY", "YYYY"}));
  // The invalid area is gone after EndDraw.
  s->BeginDraw(nullptr);
  s->Rectangle(nullptr, PegRect(0, 0, 19, 19), PegColor(BLUE, BLUE, CF_FILL), 0);
  s->EndDraw(nullptr);
  // Red, not blue: the second rectangle had no invalid area to draw in.
  EXPECT_EQ(s->GetPixel(5, 5), RED);
}

TEST_F(Drawing, WindowsAboveClipAWindowBelow) {
  auto *below = new PegWindow(PegRect(0, 0, 39, 39), FF_NONE);
  auto *above = new PegWindow(PegRect(20, 20, 59, 59), FF_NONE);
  below->SetColor(PCI_NORMAL, GREEN);
  above->SetColor(PCI_NORMAL, BLUE);
  PegPresentationManager *pm = PegThing::Presentation();
  pm->Add(below);
  // The window added later lies on top; the two overlap from 20 to 39.
  pm->Add(above);
  below->SetColor(PCI_NORMAL, RED);
  below->Invalidate();
  below->Draw();
  // The grab starts two pixels before the overlap, so just its lower right quarter is blue.
  // Redrawing the lower window must not paint over the upper one.
  EXPECT_EQ(Grab(18, 18, 4, 4), (Picture{"RRRR", "RRRR", "RRBB", "RRBB"}));
  // A child is clipped to its parent's client area.
  auto *child = new PegThing(PegRect(30, 30, 49, 49), 7, FF_NONE);
  child->SetColor(PCI_NORMAL, WHITE);
  above->Add(child);
  // Read right after Add, with no Draw in between: adding to a visible window paints the child.
  EXPECT_EQ(PegThing::Screen()->GetPixel(49, 49), WHITE);
  // Now the child reaches to 69, past its parent's last pixel at 59. Pixel 60 lies outside both
  // windows and keeps the black of the fixture.
  child->Resize(PegRect(50, 50, 69, 69));
  above->Invalidate();
  above->Draw();
  EXPECT_EQ(PegThing::Screen()->GetPixel(59, 59), WHITE);
  EXPECT_EQ(PegThing::Screen()->GetPixel(60, 60), BLACK);
}

TEST_F(Drawing, OtherThreadsDrawWhileTheTreeChanges) {
  auto *window = new PegWindow(PegRect(0, 0, 199, 199), FF_THIN);
  PegThing::Presentation()->Add(window);
  auto *icon = new PegThing(PegRect(10, 10, 41, 41), 1, FF_RAISED);
  window->Add(icon);
  // The painter touches the icon alone, which the other loop leaves in the tree, so its pointer
  // stays valid throughout.
  std::thread painter([&] {
    for (int i = 0; i < 200; ++i) {
      icon->SetColor(PCI_NORMAL, i % 2 ? RED : GREEN);
      icon->Invalidate();
      icon->Draw();
    }
  });
  for (int i = 0; i < 200; ++i) {
    auto *extra = new PegThing(PegRect(50 + i % 50, 50, 90 + i % 50, 90), 2, FF_THIN);
    window->Add(extra);
    window->Destroy(extra);
  }
  // Joined before the fixture destroys the window and the icon with it.
  painter.join();
  EXPECT_EQ(window->First(), icon);
}

TEST(ScreenSize, ComesFromTheMachineDescription) {
  // Section and key names match in either letter case. One bad value drops both: a width of 100000
  // with a height of 600 gives 640 by 480, not 640 by 600.
  struct Case {
    const char *display;
    int width, height;
  } cases[] = {
      {"", 640, 480},
      {"[Display]\nWidth=800\nHeight=600\n", 800, 600},
      {"[display]\nwidth=1024\nheight=768\n", 1024, 768},
      {"[Display]\nWidth=100000\nHeight=600\n", 640, 480},
      {"[Display]\nWidth=-1\n", 640, 480},
  };
  std::string path = ::testing::TempDir() + "gui_machine.ini";
  for (const Case &c : cases) {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.display, f);
    // Closing writes out the buffered text before MachineLoad reads the file.
    std::fclose(f);
    ASSERT_TRUE(host::MachineLoad(path));
    int width = 0, height = 0;
    host::gui::ScreenSizeFromMachine(&width, &height);
    EXPECT_EQ(width, c.width) << c.display;
    EXPECT_EQ(height, c.height) << c.display;
  }
}

} // namespace
