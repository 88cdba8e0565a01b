// The on-screen keyboard: its layout by the screen's width, editing a text
// or a password by clicks and by keys of the kernel's keyboard chain, and
// sending keys to a target window.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "setup/pages/keypad.h"
#include "tests/setup/pages/live_fixture.h"

namespace {

// The captions of the one-character keys in the order they were made.
std::string Captions(const PegThing *keyboard) {
  // Keys with longer captions such as BS or Shift are left out by the length test, and the edit
  // line by the cast. The space bar's caption is one space, so it counts.
  std::string out;
  for (const PegThing *t = keyboard->Last(); t; t = t->Previous())
    if (dynamic_cast<const KeypadButton *>(t) && std::strlen(host::gui::TextOf(t)) == 1)
      out += host::gui::TextOf(t);
  return out;
}

// The keys' legends from the key table, rows 1 to 4 and the space bar.
const std::string kPlain = "1234567890-=qwertyuiop[]asdfghjkl;'zxcvbnm,.\\ ";
// Position by position the shifted form of kPlain, 46 characters each. The backslash key becomes
// '?', and neither set has a slash.
const std::string kShifted = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>? ";

// The layout on this screen by the formulas: before it is moved down the
// keyboard covers the screen inside a 2-pixel raised frame; afterwards it
// stands on the screen's bottom less 2 pixels.
void CheckLayout(bool targetMode) {
  // Builds a keyboard without running it and compares each key's place with the formulas. A target
  // makes it send keys to a window and brings the Dn and Up keys; without one it edits the text
  // and shows an edit line.
  const int xres = PegThing::Screen()->GetXRes(), yres = PegThing::Screen()->GetYRes();
  PegThing target;
  char text[100] = "abc";
  std::unique_ptr<KeyboardWin> keyboard(targetMode
                                            ? new KeyboardWin(&target, nullptr, 0, nullptr, false)
                                            : new KeyboardWin(nullptr, text, 100, &SysFont, false));
  const int cl = 2, ct = 2, cr = xres - 3;
  // Key width from the room inside the frame, rounded down: at 640 pixels (637 - 2 - 38) / 12 =
  // 49, at 800 pixels (797 - 2 - 38) / 12 = 63.
  const int w = (cr - cl - 38) / 12;
  if (xres == 640) {
    EXPECT_EQ(w, 49);
  }
  const PegThing *prompt = host::gui::FindById(kKeyboardLineId, keyboard.get());
  int rowTop = ct + 3; // before the move
  int dy = 0;
  // Reads dy by reference, so rectangles made after dy is worked out below include the move to the
  // bottom.
  auto at = [&](int x, int y, int width, int height) {
    return PegRect(x, y + dy, x + width - 1, y + dy + height - 1);
  };
  if (!targetMode) {
    ASSERT_NE(prompt, nullptr);
    // The edit line pushes the keys down by its height, with 3 pixels kept between it and the
    // first row.
    rowTop = ct + 3 + prompt->mReal.Height() - 1 + 3;
  } else {
    EXPECT_EQ(prompt, nullptr);
  }
  // Bottom pixel of the fifth row before the move. For 49-pixel keys in target mode that is 5 + 4
  // * 52 + 48 = 261.
  const int lastBottom = rowTop + 4 * (w + 3) + w - 1;
  // Brings the keyboard's bottom edge, 3 pixels of gap and 2 of frame below the last row, to yres
  // - 2. With 261 from above and a screen 480 high, dy is 478 - 266 = 212.
  dy = (yres - 2) - (lastBottom + 3 + 2);
  EXPECT_EQ(keyboard->mReal, PegRect(0, dy, xres - 1, yres - 2));
  EXPECT_EQ(keyboard->GetColor(PCI_NORMAL), DARKGRAY);
  if (!targetMode) {
    // The edit line is set in by one key width on both sides: 637 - 2 - 98 + 1 = 538 pixels at
    // 640.
    EXPECT_EQ(prompt->mReal.left, cl + w);
    EXPECT_EQ(prompt->mReal.top, ct + 3 + dy);
    EXPECT_EQ(prompt->mReal.Width(), cr - cl - 2 * w + 1);
    EXPECT_EQ(prompt->Style(), 0x2048);
    EXPECT_EQ(prompt->GetStatus() & 0x0446, 0);
    EXPECT_EQ(KeyboardLine(keyboard.get()), "abc_");
  }

  const std::string rows[4] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'", "zxcvbnm,.\\"};
  // The third row is set in by half a key and the fourth by a whole key and its gap. The place
  // left free at the start of the fourth row is where Up goes in target mode.
  const int rowLeft[4] = {cl + 3, cl + 3, cl + 3 + w / 2, cl + w + 6};
  for (int row = 0; row < 4; ++row)
    for (std::size_t i = 0; i < rows[row].size(); ++i) {
      const KeypadButton *key = KeyOf(keyboard.get(), rows[row].substr(i, 1));
      ASSERT_NE(key, nullptr) << rows[row][i];
      EXPECT_EQ(key->mReal,
                at(rowLeft[row] + static_cast<int>(i) * (w + 3), rowTop + row * (w + 3), w, w))
          << rows[row][i];
      // Character keys share one id, the space bar included, so a key has to be found by its
      // caption.
      EXPECT_EQ(key->Id(), 3);
      EXPECT_EQ(key->Style(), 0xA008);
    }
  // The last row has six keys of double width. At 640 pixels they start 101 pixels apart, from 5
  // to 510.
  struct Bottom {
    const char *caption;
    WORD id, style;
  } const bottom[] = {{"Shift", 2, 0xA008},
                      {"BS", 4, 0xA00A},
                      {"Clear", 1, 0xA008},
                      {" ", 3, 0xA008},
                      {targetMode ? "Close" : "Cancel", 1003, 0xA008},
                      {targetMode ? "Enter" : "OK", 1002, 0xA008}};
  for (int i = 0; i < 6; ++i) {
    const KeypadButton *key = KeyOf(keyboard.get(), bottom[i].caption);
    ASSERT_NE(key, nullptr) << bottom[i].caption;
    EXPECT_EQ(key->mReal, at(cl + 3 + i * (2 * w + 3), rowTop + 4 * (w + 3), 2 * w, w))
        << bottom[i].caption;
    EXPECT_EQ(key->Id(), bottom[i].id);
    EXPECT_EQ(key->Style(), bottom[i].style);
    // Just the confirming key carries the default flag.
    EXPECT_EQ(key->StatusIs(PSF_DEFAULT), bottom[i].id == 1002);
  }
  EXPECT_EQ(KeyOf(keyboard.get(), targetMode ? "Cancel" : "Close"), nullptr);
  const KeypadButton *down = KeyOf(keyboard.get(), "Dn"), *up = KeyOf(keyboard.get(), "Up");
  if (targetMode) {
    ASSERT_NE(down, nullptr);
    ASSERT_NE(up, nullptr);
    // Dn follows the ten keys of the fourth row. At 640 pixels it starts at 57 + 10 * 52 = 577, in
    // line with the twelfth key of the first row, 5 + 11 * 52.
    EXPECT_EQ(down->mReal, at(cl + w + 6 + 10 * (w + 3), rowTop + 3 * (w + 3), w, w));
    EXPECT_EQ(up->mReal, at(cl + 3, rowTop + 3 * (w + 3), w, w));
    EXPECT_EQ(down->Id(), 6);
    EXPECT_EQ(up->Id(), 7);
    EXPECT_EQ(down->Style(), 0xA00A);
    EXPECT_EQ(up->Style(), 0xA00A);
  } else {
    EXPECT_EQ(down, nullptr);
    EXPECT_EQ(up, nullptr);
  }
  EXPECT_EQ(Captions(keyboard.get()), kPlain);
}

class KeypadLayout : public PageTest {};

TEST_F(KeypadLayout, KeysByTheScreenWidthAtTheBottom) {
  // The worked width of 49 is tested only on a 640-pixel screen, so another width must stop the
  // test here.
  ASSERT_EQ(PegThing::Screen()->GetXRes(), 640);
  CheckLayout(false);
  CheckLayout(true);
}

class KeypadLayout800 : public PageTest {
protected:
  const char *MachineExtra() const override { return "[Display]\nWidth=800\nHeight=600\n"; }
};

// Each test runs in a process of its own, so the screen is made here first.
TEST_F(KeypadLayout800, KeysByTheScreenWidthAtTheBottom) {
  // The screen is made once in a process. If an earlier test made it at another width, the
  // configured 800 has no effect and the layout would be checked at the wrong size.
  if (PegThing::Screen()->GetXRes() != 800)
    GTEST_SKIP() << "the screen was made before this test";
  CheckLayout(false);
  CheckLayout(true);
}

// Edit mode, run modally on the GUI thread.
class KeypadEdit : public LiveTest {
protected:
  // Delete and the arrows are keys of the extended block.
  static void Delete() { PressExtended(0x53, 0x2E); }
  // Enter, like Backspace below, goes in as a scan code through the keyboard chain, not as a click
  // on the keyboard's own key.
  static void Enter() { Press(28); }
  static void Backspace() { Press(14); }
};

TEST_F(KeypadEdit, TypingByClicksAndByKeys) {
  char buffer[100] = "ab";
  auto *keyboard = new KeyboardWin(nullptr, buffer, 100, &SysFont, false);
  // The keyboard runs modally on the GUI thread while the test thread goes on clicking and typing;
  // Result gives the button id it ended with.
  Modal run(keyboard);
  EXPECT_EQ(KeyboardLine(keyboard), "ab_");
  Click(KeyOf(keyboard, "c"));
  Type("D1 x");
  EXPECT_EQ(KeyboardLine(keyboard), "abcD1 x_");
  // Backspace and Delete both take the last character, as the line has no movable cursor: "abcD1
  // x" becomes "abcD1 " and then "abcD1".
  Backspace();
  Delete();
  Type("/");
  Press(41); // the backquote
  Press(59); // F1
  EXPECT_EQ(KeyboardLine(keyboard), "abcD1_") << "keys without a key of their own add nothing";
  // One click on Shift holds for the keys after it, so '!' and '?' both come from the shifted
  // captions. BS then removes the '?' and the space bar adds a space.
  Click(KeyOf(keyboard, "Shift"));
  Click(KeyOf(keyboard, "!"));
  Click(KeyOf(keyboard, "?"));
  Click(KeyOf(keyboard, "BS"));
  Click(KeyOf(keyboard, " "));
  EXPECT_EQ(KeyboardLine(keyboard), "abcD1! _");
  EXPECT_STREQ(buffer, "ab") << "the buffer changes only on OK";
  Click(KeyOf(keyboard, "OK"));
  EXPECT_EQ(run.Result(), IDB_OK);
  EXPECT_STREQ(buffer, "abcD1! ");
  EXPECT_EQ(host::gui::FindByClass("KeyboardWin"), nullptr);
}

TEST_F(KeypadEdit, EndingsAndTheLongestText) {
  const std::string longest(99, 'x');
  // One way of ending the keyboard: the text it starts with, the actions, and the result and
  // buffer they must leave.
  struct Case {
    const char *what;
    std::string start;
    std::function<void(KeyboardWin *)> act;
    int result;
    std::string buffer;
  } const cases[] = {
      {"99 characters take nothing more", longest,
       [&](KeyboardWin *k) {
         // The 99 characters and the cursor mark. The buffer's hundredth byte is for the
         // terminating null, so neither a click nor a key may add more.
         EXPECT_EQ(KeyboardLine(k).size(), 100u);
         Click(KeyOf(k, "a"));
         Type("b ");
         EXPECT_EQ(KeyboardLine(k), longest + "_");
         Click(KeyOf(k, "OK"));
       },
       IDB_OK, longest},
      {"Cancel", "keep",
       [](KeyboardWin *k) {
         Type("zz");
         Click(KeyOf(k, "Cancel"));
       },
       IDB_CANCEL, "keep"},
      {"Esc", "keep",
       [](KeyboardWin *) {
         Type("zz");
         // Scan code 1 is Esc, which ends the keyboard as Cancel does.
         Press(1);
       },
       IDB_CANCEL, "keep"},
      {"Clear, then OK", "gone",
       [](KeyboardWin *k) {
         Click(KeyOf(k, "Clear"));
         EXPECT_EQ(KeyboardLine(k), "_");
         Click(KeyOf(k, "OK"));
       },
       IDB_OK, ""},
      {"Enter confirms", "typed", [](KeyboardWin *) { Enter(); }, IDB_OK, "typed"},
      {"space and Enter typed while a key has the focus", "q",
       [](KeyboardWin *k) {
         // The click adds the w and also leaves that key with the focus. A typed space or Enter
         // must not press the focused button again, which would give "qww" instead of "qw ".
         Click(KeyOf(k, "w"));
         EXPECT_EQ(KeypadButton::current, KeyOf(k, "w"));
         Type(" ");
         Enter();
       },
       IDB_OK, "qw "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[100];
    std::snprintf(buffer, sizeof buffer, "%s", c.start.c_str());
    auto *keyboard = new KeyboardWin(nullptr, buffer, 100, &SysFont, false);
    Modal run(keyboard);
    c.act(keyboard);
    EXPECT_EQ(run.Result(), c.result);
    EXPECT_EQ(buffer, c.buffer);
  }
}

TEST_F(KeypadEdit, PasswordsAndSmallBuffers) {
  {
    char buffer[100] = "";
    auto *keyboard = new KeyboardWin(nullptr, buffer, 100, &SysFont, true);
    Modal run(keyboard);
    Type("pw");
    // The opposite of text mode, where the buffer keeps its old content until OK.
    EXPECT_STREQ(buffer, "pw") << "a password follows every key";
    EXPECT_EQ(KeyboardLine(keyboard), "**_");
    Click(KeyOf(keyboard, "BS"));
    EXPECT_STREQ(buffer, "p");
    EXPECT_EQ(KeyboardLine(keyboard), "*_");
    Click(KeyOf(keyboard, "Cancel"));
    EXPECT_EQ(run.Result(), IDB_CANCEL);
  }
  {
    char buffer[100] = "old";
    auto *keyboard = new KeyboardWin(nullptr, buffer, 100, &SysFont, true);
    Modal run(keyboard);
    EXPECT_EQ(KeyboardLine(keyboard), "***_");
    Click(KeyOf(keyboard, "Clear"));
    // Clear, too, reaches a password's buffer at once, before anything is confirmed.
    EXPECT_STREQ(buffer, "");
    Type("n");
    Enter();
    EXPECT_EQ(run.Result(), IDB_OK);
    EXPECT_STREQ(buffer, "n");
  }
  // Buffers of exactly maxLen bytes on the heap: never written beyond.
  for (bool password : {true, false}) {
    SCOPED_TRACE(password ? "password" : "text");
    // Four bytes hold three characters and the null. On the heap, with exactly the size passed as
    // maxLen, a memory checker can catch a write past the end.
    std::unique_ptr<char[]> buffer(new char[4]());
    auto *keyboard = new KeyboardWin(nullptr, buffer.get(), 4, &SysFont, password);
    Modal run(keyboard);
    Type("abcdef");
    // A password stops at three characters while typing. The text line takes all six and is cut to
    // "abc" when OK copies it into the buffer.
    EXPECT_EQ(KeyboardLine(keyboard), password ? "***_" : "abcdef_");
    Click(KeyOf(keyboard, "OK"));
    EXPECT_EQ(run.Result(), IDB_OK);
    EXPECT_STREQ(buffer.get(), "abc");
  }
  // Nothing to confirm into: cancelled, nothing written.
  {
    // Each key that would change a password's buffer is tried with a null one. OK then reports
    // IDB_CANCEL, so a caller does not take the text as confirmed.
    auto *keyboard = new KeyboardWin(nullptr, nullptr, 100, &SysFont, true);
    Modal run(keyboard);
    Type("ab");
    Click(KeyOf(keyboard, "BS"));
    Click(KeyOf(keyboard, "Clear"));
    Click(KeyOf(keyboard, "OK"));
    EXPECT_EQ(run.Result(), IDB_CANCEL);
  }
  {
    char buffer[8] = "keep";
    // A length of 0 counts as no buffer: the line starts empty instead of showing "keep", and
    // Enter gives IDB_CANCEL with the buffer untouched.
    auto *keyboard = new KeyboardWin(nullptr, buffer, 0, &SysFont, false);
    Modal run(keyboard);
    EXPECT_EQ(KeyboardLine(keyboard), "_");
    Type("ab");
    Enter();
    EXPECT_EQ(run.Result(), IDB_CANCEL);
    EXPECT_STREQ(buffer, "keep");
  }
}

TEST_F(KeypadEdit, ShiftTogglesTheCaptions) {
  char buffer[100] = "";
  auto *keyboard = new KeyboardWin(nullptr, buffer, 100, &SysFont, false);
  Modal run(keyboard);
  Click(KeyOf(keyboard, "Shift"));
  EXPECT_EQ(Captions(keyboard), kShifted);
  EXPECT_NE(KeyOf(keyboard, "?"), nullptr) << "the backslash key";
  // With the captions shifted, a typed a still gives 'a' while a click on the same key gives 'A'.
  // The line at the end, "aAa_", shows the typed one, the shifted click and the plain click in
  // that order.
  Type("a"); // the physical key is not shifted by it
  Click(KeyOf(keyboard, "A"));
  Click(KeyOf(keyboard, "Shift"));
  EXPECT_EQ(Captions(keyboard), kPlain);
  Click(KeyOf(keyboard, "a"));
  EXPECT_EQ(KeyboardLine(keyboard), "aAa_");
}

// Target mode: the keyboard is a child of the window that gets its keys.
class KeypadTarget : public LiveTest {
protected:
  // Null text and font and a length of 0 are enough here, as this mode has no edit line. The
  // backdrop is both the parent and the target.
  KeyboardWin *Open() {
    auto *keyboard = new KeyboardWin(backdrop_, nullptr, 0, nullptr, false);
    backdrop_->Add(keyboard);
    Idle();
    return keyboard;
  }
  std::vector<SHORT> Received() {
    std::vector<SHORT> keys;
    // The swap hands over the keys and empties the record in one step, so each call returns only
    // what came since the one before.
    keys.swap(backdrop_->keys);
    return keys;
  }
};

TEST_F(KeypadTarget, EveryKeyReachesTheTarget) {
  KeyboardWin *keyboard = Open();
  std::vector<SHORT> expected;
  for (const std::string &legends : {kPlain, kShifted}) {
    for (char ch : legends) {
      Click(KeyOf(keyboard, std::string(1, ch)));
      expected.push_back(static_cast<SHORT>(ch));
    }
    // Clicked after both rounds: the first time it brings up the captions the second round looks
    // for, the second time it restores the plain ones.
    Click(KeyOf(keyboard, "Shift"));
  }
  for (const char *caption : {"BS", "Dn", "Up", "Enter", "Clear"})
    Click(KeyOf(keyboard, caption));
  // Five clicks but four keys, as Clear sends nothing to a target. Dn and Up send 0x25D and 0x25C,
  // the values the keyboard handler gives PgDn and PgUp.
  expected.insert(expected.end(), {0x08, 0x25D, 0x25C, 0x0D});
  EXPECT_EQ(Received(), expected);

  // Typed while a key has the focus: a space and Enter are not that key.
  Click(KeyOf(keyboard, "m"));
  // Throws away the 'm' of the click, which served only to give that key the focus.
  Received();
  Type("Az ");
  Press(28);                 // Enter
  Press(14);                 // Backspace
  PressExtended(0x53, 0x2E); // Delete
  PressExtended(0x49, 0x21); // PgUp
  PressExtended(0x51, 0x22); // PgDn
  Press(59);                 // F1: not a key of the keyboard
  // Delete arrives as 0x08 just like Backspace, and F1 does not arrive at all.
  EXPECT_EQ(Received(), (std::vector<SHORT>{'A', 'z', ' ', 0x0D, 0x08, 0x08, 0x25C, 0x25D}));
  EXPECT_EQ(KeypadButton::current, KeyOf(keyboard, "m"));
  EXPECT_NE(host::gui::FindByClass("KeyboardWin"), nullptr) << "Enter keeps it open";
}

TEST_F(KeypadTarget, CloseTellsTheTargetAndALaterKeyboardUsesItsOwnKeys) {
  KeyboardWin *first = Open();
  Click(KeyOf(first, "q"));
  EXPECT_EQ(KeypadButton::current, KeyOf(first, "q"));
  // The key with the focus is marked by its colours, and the mark must leave the old key when
  // another is clicked.
  EXPECT_EQ(KeyOf(first, "q")->GetColor(PCI_NORMAL), BLUE);
  Click(KeyOf(first, "w"));
  EXPECT_EQ(KeyOf(first, "q")->GetColor(PCI_NORMAL), LIGHTGRAY) << "the focus mark moves";
  EXPECT_EQ(KeyOf(first, "w")->GetColor(PCI_NTEXT), WHITE);
  Click(KeyOf(first, "Close"));
  ASSERT_EQ(backdrop_->notified.size(), 1u);
  EXPECT_EQ(backdrop_->notified[0].first, IDB_CANCEL);
  // Compared only as a pointer, since the keyboard is already out of the tree and must not be used
  // any more.
  EXPECT_EQ(backdrop_->notified[0].second, first);
  EXPECT_EQ(host::gui::FindByClass("KeyboardWin"), nullptr);
  // current is shared by all keyboards, so it has to be cleared on closing; otherwise the next
  // keyboard would start with a key of the closed one.
  EXPECT_EQ(KeypadButton::current, nullptr);
  Received();

  // A press on the background of the next keyboard focuses its first key.
  KeyboardWin *second = Open();
  // The keys begin 3 pixels inside the client area, so a point 1 pixel in hits the background.
  ClickAt(PegPoint(second->mClient.left + 1, second->mClient.top + 1));
  KeypadButton *one = KeyOf(second, "1");
  EXPECT_EQ(PegThing::Presentation()->GetCurrentThing(), one);
  EXPECT_EQ(KeypadButton::current, one);
  // Arrives as a space although the 1 key has the focus, so the focused button did not take it as
  // a press.
  Type(" ");
  EXPECT_EQ(Received(), std::vector<SHORT>{' '});
  // And back to the key that had it.
  Click(KeyOf(second, "p"));
  // The same background point now leads to p and not to the first key, because current remembers
  // the last key used.
  ClickAt(PegPoint(second->mClient.left + 1, second->mClient.top + 1));
  EXPECT_EQ(PegThing::Presentation()->GetCurrentThing(), KeyOf(second, "p"));
}

} // namespace
