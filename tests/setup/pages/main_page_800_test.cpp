// The main page on a screen 800 pixels wide. The kit's screen is made once
// per process, at the width of the description in force when it is first
// touched, so this case needs a process where nothing touched it before.
#include "tests/setup/pages/main_page_fixture.h"

namespace {

class MainPage800 : public MainPage {
protected:
  const char *MachineExtra() const override { return "[Display]\nWidth=800\nHeight=600\n"; }
};

TEST_F(MainPage800, LayoutFollowsTheScreenAndFont) {
  if (PegThing::Screen()->GetXRes() != 800)
    GTEST_SKIP() << "the screen was made before this test";
  EXPECT_EQ(SysPageFont()->height, 16);
  CheckLayout(Open());
}

} // namespace
