// The GUI thread on the kernel: start, end with the last window, start
// again; kit timers in manual time; pointer events raised through the
// kernel; drawing from another thread while the GUI thread runs.

#include <atomic>
#include <thread>

#include "host/gui/gui_thread.h"
#include "host/kernel/kernel.h"
#include "tests/host/gui/gui_fixture.h"

namespace {

class Page : public PegWindow {
public:
  Page() : PegWindow(PegRect(0, 0, 639, 479), FF_THIN) {}
  int Message(const PegMessage &m) override {
    if (m.type == PM_TIMER)
      timers.push_back(m.data);
    if (m.type == PM_LBUTTONDOWN || m.type == PM_POINTER_MOVE)
      pointer.push_back(m);
    if (m.type == FIRST_USER_MESSAGE)
      Destroy(this);
    return PegWindow::Message(m);
  }
  std::vector<SHORT> timers;
  std::vector<PegMessage> pointer;
};

class GuiThread : public GuiTest {
protected:
  // The kit stays hooked to the kernel's tick after its thread has ended:
  // kit timers would run on real ticks in later cases, and the kit would
  // keep counting from the tick that ended this case's manual time.
  void TearDown() override {
    host::gui::UnhookKernel();
    host::ClockSetManual(false);
    GuiTest::TearDown();
  }

  // Ends the cycle the way the pages do: the last window destroys itself.
  static void EndCycle(HANDLE thread, Page *page) {
    PegThing::MessageQueue()->Push(PegMessage(FIRST_USER_MESSAGE, page));
    ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(PegThing::MessageQueue()->Running());
  }
};

TEST_F(GuiThread, EndsWithItsLastWindowAndStartsAgain) {
  for (int cycle = 0; cycle < 2; ++cycle) {
    HANDLE thread = EtsGUIStart();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(EtsGUIStart(), nullptr) << "one GUI thread at a time";
    auto *page = new Page;
    PegThing::Presentation()->Add(page);
    ASSERT_TRUE(host::gui::WaitIdle());
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EndCycle(thread, page);
  }
}

TEST_F(GuiThread, TimerFiresInManualTimeAndNotBefore) {
  host::ClockSetManual(true);
  HANDLE thread = EtsGUIStart();
  ASSERT_NE(thread, nullptr);
  auto *page = new Page;
  PegThing::Presentation()->Add(page);
  ASSERT_TRUE(host::gui::WaitIdle());
  page->SetTimer(1, 3 * _peg_OneSecond(), 0);
  host::ClockAdvance(2999);
  ASSERT_TRUE(host::gui::WaitIdle());
  EXPECT_TRUE(page->timers.empty());
  host::ClockAdvance(1);
  ASSERT_TRUE(host::gui::WaitIdle());
  EXPECT_EQ(page->timers, std::vector<SHORT>{1});
  host::ClockAdvance(10000);
  ASSERT_TRUE(host::gui::WaitIdle());
  EXPECT_EQ(page->timers.size(), 1u) << "one-shot";
  EndCycle(thread, page);
}

TEST_F(GuiThread, PointerEventsOfTheKernelReachThePage) {
  HANDLE thread = EtsGUIStart();
  ASSERT_NE(thread, nullptr);
  auto *page = new Page;
  PegThing::Presentation()->Add(page);
  PegThing::Screen()->SetPointer(PegPoint(320, 240));
  // Records as the pointing-device driver raises them: a move, then the
  // left button.
  unsigned char move[24] = {0x08, 0x80, 0, 0, 0xEC, 0xFF, 0x0A, 0x00};
  unsigned char press[24] = {0x09, 0x80, 0, 0, 0, 0, 0, 0, 0x01};
  EXPECT_EQ(host::RaisePointerEvent(move), ETS_CB_PASS_ON);
  EXPECT_EQ(host::RaisePointerEvent(press), ETS_CB_PASS_ON);
  ASSERT_TRUE(host::gui::WaitIdle());
  ASSERT_EQ(page->pointer.size(), 2u);
  EXPECT_EQ(page->pointer[0].type, PM_POINTER_MOVE);
  EXPECT_EQ(page->pointer[1].type, PM_LBUTTONDOWN);
  EXPECT_EQ(page->pointer[1].point, PegPoint(300, 250));
  unsigned char release[24] = {0x09, 0x80};
  host::RaisePointerEvent(release);
  EndCycle(thread, page);
}

TEST_F(GuiThread, DrawingFromAnotherThreadWhileTheGuiThreadRuns) {
  HANDLE thread = EtsGUIStart();
  ASSERT_NE(thread, nullptr);
  auto *page = new Page;
  auto *icon = new PegThing(PegRect(600, 10, 631, 41), 1, FF_RAISED);
  page->Add(icon);
  PegThing::Presentation()->Add(page);
  std::thread painter([icon] {
    for (int i = 0; i < 300; ++i) {
      icon->SetColor(PCI_NORMAL, i % 2 ? RED : GREEN);
      icon->Invalidate();
      icon->Draw();
    }
  });
  // Meanwhile the GUI thread adds and destroys controls and redraws.
  for (int i = 0; i < 100; ++i) {
    auto *control = new PegThing(PegRect(10 + i, 10, 60 + i, 40), 2, FF_THIN);
    page->Add(control);
    page->Destroy(control);
  }
  painter.join();
  ASSERT_TRUE(host::gui::WaitIdle());
  EXPECT_EQ(page->First(), icon);
  EXPECT_EQ(PegThing::Screen()->GetPixel(615, 25), RED) << "the painter's last colour";
  EndCycle(thread, page);
}

TEST_F(GuiThread, ModalWindowRunFromAnotherThreadRunsOnTheGuiThread) {
  HANDLE thread = EtsGUIStart();
  ASSERT_NE(thread, nullptr);
  auto *page = new Page;
  PegThing::Presentation()->Add(page);

  class Dialog : public PegWindow {
  public:
    Dialog(std::atomic<bool> &shown, std::thread::id &ranOn)
        : PegWindow(PegRect(100, 100, 300, 200), FF_RAISED), shown_(shown), ranOn_(ranOn) {}
    int Message(const PegMessage &m) override {
      if (m.type == PM_SHOW)
        shown_ = true;
      if (m.type == PM_KEY) {
        ranOn_ = std::this_thread::get_id();
        EndModal(m.data);
        return 0;
      }
      return PegWindow::Message(m);
    }

  private:
    std::atomic<bool> &shown_;
    std::thread::id &ranOn_;
  };
  std::atomic<bool> shown{false};
  std::thread::id ranOn;
  auto *dialog = new Dialog(shown, ranOn);
  std::thread poster([&] {
    while (!shown)
      std::this_thread::yield();
    host::gui::PostKey(PM_KEY, 7);
  });
  EXPECT_EQ(dialog->Execute(), 7);
  poster.join();
  // A handler's modal loop waiting for input counts as idle.
  std::thread runner([] {
    auto *inner = new PegWindow(PegRect(100, 100, 300, 200), FF_RAISED);
    inner->Execute();
  });
  PegThing *inner;
  while (!(inner = PegThing::Presentation()->ModalWindow()))
    std::this_thread::yield();
  EXPECT_TRUE(host::gui::WaitIdle(5000));
  PegThing::MessageQueue()->Push(PegMessage(PM_CLOSE, inner));
  runner.join();
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(PegThing::Presentation()->First(), page) << "the dialog is gone";
  EndCycle(thread, page);
}

} // namespace
