// The System Manager font by screen width.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "host/gui/peg.h"
#include "host/kernel/machine.h"
#include "setup/pages/sys_page_font.h"

namespace {

// Each width runs in its own process, where the kit's screen is made first
// with the machine description's size.
class SysPageFontByWidth : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SysPageFontByWidth, FontHeightAndRelease) {
  const auto [width, height] = GetParam();
  std::string folder = ::testing::TempDir() + "font-" + std::to_string(width);
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/machine.ini") << "[Display]\nWidth=" << width << "\nHeight=600\n";
  ASSERT_TRUE(host::MachineLoad(folder + "/machine.ini"));
  ASSERT_EQ(PegThing::Screen()->GetXRes(), width);

  EXPECT_EQ(SysPageFont(), &SysFont);
  InitSysPageFont();
  if (height == 0) {
    EXPECT_EQ(SysPageFont(), &SysFont);
  } else {
    EXPECT_NE(SysPageFont(), &SysFont);
    EXPECT_EQ(SysPageFont()->height, height);
    InitSysPageFont(); // a second cycle's font replaces the first
    EXPECT_EQ(SysPageFont()->height, height);
  }
  CloseSysPageFont();
  EXPECT_EQ(SysPageFont(), &SysFont);
  CloseSysPageFont(); // SysFont itself is never released
  EXPECT_EQ(SysPageFont(), &SysFont);
  EXPECT_GT(SysFont.height, 0);
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Widths, SysPageFontByWidth,
                         ::testing::Values(std::pair{640, 14}, std::pair{800, 16},
                                           std::pair{1024, 18}, std::pair{720, 0}));

} // namespace
