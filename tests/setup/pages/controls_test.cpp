// The System Manager's controls and placement on the headless kit.
#include <gtest/gtest.h>

#include "setup/launcher/boot.h"
#include "setup/pages/activate_object.h"
#include "setup/pages/keypad.h"
#include "setup/pages/placement.h"
#include "setup/pages/sys_check_bitmap.h"
#include "setup/pages/sys_page_button.h"
#include "setup/pages/sys_page_choices.h"
#include "setup/pages/sys_page_edit.h"
#include "tests/host/gui/gui_fixture.h"
#include "tests/setup/pages/live_fixture.h"

namespace {

// Checks how the System Manager's controls size, place, label and activate themselves, with
// expected rectangles worked out from inclusive corners and the font's own measurements. The tests
// on the first fixture work without a running GUI thread and take messages off the queue
// themselves, so they clear it before the step they measure. The edit field test runs against a
// live GUI thread instead and drives the on-screen keyboard by clicks and keys. Two pieces of
// shared state tie the code together: pointerType, which decides whether key hints are shown, and
// the object pointer in each BtnInfo row, which a control's constructor fills in and
// ActivateObject later reads.
class Controls : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Zero stands for no pointing device, the setting in which the hints appear. It is a global,
    // so it is set here and again in TearDown to keep a test's choice from reaching the next one.
    pointerType = 0;
  }
  void TearDown() override {
    pointerType = 0;
    GuiTest::TearDown();
  }
  static int TextWidth(const char *text) { return PegThing::Screen()->TextWidth(text, &SysFont); }
};

TEST_F(Controls, AlignAndAttachPlaceByTheirFormulas) {
  // Both corners belong to a PegRect, so 100 to 199 is 100 pixels wide. The expected values below
  // depend on this: a 20-wide object set flush right inside ref spans 180 to 199.
  const PegRect ref(100, 50, 199, 149); // 100 x 100
  // Align places the object inside ref and Attach outside it. With flag 0x02, Align and dx -1 end
  // at 199 - 1 = 198, while Attach and dx 2 start at 199 + 1 + 2 = 202. Both bits of an axis
  // centre it for Align, 100 + (100 - 20) / 2 = 140, and the offset is ignored; for Attach they
  // leave the object where it was.
  struct Case {
    bool attach;
    WORD flags;
    int dx, dy;
    PegRect expected; // from a 20 x 10 object at (0, 0)
  } cases[] = {
      {false, 0x01, 3, 0, {103, 0, 122, 9}},       {false, 0x02, -1, 0, {179, 0, 198, 9}},
      {false, 0x03, 99, 0, {140, 0, 159, 9}},      {false, 0x10, 0, 4, {0, 54, 19, 63}},
      {false, 0x20, 0, -2, {0, 138, 19, 147}},     {false, 0x33, 0, 0, {140, 95, 159, 104}},
      {false, 0x22, -1, -1, {179, 139, 198, 148}}, {true, 0x01, 2, 0, {78, 0, 97, 9}},
      {true, 0x02, 2, 0, {202, 0, 221, 9}},        {true, 0x10, 0, 0, {0, 40, 19, 49}},
      {true, 0x20, 0, 5, {0, 155, 19, 164}},       {true, 0x33, 7, 7, {0, 0, 19, 9}},
  };
  for (const Case &c : cases) {
    // A new object at the origin for each case, so an axis whose flags are clear must still read 0
    // afterwards.
    PegThing thing(PegRect(0, 0, 19, 9));
    if (c.attach)
      Attach(&thing, c.flags, ref, static_cast<WORD>(c.dx), static_cast<WORD>(c.dy));
    else
      Align(&thing, c.flags, ref, c.dx, c.dy);
    EXPECT_EQ(thing.mReal, c.expected) << (c.attach ? "Attach " : "Align ") << c.flags;
  }
  PegThing thing(PegRect(0, 0, 19, 9));
  // The point form centres on the point, 50 - 20 / 2 = 40, or with 0x22 makes it the last column
  // and row, 50 - 19 = 31. The second call starts from the moved object, which shows that the
  // result depends on its size and not on its old place.
  Align(&thing, 0x33, 50, 60);
  EXPECT_EQ(thing.mReal, PegRect(40, 55, 59, 64));
  Align(&thing, 0x22, 50, 60);
  EXPECT_EQ(thing.mReal, PegRect(31, 51, 50, 60));
}

TEST_F(Controls, ButtonSizeFollowsHintsUnlessGiven) {
  BtnInfo row{7, "Settings", "F4", 0x28D, 0, nullptr};
  const int W = TextWidth("W"), label = TextWidth("Settings"), hint = TextWidth("[F4]");
  const int fh = PegThing::Screen()->TextHeight("Settings", &SysFont);
  // Side by side, the label and hint widths add up with one W between them; stacked, the wider one
  // counts. Four more W are the margin in both. With a pointer the hint takes no room, so the
  // label alone decides the width. The height is three text lines in each case.
  struct Case {
    int pointer;
    WORD style;
    int width;
  } cases[] = {
      {0, kHintFirst, label + hint + W + 4 * W},
      {0, kLabelFirst, label + hint + W + 4 * W},
      {0, kLabelAbove, std::max(label, hint) + 4 * W},
      {0, kHintAbove, std::max(label, hint) + 4 * W},
      {4, kLabelFirst, label + 4 * W},
      {1, kLabelAbove, label + 4 * W},
  };
  for (const Case &c : cases) {
    pointerType = c.pointer;
    SysPageButton button(row, &SysFont, c.style, 0, 0);
    EXPECT_EQ(button.mReal, PegRect(0, 0, c.width - 1, 3 * fh - 1)) << c.pointer << "/" << c.style;
    // The constructor stores the new control in its row, replacing the one from the round before.
    EXPECT_EQ(row.object, &button);
    // The hint text is made even when a pointer is present and the width leaves it out.
    EXPECT_STREQ(button.Hint(), "[F4]");
  }
  // A given width and height win over the text: 33 by 17 ends at 32 and 16.
  SysPageButton fixed(row, &SysFont, kLabelAbove, 33, 17);
  EXPECT_EQ(fixed.mReal, PegRect(0, 0, 32, 16));

  // A row may have a null label; the button then reports an empty string rather than null.
  BtnInfo unlabelled{11, nullptr, "F5", 0x28E, 0, nullptr};
  SysScrollButton scroll(unlabelled, &SysFont, true, 0, 0);
  EXPECT_STREQ(scroll.Label(), "");
  EXPECT_TRUE(scroll.Style() & BF_REPEAT);

  // The hint keeps 19 characters counting the opening bracket, so a long key name loses its tail
  // and the closing bracket too.
  BtnInfo longKey{1, "x", "AVeryLongKeyNameThatDoesNotFit", 1, 0, nullptr};
  SysPageButton cut(longKey, &SysFont, kLabelFirst, 0, 0);
  EXPECT_STREQ(cut.Hint(), "[AVeryLongKeyNameTh");
}

TEST_F(Controls, ChoicesAndEditLabelsShowHintsOnlyWithoutPointer) {
  BtnInfo row{5, "Enable FTP", "SH+F5", 0x28E, 1, nullptr};
  for (int pointer : {0, 4}) {
    pointerType = pointer;
    const char *expected = pointer ? "Enable FTP" : "Enable FTP [SH+F5]";
    SysPageCheck check(row, &SysFont, PegRect(0, 0, 150, 20));
    EXPECT_STREQ(check.DataGet(), expected);
    SysPageRadio radio(row, &SysFont, PegRect(0, 0, 150, 20));
    EXPECT_STREQ(radio.DataGet(), expected);
    EXPECT_EQ(row.object, &radio);
    // The edit field holds its label as a thing of its own, so the text is looked up in the tree
    // below it. The label still comes before the hint although kHintFirst is passed.
    SysPageEdit edit(row, &SysFont, 60, kHintFirst);
    EXPECT_NE(host::gui::FindByText(expected, &edit), nullptr);
  }
}

TEST_F(Controls, ActivateObjectSkipsHiddenRowsAndTellsShiftApart) {
  auto *window = new PegWindow(PegRect(0, 0, 300, 200));
  BtnInfo rows[] = {
      {1, "a", "F5", 0x28E, 0, nullptr},
      {2, "b", "F5", 0x28E, 0, nullptr},
      {3, "c", "SH+F5", 0x28E, 1, nullptr},
      {4, "d", "F6", 0x28F, 0, nullptr},
  };
  // Rows 0 and 1 share key 0x28E. As this button is in no window, the search has to pass over it
  // and go on to row 1 instead of stopping at the first match.
  PegThing *hidden = new SysPageButton(rows[0], &SysFont, kLabelAbove, 40, 20); // never added
  for (int i = 1; i < 3; ++i) {
    auto *button = new SysPageButton(rows[i], &SysFont, kLabelAbove, 40, 20);
    button->Resize(PegRect(10 + 50 * i, 10, 49 + 50 * i, 29));
    window->Add(button);
  }
  PegThing::Presentation()->Add(window);
  // Drops whatever adding the window queued, so that the next message popped can only come from
  // ActivateObject.
  PegThing::MessageQueue()->Clear();

  struct Case {
    WORD key;
    bool shift;
    bool accepted;
    PegThing *target;
  } cases[] = {
      {0x28E, false, true, rows[1].object},
      {0x28E, true, true, rows[2].object},
      {0x28F, false, false, nullptr}, // no control yet
      {0x290, false, false, nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ActivateObject(rows, 4, c.key, c.shift, true), c.accepted) << c.key << c.shift;
    PegMessage message;
    // Passing false makes Pop return at once on an empty queue, which is how a refused key is told
    // from an accepted one.
    const bool queued = PegThing::MessageQueue()->Pop(&message, false);
    EXPECT_EQ(queued, c.accepted);
    if (queued) {
      EXPECT_EQ(message.type, PM_LBUTTONDOWN);
      EXPECT_EQ(message.target, c.target);
      // One pixel inside the client area's corner, so the press falls within the control.
      EXPECT_EQ(message.point, PegPoint(c.target->mClient.left + 1, c.target->mClient.top + 1));
    }
  }
  EXPECT_FALSE(ActivateObject(nullptr, true));
  // It was never added to a window, so the test still owns it.
  delete hidden;
}

// The edit fields on a running GUI thread, edited on the on-screen keyboard
// by clicks and keys.
class EditFields : public LiveTest {
protected:
  static void Screenshot(const char *name) {
    EXPECT_TRUE(PegThing::Screen()->DumpPng(name, false)) << name;
  }
};

TEST_F(EditFields, FieldOpensKeyboardAndTakesOnlyConfirmedText) {
  auto *window = new PegWindow(PegRect(0, 0, 300, 200));
  BtnInfo rows[] = {{20, "Name", "F2", 0x28B, 0, nullptr},
                    {21, "Password", "F3", 0x28C, 0, nullptr}};
  auto *edit = new SysPageEdit(rows[0], &SysFont, 80, kLabelFirst);
  auto *password = new SysPagePassword(rows[1], &SysFont, 80, kHintAbove);
  // Moved down to y 100 to keep clear of the first field, with its size unchanged: Width() - 1 and
  // Height() - 1 because the corners are inclusive.
  password->Resize(
      PegRect(10, 100, 10 + password->mReal.Width() - 1, 100 + password->mReal.Height() - 1));
  window->Add(edit);
  window->Add(password);
  PegThing::Presentation()->Add(window);
  Idle();
  EXPECT_EQ(rows[0].object->Id(), 20);
  EXPECT_EQ(edit->GetEditXOff(), 0) << "label first: the field sits left of the label";
  EXPECT_EQ(password->DataGet(), nullptr);

  // Opens the keyboard as a key of the page's table does.
  auto open = [&](WORD key) {
    // Press and release together make one click on the field; the last argument chooses which of
    // the two is sent.
    ActivateObject(rows, 2, key, false, true);
    ActivateObject(rows, 2, key, false, false);
    return WaitModal();
  };
  // The row points at the visible prompt inside the control, which holds the asterisks, whereas
  // password->DataGet() gives the real text.
  const PegPrompt *passwordField = static_cast<PegPrompt *>(rows[1].object);

  PegThing *keyboard = open(0x28B);
  ASSERT_NE(dynamic_cast<KeyboardWin *>(keyboard), nullptr);
  EXPECT_EQ(KeyboardLine(keyboard), "_");
  Type("xyz");
  Click(KeyOf(keyboard, "Cancel"));
  EXPECT_STREQ(edit->DataGet(), "") << "cancelled";
  EXPECT_EQ(host::gui::FindByClass("KeyboardWin"), nullptr);

  keyboard = open(0x28B);
  Type("panel-");
  Click(KeyOf(keyboard, "7"));
  EXPECT_EQ(KeyboardLine(keyboard), "panel-7_");
  Screenshot("keyboard_over_edit_field.png");
  Press(28); // Enter
  EXPECT_STREQ(edit->DataGet(), "panel-7");
  EXPECT_EQ(host::gui::FindByClass("KeyboardWin"), nullptr) << host::gui::DumpTree();

  // A touch on the field opens it too.
  Click(rows[1].object);
  keyboard = WaitModal();
  ASSERT_NE(keyboard, nullptr);
  EXPECT_EQ(KeyboardLine(keyboard), "_") << "the keyboard starts empty before any DataSet";
  Type("s3cre");
  Click(KeyOf(keyboard, "t"));
  EXPECT_EQ(KeyboardLine(keyboard), "******_");
  Screenshot("keyboard_over_password_field.png");
  Click(KeyOf(keyboard, "OK"));
  EXPECT_STREQ(password->DataGet(), "s3cret");
  EXPECT_STREQ(passwordField->DataGet(), "******");

  keyboard = open(0x28C);
  EXPECT_EQ(KeyboardLine(keyboard), "******_");
  // In password mode the keyboard writes each key into its buffer before OK, so this edit shows
  // that Cancel still leaves the field's own text as it was.
  Press(14); // Backspace
  Type("x");
  Click(KeyOf(keyboard, "Cancel"));
  EXPECT_STREQ(password->DataGet(), "s3cret") << "cancelled: unchanged";
  EXPECT_STREQ(passwordField->DataGet(), "******");

  keyboard = open(0x28B);
  EXPECT_EQ(KeyboardLine(keyboard), "panel-7_");
  // Clear followed by OK confirms an empty text, which replaces the old one, unlike Cancel.
  Click(KeyOf(keyboard, "Clear"));
  Click(KeyOf(keyboard, "OK"));
  EXPECT_STREQ(edit->DataGet(), "");
}

TEST_F(Controls, CheckBitmapRedrawsOnChangeOnly) {
  PegBitmap on{}, off{};
  auto *icon = new SysCheckBitmap(PegRect(10, 10, 41, 41), &on, &off, 0);
  PegThing::Presentation()->Add(icon);
  PegThing::MessageQueue()->Clear();
  // The icon starts unchecked, so the first step changes nothing and must queue nothing. Only the
  // two steps that flip the state, the second and the fourth, ask for a redraw.
  struct Step {
    bool set;
    bool redraw;
  } steps[] = {{false, false}, {true, true}, {true, false}, {false, true}};
  for (const Step &s : steps) {
    icon->Check(s.set);
    EXPECT_EQ(icon->IsChecked(), s.set);
    PegMessage message;
    const bool queued = PegThing::MessageQueue()->Pop(&message, false);
    EXPECT_EQ(queued, s.redraw) << s.set;
    if (queued) {
      EXPECT_EQ(message.type, PM_DRAW);
      EXPECT_EQ(message.target, icon);
    }
  }
}

} // namespace
