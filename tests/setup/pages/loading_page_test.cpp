// The start screen on manual time: the hand-over three seconds after it is
// shown, held off by a held button; F1, the button and a touch open the main
// page; without the HMI runtime the time-out opens it too.
#include <functional>

#include "setup/pages/loading_page.h"
#include "setup/pages/system_page.h"
#include "tests/setup/pages/pages_fixture.h"

namespace {

class StartScreen : public PageTest {
protected:
  LoadingPage *Show() {
    auto *page = new LoadingPage();
    PegThing::Presentation()->Add(page);
    PegThing::Presentation()->DispatchPending();
    return page;
  }
  // The GUI thread hands the kit the time on every tick; here the test does.
  static void Advance(std::uint64_t ms) {
    host::ClockAdvance(ms);
    PegThing::MessageQueue()->ClockTick(host::ClockNowMs());
    PegThing::Presentation()->DispatchPending();
  }
  static bool Shown(const char *page) { return host::gui::FindByClass(page) != nullptr; }
};

TEST_F(StartScreen, HandsOverThreeSecondsAfterShown) {
  Put("flash/HMI.EXE", "x");
  Put("flash/HMI.INI", "[OPTION]\nlocal=1\n");
  Show();
  Advance(3 * 1000 - 100);
  EXPECT_FALSE(Started());
  Advance(100);
  EXPECT_TRUE(Started());
  EXPECT_FALSE(Shown("LoadingPage"));
  EXPECT_FALSE(Shown("SystemPage"));
  EXPECT_EQ(Get("flash/HMI.INI"), "[OPTION]\r\nlocal=0\r\n");
}

TEST_F(StartScreen, HeldButtonDelaysTheHandOver) {
  Put("flash/HMI.EXE", "x");
  Show();
  PegThing *button = LoadingPage::btnList[0].object;
  ASSERT_NE(button, nullptr);
  host::gui::PostPointer(PM_LBUTTONDOWN,
                         PegPoint(button->mClient.left + 2, button->mClient.top + 2));
  Advance(7000);
  EXPECT_FALSE(Started());
  // Let go beside the button: no click.
  host::gui::PostPointer(PM_LBUTTONUP, PegPoint(5, 300));
  Advance(2000);
  EXPECT_FALSE(Started());
  Advance(1000);
  EXPECT_TRUE(Started());
}

TEST_F(StartScreen, F1ButtonTouchAndMissingRuntimeOpenTheMainPage) {
  Put("flash/HMI.EXE", "x");
  struct Case {
    const char *what;
    int pointer;
    std::function<void()> act;
  } cases[] = {
      {"F1", 0,
       [] {
         host::gui::PostKey(PM_KEY, 0x28A);
         host::gui::PostKey(PM_KEY, 0x28A);
         host::gui::PostKey(PM_KEY_RELEASE, 0x28A);
       }},
      {"button", 1,
       [] {
         PegThing *b = LoadingPage::btnList[0].object;
         const PegPoint at(b->mClient.left + 2, b->mClient.top + 2);
         host::gui::PostPointer(PM_LBUTTONDOWN, at);
         host::gui::PostPointer(PM_LBUTTONUP, at);
       }},
      {"touch", 4,
       [] {
         host::gui::PostPointer(PM_LBUTTONDOWN, PegPoint(300, 300));
         host::gui::PostPointer(PM_LBUTTONUP, PegPoint(300, 300));
       }},
      {"time-out without runtime", 0,
       [this] {
         std::filesystem::remove(Host("flash/HMI.EXE"));
         host::ClockAdvance(3000);
         PegThing::MessageQueue()->ClockTick(host::ClockNowMs());
       }},
  };
  for (Case &c : cases) {
    pointerType = c.pointer;
    Show();
    c.act();
    PegThing::Presentation()->DispatchPending();
    EXPECT_TRUE(Shown("SystemPage")) << c.what;
    EXPECT_FALSE(Shown("LoadingPage")) << c.what;
    EXPECT_FALSE(Shown("CalibPage")) << c.what;
    EXPECT_FALSE(Started()) << c.what;
    Kit::Reset();
  }
  EXPECT_FALSE(Exists("flash/HMI.INI"));
}

} // namespace
