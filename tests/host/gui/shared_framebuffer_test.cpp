// The framebuffer file an interactive panel shares with the viewer.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/gui/kit.h"
#include "host/gui/peg.h"
#include "host/gui/shared_framebuffer.h"
#include "host/kernel/machine.h"

namespace {

// Loads a machine description that names a shared file, draws a single pixel and reads the file
// back with plain stdio: a header, then one palette index per pixel, row by row. The description
// has to be loaded before the first PegThing::Screen() call, because the screen takes its size and
// its file from it.
TEST(SharedFramebuffer, HeaderPaletteAndPixelsReachTheFile) {
  // The screen is made once per process, from the description in force.
  if (host::gui::KitMade())
    GTEST_SKIP() << "the kit was made before this test";
  {
    // Objects made before the kit runs (a program's globals) leave it alone.
    PegWindow early(PegRect(0, 0, 99, 99));
    early.Add(new PegThing(PegRect(10, 10, 20, 20), 1));
    early.SetColor(PCI_NORMAL, RED);
  }
  // By now early has been destroyed too, so neither its use nor its end made the kit.
  ASSERT_FALSE(host::gui::KitMade());
  std::string folder = ::testing::TempDir();
  std::string ini = folder + "gui_shared.ini";
  FILE *f = std::fopen(ini.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("[Display]\nWidth=800\nHeight=600\nSharedFile=gui_screen.fb\n", f);
  std::fclose(f);
  ASSERT_TRUE(host::MachineLoad(ini));

  PegScreen *s = PegThing::Screen();
  ASSERT_EQ(s->GetXRes(), 800);
  // Only (3, 2) is invalid, so the fill of the whole screen below changes that pixel alone: offset
  // 2 * 800 + 3 = 1603 turns yellow and 1604 stays black.
  s->Invalidate(PegRect(3, 2, 3, 2));
  s->BeginDraw(nullptr);
  s->Rectangle(nullptr, s->Rect(), PegColor(YELLOW, YELLOW, CF_FILL), 0);
  s->EndDraw(nullptr);
  s->SetPointerType(PPT_BUSY);

  FILE *fb = std::fopen((folder + "gui_screen.fb").c_str(), "rb");
  ASSERT_NE(fb, nullptr);
  std::vector<unsigned char> bytes(sizeof(host::gui::SharedFramebufferHeader) + 800 * 600);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), fb), bytes.size());
  std::fclose(fb);
  host::gui::SharedFramebufferHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(std::memcmp(header.magic, "PANELFB1", 8), 0);
  EXPECT_EQ(header.width, 800u);
  EXPECT_EQ(header.height, 600u);
  EXPECT_EQ(header.frame, s->FrameCount());
  // Half of 800, as the pointer starts in the middle and nothing has moved it.
  EXPECT_EQ(header.pointerX, 400);
  EXPECT_EQ(header.pointerShown, 1u);
  EXPECT_EQ(header.pointerType, static_cast<unsigned>(PPT_BUSY));
  EXPECT_EQ(header.palette[YELLOW][0], 0xFF);
  EXPECT_EQ(header.palette[YELLOW][2], 0x55);
  const unsigned char *pixels = bytes.data() + sizeof header;
  EXPECT_EQ(pixels[2 * 800 + 3], YELLOW);
  EXPECT_EQ(pixels[2 * 800 + 4], BLACK);
}

} // namespace
