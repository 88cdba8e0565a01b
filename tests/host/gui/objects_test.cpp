// The object tree, message routing, signals, focus, capture, deferred
// destruction, timers and modal loops, driven without a GUI thread (the
// test thread handles the queue) and with one.

#include <atomic>
#include <functional>
#include <thread>

#include "tests/host/gui/gui_fixture.h"

namespace {

// A window that records its messages and can be told what to do with them.
class Recorder : public PegWindow {
public:
  explicit Recorder(const PegRect &r = PegRect(0, 0, 639, 479), WORD id = 0)
      : PegWindow(r, FF_THIN) {
    SetId(id);
  }
  ~Recorder() override { ++deleted; }

  // Records the message before handle sees it, so got also holds what handle swallows. A true from
  // handle ends the processing with 0; false, or no handle set, goes on to the default handling in
  // PegWindow.
  int Message(const PegMessage &m) override {
    got.push_back(m);
    threads.push_back(std::this_thread::get_id());
    if (handle && handle(this, m))
      return 0;
    return PegWindow::Message(m);
  }
  bool Got(WORD type) const {
    for (const PegMessage &m : got)
      if (m.type == type)
        return true;
    return false;
  }

  std::vector<PegMessage> got;
  // Gets one entry per message together with got, but clearing got leaves these entries behind.
  std::vector<std::thread::id> threads;
  std::function<bool(Recorder *, const PegMessage &)> handle;
  int marker = 42;
  // Never reset between tests, so a test that counts deletions compares with a value it took
  // beforehand. Atomic because a window may also be destroyed on the GUI thread.
  static std::atomic<int> deleted;
};
std::atomic<int> Recorder::deleted{0};

// A child that handles nothing itself.
class Plain : public PegThing {
public:
  Plain(const PegRect &r, WORD id) : PegThing(r, id, FF_NONE) {}
};

// A child that shows a text.
class Label : public PegThing, public PegTextThing {
public:
  Label(const PegRect &r, const char *text) : PegThing(r, 0, FF_NONE), PegTextThing(text) {}
};

using Objects = GuiTest;

TEST_F(Objects, TreeOrderResizeAndCenter) {
  auto *page = new Recorder(PegRect(0, 0, 199, 99));
  auto *a = new Plain(PegRect(10, 10, 19, 19), 1);
  auto *b = new Plain(PegRect(30, 10, 39, 19), 2);
  page->Add(a);
  page->Add(b);
  EXPECT_EQ(page->First(), b); // topmost first
  EXPECT_EQ(b->Next(), a);
  EXPECT_EQ(page->Last(), a);
  // The thin frame takes one pixel on each side: 0..199 by 0..99 leaves 1..198 by 1..98.
  EXPECT_EQ(page->mClient, PegRect(1, 1, 198, 98));
  PegThing::Presentation()->Add(page);
  EXPECT_TRUE(a->IsVisible());
  // A 200 by 100 page on a 640 by 480 screen gets left (640 - 200) / 2 = 220 and top (480 - 100) /
  // 2 = 190. The same shift takes a from (10, 10) to (230, 200).
  EXPECT_EQ(PegThing::Presentation()->Center(page), PegRect(220, 190, 419, 289));
  EXPECT_EQ(a->mReal, PegRect(230, 200, 239, 209)); // children move along
  // With false the object stays alive and is handed back, so the test owns it from here and has to
  // delete it. A second Remove finds no such child and returns null.
  EXPECT_EQ(page->Remove(a, false), a);
  EXPECT_FALSE(a->IsVisible());
  EXPECT_EQ(page->Remove(a), nullptr);
  delete a;
  EXPECT_EQ(host::gui::FindById(2), b);
  EXPECT_EQ(host::gui::FindByClass("Recorder"), page);
  char text[] = "Loading...";
  // These are screen coordinates: the page already sits at (220, 190), yet the dump below shows
  // the label at (50, 50), so Add shifts nothing.
  auto *label = new Label(PegRect(50, 50, 120, 64), text);
  page->Add(label);
  text[0] = 'X'; // the label keeps its own copy
  EXPECT_EQ(host::gui::FindByText("Loading..."), label);
  EXPECT_STREQ(host::gui::TextOf(label), "Loading...");
  EXPECT_EQ(host::gui::TextOf(page), nullptr);
  std::string tree = host::gui::DumpTree();
  EXPECT_NE(tree.find("Label id=0 (50,50,120,64) status=0045 \"Loading...\""), std::string::npos)
      << tree;
}

TEST_F(Objects, WindowDestroyingItselfInItsHandlerIsFreedAfterwards) {
  auto *page = new Recorder;
  int deletedBefore = Recorder::deleted;
  int markerAfterDestroy = 0;
  page->handle = [&](Recorder *self, const PegMessage &m) {
    if (m.type != FIRST_USER_MESSAGE)
      return false;
    self->Destroy(self);
    markerAfterDestroy = self->marker; // still alive: the handler runs on
    return true;
  };
  PegThing::Presentation()->Add(page);
  // Both messages are queued before either is handled, so the second is still waiting when the
  // first destroys their target. It has to go with the window, or it would be delivered to a freed
  // object.
  PegThing::MessageQueue()->Push(PegMessage(FIRST_USER_MESSAGE, page));
  PegThing::MessageQueue()->Push(PegMessage(FIRST_USER_MESSAGE + 1, page)); // dropped with it
  host::gui::WaitIdle();
  EXPECT_EQ(markerAfterDestroy, 42);
  EXPECT_EQ(Recorder::deleted, deletedBefore + 1);
  EXPECT_EQ(PegThing::Presentation()->First(), nullptr);
  EXPECT_TRUE(PegThing::MessageQueue()->IsEmpty());
}

TEST_F(Objects, SignalsReachTheParentWithTheirNumbers) {
  auto *page = new Recorder;
  auto *button = new Plain(PegRect(10, 10, 50, 30), 1);
  auto *scroll = new Plain(PegRect(60, 10, 90, 30), 2);
  page->Add(button);
  page->Add(scroll);
  button->SetSignals(1u << PSF_CLICKED);
  EXPECT_TRUE(button->CheckSendSignal(PSF_CLICKED));
  EXPECT_FALSE(scroll->CheckSendSignal(PSF_CLICKED)); // not in its mask
  scroll->SetSignals(1u << PSF_CLICKED, true);
  EXPECT_TRUE(scroll->CheckSendSignal(PSF_CLICKED));
  // No WaitIdle is needed, as a signal has reached the parent by the time CheckSendSignal returns.
  // The refused one left no entry, hence two and not three.
  ASSERT_EQ(page->got.size(), 2u);
  // For PSF_CLICKED the number is 0x84 + 16 * id: id 1 gives 0x94 and id 2 gives 0xA4.
  EXPECT_EQ(page->got[0].type, 0x94);
  EXPECT_EQ(page->got[0].source, button);
  EXPECT_EQ(page->got[1].type, 0xA4);
  EXPECT_EQ(SignalMessage(1002, PSF_CLICKED), 0x84 + 16 * 1002);
  // The page was never added to the presentation, so the test has to free it.
  delete page;
}

TEST_F(Objects, KeysFollowTheFocusAndBubbleUp) {
  auto *below = new Recorder(PegRect(0, 0, 639, 479), 1);
  auto *page = new Recorder(PegRect(0, 0, 639, 479), 2);
  auto *field = new Plain(PegRect(10, 10, 100, 30), 5);
  page->Add(field);
  PegThing::Presentation()->Add(below);
  PegThing::Presentation()->Add(page);
  EXPECT_EQ(PegThing::Presentation()->GetCurrentThing(), page);
  // The focus marks the whole path, the field and the window around it, while the sibling window
  // stays unmarked.
  PegThing::Presentation()->MoveFocusTree(field);
  EXPECT_TRUE(field->StatusIs(PSF_CURRENT));
  EXPECT_TRUE(page->StatusIs(PSF_CURRENT));
  EXPECT_FALSE(below->StatusIs(PSF_CURRENT));
  host::gui::PostKey(PM_KEY, 0x028A, KS_SHIFT);
  host::gui::PostKey(PM_KEY_RELEASE, 0x028A, 0);
  host::gui::WaitIdle();
  // The page may have recorded other messages too, so the keys are picked out in their order of
  // arrival. They were sent to the field, which handles nothing, and climbed to the page.
  std::vector<PegMessage> keys;
  for (const PegMessage &m : page->got)
    if (m.type == PM_KEY || m.type == PM_KEY_RELEASE)
      keys.push_back(m);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].data, 0x028A);
  EXPECT_EQ(keys[0].words[1], KS_SHIFT);
  EXPECT_EQ(keys[1].type, PM_KEY_RELEASE);
  EXPECT_FALSE(below->Got(PM_KEY));
  // Removing the focused window hands the focus to the next one.
  PegThing::Presentation()->Remove(page, false);
  EXPECT_EQ(PegThing::Presentation()->GetCurrentThing(), below);
  EXPECT_FALSE(field->StatusIs(PSF_CURRENT));
  // Removed with false above, so the page belongs to the test again.
  delete page;
}

TEST_F(Objects, PointerInputHitsTheDeepestObjectOrTheCapture) {
  auto *page = new Recorder;
  auto *icon = new Plain(PegRect(100, 100, 131, 131), 3);
  auto *other = new Recorder(PegRect(200, 100, 260, 160), 4);
  page->Add(icon);
  page->Add(other);
  PegThing::Presentation()->Add(page);
  PegPresentationManager *pm = PegThing::Presentation();
  EXPECT_EQ(pm->FindLowestThingContaining(nullptr, PegPoint(110, 110)), icon);
  EXPECT_EQ(pm->FindLowestThingContaining(nullptr, PegPoint(5, 5)), page);
  // The icon does not handle the press: it reaches the page.
  host::gui::PostPointer(PM_LBUTTONDOWN, PegPoint(110, 110));
  host::gui::WaitIdle();
  ASSERT_TRUE(page->Got(PM_LBUTTONDOWN));
  EXPECT_EQ(page->got.back().point, PegPoint(110, 110));
  // While the other window holds the capture, it gets the pointer anywhere.
  other->handle = [](Recorder *, const PegMessage &m) { return m.type == PM_LBUTTONUP; };
  other->CapturePointer();
  EXPECT_EQ(pm->GetCaptureCount(), 1);
  // (5, 5) is inside the page but outside other, so without the capture the page would get this
  // release. The handler returns true for it, which also keeps it from climbing to the page as the
  // parent.
  host::gui::PostPointer(PM_LBUTTONUP, PegPoint(5, 5));
  host::gui::WaitIdle();
  EXPECT_TRUE(other->Got(PM_LBUTTONUP));
  EXPECT_FALSE(page->Got(PM_LBUTTONUP));
  other->ReleasePointer();
  EXPECT_EQ(pm->GetCaptureCount(), 0);
  // Kernel pointer events: relative moves from the centre, then buttons.
  PegThing::Screen()->SetPointer(PegPoint(320, 240));
  // 320 - 100 - 10 = 210 and 240 - 100 - 30 = 110, a point inside other, which therefore gets the
  // move and the buttons.
  host::gui::PointerMoveEvent(-100, -100);
  host::gui::PointerMoveEvent(-10, -30);
  // The argument is the state of the buttons, not an event: the change from 0 to 1 makes the press
  // and the change back makes the release.
  host::gui::PointerButtonsEvent(1);
  host::gui::PointerButtonsEvent(0);
  host::gui::WaitIdle();
  EXPECT_EQ(PegThing::Screen()->GetPointer(), PegPoint(210, 110));
  // Filtering by the final point leaves out the first move, to (220, 140), and the captured
  // release at (5, 5).
  std::vector<WORD> types;
  for (const PegMessage &m : other->got)
    if (m.point == PegPoint(210, 110))
      types.push_back(m.type);
  EXPECT_EQ(types, (std::vector<WORD>{PM_POINTER_MOVE, PM_LBUTTONDOWN, PM_LBUTTONUP}));
  // The pointer stays on the screen.
  host::gui::PointerMoveEvent(-5000, 5000);
  // 210 - 5000 is held at column 0 and 110 + 5000 at the last row, 479.
  EXPECT_EQ(PegThing::Screen()->GetPointer(), PegPoint(0, 479));
}

TEST_F(Objects, TimersFireOnTheirTickAndStopWithTheirObject) {
  auto *page = new Recorder;
  PegThing::Presentation()->Add(page);
  PegMessageQueue *queue = PegThing::MessageQueue();
  // The second argument counts the ticks to the first expiry, the third is the period after that,
  // with 0 for a timer that fires once.
  page->SetTimer(1, 3 * _peg_OneSecond(), 0);
  page->SetTimer(2, 2, 2);
  // Stops one tick short of timer 1's expiry.
  for (int tick = 1; tick < 3 * _peg_OneSecond(); ++tick)
    queue->TimerTick();
  host::gui::WaitIdle();
  int timer1 = 0, timer2 = 0;
  for (const PegMessage &m : page->got)
    if (m.type == PM_TIMER)
      (m.data == 1 ? timer1 : timer2)++;
  EXPECT_EQ(timer1, 0);
  // If a second had 20 ticks, 59 would have run and timer 2 would have expired on ticks 2, 4 and
  // so on to 58, which is 59 / 2 = 29 times.
  EXPECT_EQ(timer2, (3 * _peg_OneSecond() - 1) / 2);
  page->got.clear();
  queue->TimerTick();
  host::gui::WaitIdle();
  ASSERT_FALSE(page->got.empty());
  EXPECT_EQ(page->got.front().type, PM_TIMER);
  // Timer 1 has to come first even if timer 2 is due on the same tick, which happens when 3 *
  // _peg_OneSecond() is even.
  EXPECT_EQ(page->got.front().data, 1);
  // One-shot: gone; a stopped timer's queued expiry is dropped too.
  queue->TimerTick();
  queue->TimerTick();
  // Timer 2 fell due on one of the last two ticks and nothing has handled the queue since, so its
  // message is still waiting. KillTimer has to take that out as well, or the queue would not be
  // empty.
  page->KillTimer(2);
  EXPECT_TRUE(queue->IsEmpty());
  page->SetTimer(3, 1, 1);
  PegThing::Presentation()->DestroyThing(page);
  // Zero covers both timers: 3 went with the page, 1 after its single expiry.
  EXPECT_EQ(queue->TimerCount(), 0u);
}

TEST_F(Objects, ModalLoopReturnsTheResultAndDestroysTheWindow) {
  auto *owner = new Recorder;
  PegThing::Presentation()->Add(owner);
  auto *dialog = new Recorder(PegRect(100, 100, 300, 200), 9);
  int deletedBefore = Recorder::deleted;
  dialog->handle = [](Recorder *self, const PegMessage &m) {
    if (m.type == PM_KEY && m.data == 0x0D) {
      self->EndModal(1002);
      return true;
    }
    return false;
  };
  int outer = 0;
  owner->handle = [&](Recorder *, const PegMessage &m) {
    if (m.type == FIRST_USER_MESSAGE)
      outer = dialog->Execute(); // nested loop inside a handler
    return false;
  };
  // All three messages are queued before WaitIdle handles any. The owner's comes first and enters
  // dialog->Execute(), whose own loop then takes the two keys; the owner's handler goes on only
  // after EndModal, with 1002 as the result.
  PegThing::MessageQueue()->Push(PegMessage(FIRST_USER_MESSAGE, owner));
  host::gui::PostKey(PM_KEY, 'a');  // to the dialog, not the owner
  host::gui::PostKey(PM_KEY, 0x0D); // ends it
  host::gui::WaitIdle();
  EXPECT_EQ(outer, 1002);
  // The one deletion is the dialog's, so its pointer must not be used from here on.
  EXPECT_EQ(Recorder::deleted, deletedBefore + 1);
  EXPECT_FALSE(owner->Got(PM_KEY));
  EXPECT_EQ(PegThing::Presentation()->First(), owner);
}

TEST_F(Objects, WithAGuiThreadEveryHandlerRunsOnIt) {
  PegPresentationManager *pm = PegThing::Presentation();
  // The second pass shows that the presentation and the queue can be started again after their
  // thread has ended.
  for (int cycle = 0; cycle < 2; ++cycle) {
    std::thread gui([pm] { pm->Execute(); });
    // Before the queue reports that it runs, the calls below could do their work on this thread,
    // and the comparison of thread ids would fail.
    while (!PegThing::MessageQueue()->Running())
      std::this_thread::yield();
    auto *page = new Recorder;
    auto *child = new Recorder(PegRect(10, 10, 50, 50), 1);
    page->Add(child);
    pm->Add(page); // handed to the GUI thread
    host::gui::PostKey(PM_KEY, 'x');
    // Nothing locks got and threads, so they may be read only once the GUI thread has gone idle.
    ASSERT_TRUE(host::gui::WaitIdle());
    EXPECT_TRUE(page->Got(PM_SHOW));
    EXPECT_TRUE(page->Got(PM_KEY));
    // Compared before the join, because gui.get_id() no longer names the thread afterwards.
    for (std::thread::id id : page->threads)
      EXPECT_EQ(id, gui.get_id());
    // The last window going away ends the GUI thread.
    pm->DestroyThing(page);
    gui.join();
    EXPECT_FALSE(PegThing::MessageQueue()->Running());
  }
}

} // namespace
