// Buttons, check boxes, radio buttons, prompts, icons and the notebook,
// driven by pointer and key input through the kit's queue (no GUI thread:
// the test thread handles the queue).

#include <functional>

#include "tests/host/gui/gui_fixture.h"

namespace {

// A full-screen page that keeps every signal its children send.
class SignalPage : public PegWindow {
public:
  SignalPage() : PegWindow(PegRect(0, 0, 639, 479), FF_NONE) {}
  int Message(const PegMessage &m) override {
    // Signal numbers fill the half-open range from FIRST_SIGNAL up to FIRST_USER_MESSAGE, so
    // pointer, key and system messages stay out of the list. The type alone is kept, in order of
    // arrival, and the message still goes on to the base class.
    if (m.type >= FIRST_SIGNAL && m.type < FIRST_USER_MESSAGE)
      signals.push_back(m.type);
    return PegWindow::Message(m);
  }
  std::vector<WORD> signals;
};

// mReal is in screen coordinates, as pointer input is. The halves round down: a button at 100 to
// 179 by 100 to 129 gives (139, 114).
PegPoint Middle(const PegThing *t) {
  return PegPoint((t->mReal.left + t->mReal.right) / 2, (t->mReal.top + t->mReal.bottom) / 2);
}

// The wait handles the press before the caller goes on, so a test can look at the held state
// before it calls Release.
void Press(PegPoint at) {
  host::gui::PostPointer(PM_LBUTTONDOWN, at);
  host::gui::WaitIdle();
}
void Release(PegPoint at) {
  host::gui::PostPointer(PM_LBUTTONUP, at);
  host::gui::WaitIdle();
}
void Click(const PegThing *t) {
  Press(Middle(t));
  Release(Middle(t));
}
// Unlike Press and Release, both halves are queued before the one wait, so no test sees a key held
// down.
void Key(SHORT key, DWORD state = 0) {
  host::gui::PostKey(PM_KEY, key, state);
  host::gui::PostKey(PM_KEY_RELEASE, key, state);
  host::gui::WaitIdle();
}

class Controls : public GuiTest {
protected:
  // The base class comes first because its Reset destroys the top-level windows; a page added
  // before it would be gone. The presentation manager then holds the page, and the Reset in
  // TearDown destroys it, so tests must not delete it.
  void SetUp() override {
    GuiTest::SetUp();
    page = new SignalPage;
    PegThing::Presentation()->Add(page);
  }
  SignalPage *page = nullptr;
};

TEST_F(Controls, ButtonClicksAsItsInputSays) {
  struct Case {
    const char *what;
    WORD style;
    std::function<void(PegButton *)> input;
    // The clicks are written as numbers: 0x94 for id 1 here, 0xA4 for id 2 and 0xB4 for id 3 in
    // the tests below, sixteen apart per id. That pins the numbering itself, which a comparison
    // through SignalMessage would not.
    std::vector<WORD> signals;
  };
  // Clear of the button, which ends at (179, 129), but still on the page.
  const PegPoint outside(400, 400);
  const Case cases[] = {
      {"press and release on it", AF_ENABLED, [](PegButton *b) { Click(b); }, {0x94}},
      {"released elsewhere",
       AF_ENABLED,
       [&](PegButton *b) {
         Press(Middle(b));
         // The move needs no wait of its own; the one in Release covers it.
         host::gui::PostPointer(PM_POINTER_MOVE, outside);
         Release(outside);
       },
       {}},
      {"dragged out and back",
       AF_ENABLED,
       [&](PegButton *b) {
         Press(Middle(b));
         host::gui::PostPointer(PM_POINTER_MOVE, outside);
         host::gui::PostPointer(PM_POINTER_MOVE, Middle(b));
         Release(Middle(b));
       },
       {0x94}},
      {"disabled", 0, [](PegButton *b) { Click(b); }, {}},
      {"space and Enter with the focus",
       AF_ENABLED,
       [](PegButton *b) {
         // Keys go to the thing with the focus, so the button must have it before they are queued.
         PegThing::Presentation()->MoveFocusTree(b);
         Key(' ');
         Key(PK_CR);
         Key('x'); // not a button key: goes on to the page
       },
       {0x94, 0x94}},
      {"auto-repeat, a short press",
       AF_ENABLED | BF_REPEAT,
       [](PegButton *b) { Click(b); },
       {0x94}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto *button = new PegTextButton(PegRect(100, 100, 179, 129), "Go", 1, c.style);
    page->Add(button);
    // Cleared after Add, so a row counts just what its own input sends, not what earlier rows
    // left.
    page->signals.clear();
    c.input(button);
    EXPECT_EQ(page->signals, c.signals);
    // Checked for rows without a signal too: a press released elsewhere must still give back the
    // capture and leave the button raised.
    EXPECT_EQ(PegThing::Presentation()->GetCaptureCount(), 0);
    EXPECT_FALSE(button->IsPressed());
    // The next row puts its button on the same rectangle, so this one has to go first.
    page->Destroy(button);
  }
}

TEST_F(Controls, HeldRepeatButtonRepeatsUntilReleasedAndShowsItsFace) {
  auto *button = new PegButton(PegRect(100, 100, 149, 129), 2, AF_ENABLED | BF_REPEAT);
  page->Add(button);
  // The top left pixel belongs to the frame, whose colour there tells raised from pressed.
  EXPECT_EQ(PegThing::Screen()->GetPixel(100, 100), WHITE); // raised
  Press(Middle(button));
  EXPECT_TRUE(button->IsPressed());
  EXPECT_EQ(PegThing::Presentation()->GetCaptureCount(), 1);
  EXPECT_EQ(PegThing::Screen()->GetPixel(100, 100), DARKGRAY); // pressed in
  EXPECT_EQ(page->signals.size(), 1u);                         // at the press
  PegMessageQueue *queue = PegThing::MessageQueue();
  // One signal comes at the press, one when the delay ends and one after each of three periods: 1
  // + 1 + 3 = 5. Ticks are given by hand, so the count does not depend on the clock.
  int ticks = PegButton::RepeatDelay() + 3 * PegButton::RepeatPeriod();
  for (int i = 0; i < ticks; ++i)
    queue->TimerTick();
  host::gui::WaitIdle();
  // The parentheses matter: they make five copies of 0xA4, where braces would make a list of the
  // two values 5 and 0xA4.
  EXPECT_EQ(page->signals, std::vector<WORD>(5, 0xA4));
  Release(Middle(button));
  // As many ticks again as brought the repeats; a timer still running after the release would push
  // the count past five.
  for (int i = 0; i < ticks; ++i)
    queue->TimerTick();
  host::gui::WaitIdle();
  EXPECT_EQ(page->signals.size(), 5u);
  EXPECT_EQ(PegThing::Screen()->GetPixel(100, 100), WHITE);
}

TEST_F(Controls, CheckBoxesToggleAndRadioButtonsExcludeEachOtherPerParent) {
  auto *check = new PegCheckBox(PegRect(10, 10, 109, 29), "Modem", 3);
  page->Add(check);
  Click(check);
  EXPECT_TRUE(check->IsSelected());
  Click(check);
  EXPECT_FALSE(check->IsSelected());
  // Each click sends two signals, the new state first and then the click itself.
  EXPECT_EQ(page->signals, (std::vector<WORD>{SignalMessage(3, PSF_CHECK_ON), 0xB4,
                                              SignalMessage(3, PSF_CHECK_OFF), 0xB4}));

  // Two sets: one in a group, one directly on the page.
  auto *group = new PegGroup(PegRect(200, 10, 399, 109), "Port");
  auto *g1 = new PegRadioButton(PegRect(210, 30, 299, 49), "COM1", 4);
  auto *g2 = new PegRadioButton(PegRect(210, 60, 299, 79), "COM2", 5);
  // The parent decides the set: these two exclude each other within the group, while p1 and p2
  // below have the page as parent.
  group->Add(g1);
  group->Add(g2);
  page->Add(group);
  auto *p1 = new PegRadioButton(PegRect(10, 60, 99, 79), "Serial", 6);
  auto *p2 = new PegRadioButton(PegRect(10, 90, 99, 109), "Ethernet", 7);
  page->Add(p1);
  page->Add(p2);
  p1->SetSelected(true);
  g1->SetSelected(true);
  g2->SetSelected(true); // from code: no signals, still exclusive
  EXPECT_FALSE(g1->IsSelected());

  page->signals.clear();
  Click(p2);
  // The button that loses the dot reports first, then the one that gains it, then the click.
  EXPECT_EQ(page->signals,
            (std::vector<WORD>{SignalMessage(6, PSF_DOT_OFF), SignalMessage(7, PSF_DOT_ON),
                               SignalMessage(7, PSF_CLICKED)}));
  EXPECT_FALSE(p1->IsSelected());
  EXPECT_TRUE(g2->IsSelected()); // the other set is untouched
  Click(g1);
  EXPECT_TRUE(g1->IsSelected());
  EXPECT_FALSE(g2->IsSelected());
  EXPECT_TRUE(p2->IsSelected());
  // The group's signals go to the group, not the page.
  EXPECT_EQ(page->signals.size(), 3u);
  page->signals.clear();
  Click(p2); // already selected: only the click
  EXPECT_EQ(page->signals, std::vector<WORD>{SignalMessage(7, PSF_CLICKED)});
}

TEST_F(Controls, PromptsDrawTheirTextAndSignalOnlyWhenEnabled) {
  auto *label = new PegPrompt(10, 10, "Label", 8, FF_NONE | TJ_LEFT);
  auto *field = new PegPrompt(10, 40, 120, "", 9, AF_ENABLED | TT_COPY | FF_THIN);
  page->Add(label);
  page->Add(field);
  // No height is passed for either prompt; it follows from the font, with 4 pixels added to the
  // text height.
  EXPECT_EQ(label->mReal.Height(), PegThing::Screen()->TextHeight("") + 4);
  EXPECT_EQ(field->mReal.Width(), 120);
  char text[] = "192.168.1.2";
  field->DataSet(text);
  text[0] = 'X'; // TT_COPY: the field keeps its own copy
  EXPECT_STREQ(field->DataGet(), "192.168.1.2");
  // The label was made without AF_ENABLED, so its click must leave no signal; the one expected
  // belongs to the field, id 9.
  Click(label);
  Click(field);
  EXPECT_EQ(page->signals, std::vector<WORD>{SignalMessage(9, PSF_CLICKED)});
  // Some ink of the label's text lies inside it.
  auto rows =
      Grab(label->mReal.left, label->mReal.top, label->mReal.Width(), label->mReal.Height());
  // Grab writes black as 'K'. The label has no frame, so black inside it comes from the text; a
  // thin frame is black itself and would spoil the check.
  bool ink = false;
  for (const std::string &row : rows)
    ink |= row.find('K') != std::string::npos;
  EXPECT_TRUE(ink);
}

TEST_F(Controls, NotebookShowsThePageOfTheSelectedTab) {
  auto *book = new PegNotebook(PegRect(20, 20, 419, 299), FF_RAISED | NS_TOPTABS, 3);
  book->SetId(3);
  // The mask has one bit per signal number; with this bit alone set, the page hears of page
  // changes.
  book->SetSignals(1u << PSF_PAGE_SELECT);
  const char *names[] = {"TCP/PPP (1)", "SMS (2)", "Misc (3)"};
  PegWindow *pages[3];
  for (int i = 0; i < 3; ++i) {
    book->SetTabString(i, names[i]);
    pages[i] = new PegWindow(book->mClient.Inset(4), FF_NONE);
    book->SetPageClient(i, pages[i]);
  }
  // Called once the labels are set, before the check that the client area starts below a row of
  // text.
  book->ResetTabPositions();
  EXPECT_GT(book->mClient.top, book->mReal.top + PegThing::Screen()->TextHeight(""));
  page->Add(book);
  EXPECT_EQ(book->GetCurrentTab(), 0);
  EXPECT_TRUE(pages[0]->IsVisible());
  EXPECT_FALSE(pages[1]->IsVisible());

  // No release follows here or below: a tab is selected at the press.
  Press(Middle(book)); // on the page area: no tab
  EXPECT_EQ(book->GetCurrentTab(), 0);
  PegRect tab = book->TabRect(2);
  Press(PegPoint(tab.left + 3, tab.top + 3));
  EXPECT_EQ(book->GetCurrentTab(), 2);
  EXPECT_TRUE(pages[2]->IsVisible());
  EXPECT_FALSE(pages[0]->IsVisible());
  // A hidden page is taken out of the tree, not just covered, yet the notebook still holds it.
  EXPECT_EQ(pages[0]->Parent(), nullptr);
  EXPECT_EQ(page->signals, std::vector<WORD>{SignalMessage(3, PSF_PAGE_SELECT)});
  book->SelectTab(1);
  book->SelectTab(7); // out of range: nothing
  EXPECT_EQ(book->GetCurrentTab(), 1);
  EXPECT_EQ(book->PageClient(1), pages[1]);
  // Moving the notebook moves every page, shown or not.
  PegRect moved = book->mReal;
  moved.Shift(10, 5);
  book->Resize(moved);
  // Pages 0 and 2 are hidden and have no parent, so the notebook has to move them itself. The 4 is
  // the inset they were made with.
  EXPECT_EQ(pages[0]->mReal.left, book->mClient.left + 4);
  EXPECT_EQ(pages[2]->mReal.top, book->mClient.top + 4);
  // Destroying the page deletes the hidden pages too (the sanitizer watches).
}

TEST_F(Controls, IconShowsItsBitmapAndSwitches) {
  UCHAR red[4] = {RED, RED, RED, RED}, green[4] = {GREEN, GREEN, GREEN, GREEN};
  PegBitmap on{0, 8, 2, 2, TRANSPARENCY, green}, off{0, 8, 2, 2, TRANSPARENCY, red};
  auto *icon = new PegIcon(50, 60, &off);
  page->Add(icon);
  // The icon is given a position and takes its size from the bitmap. Corners are inclusive, so 2
  // by 2 pixels at (50, 60) end at (51, 61).
  EXPECT_EQ(icon->mReal, PegRect(50, 60, 51, 61));
  EXPECT_EQ(Grab(50, 60, 2, 2), (std::vector<std::string>{"RR", "RR"}));
  icon->SetIcon(&on);
  // Drawing reaches the invalid area alone, so the icon is marked before Draw for the new bitmap
  // to show.
  icon->Invalidate();
  icon->Draw();
  EXPECT_EQ(Grab(50, 60, 2, 2), (std::vector<std::string>{"GG", "GG"}));
}

} // namespace
