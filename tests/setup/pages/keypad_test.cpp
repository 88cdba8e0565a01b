// The on-screen keyboard: its layout by the screen's width, editing a text
// or a password by clicks and by keys of the kernel's keyboard chain, and
// sending keys to a target window.
#include <cstring>
#include <memory>

#include "setup/pages/keypad.h"
#include "tests/setup/pages/live_fixture.h"

namespace {

constexpr WORD kPromptId = 5;

KeypadButton *Key(const PegThing *keyboard, const std::string &caption) {
  return static_cast<KeypadButton *>(host::gui::FindThing(
      [&](const PegThing *t) {
        const char *text = host::gui::TextOf(t);
        return dynamic_cast<const KeypadButton *>(t) && text && caption == text;
      },
      keyboard));
}

// The shown line of an edit-mode keyboard.
std::string Line(const PegThing *keyboard) {
  const PegThing *prompt = host::gui::FindById(kPromptId, keyboard);
  return prompt && host::gui::TextOf(prompt) ? host::gui::TextOf(prompt) : "(no line)";
}

// The captions of the one-character keys in the order they were made.
std::string Captions(const PegThing *keyboard) {
  std::string out;
  for (const PegThing *t = keyboard->Last(); t; t = t->Previous())
    if (dynamic_cast<const KeypadButton *>(t) && std::strlen(host::gui::TextOf(t)) == 1)
      out += host::gui::TextOf(t);
  return out;
}

// The keys' legends from the key table, rows 1 to 4 and the space bar.
const std::string kPlain = "1234567890-=qwertyuiop[]asdfghjkl;'zxcvbnm,.\\ ";
const std::string kShifted = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>? ";

// The layout on this screen by the formulas: before it is moved down the
// keyboard covers the screen inside a 2-pixel raised frame; afterwards it
// stands on the screen's bottom less 2 pixels.
void CheckLayout(bool targetMode) {
  const int xres = PegThing::Screen()->GetXRes(), yres = PegThing::Screen()->GetYRes();
  PegThing target;
  char text[100] = "abc";
  std::unique_ptr<KeyboardWin> keyboard(targetMode
                                            ? new KeyboardWin(&target, nullptr, 0, nullptr, false)
                                            : new KeyboardWin(nullptr, text, 100, &SysFont, false));
  const int cl = 2, ct = 2, cr = xres - 3;
  const int w = (cr - cl - 38) / 12;
  if (xres == 640) {
    EXPECT_EQ(w, 49);
  }
  const PegThing *prompt = host::gui::FindById(kPromptId, keyboard.get());
  int rowTop = ct + 3; // before the move
  int dy = 0;
  auto at = [&](int x, int y, int width, int height) {
    return PegRect(x, y + dy, x + width - 1, y + dy + height - 1);
  };
  if (!targetMode) {
    ASSERT_NE(prompt, nullptr);
    rowTop = ct + 3 + prompt->mReal.Height() - 1 + 3;
  } else {
    EXPECT_EQ(prompt, nullptr);
  }
  const int lastBottom = rowTop + 4 * (w + 3) + w - 1;
  dy = (yres - 2) - (lastBottom + 3 + 2);
  EXPECT_EQ(keyboard->mReal, PegRect(0, dy, xres - 1, yres - 2));
  EXPECT_EQ(keyboard->GetColor(PCI_NORMAL), DARKGRAY);
  if (!targetMode) {
    EXPECT_EQ(prompt->mReal.left, cl + w);
    EXPECT_EQ(prompt->mReal.top, ct + 3 + dy);
    EXPECT_EQ(prompt->mReal.Width(), cr - cl - 2 * w + 1);
    EXPECT_EQ(prompt->Style(), 0x2048);
    EXPECT_EQ(prompt->GetStatus() & 0x0446, 0);
    EXPECT_EQ(Line(keyboard.get()), "abc_");
  }

  const std::string rows[4] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'", "zxcvbnm,.\\"};
  const int rowLeft[4] = {cl + 3, cl + 3, cl + 3 + w / 2, cl + w + 6};
  for (int row = 0; row < 4; ++row)
    for (std::size_t i = 0; i < rows[row].size(); ++i) {
      const KeypadButton *key = Key(keyboard.get(), rows[row].substr(i, 1));
      ASSERT_NE(key, nullptr) << rows[row][i];
      EXPECT_EQ(key->mReal,
                at(rowLeft[row] + static_cast<int>(i) * (w + 3), rowTop + row * (w + 3), w, w))
          << rows[row][i];
      EXPECT_EQ(key->Id(), 3);
      EXPECT_EQ(key->Style(), 0xA008);
    }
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
    const KeypadButton *key = Key(keyboard.get(), bottom[i].caption);
    ASSERT_NE(key, nullptr) << bottom[i].caption;
    EXPECT_EQ(key->mReal, at(cl + 3 + i * (2 * w + 3), rowTop + 4 * (w + 3), 2 * w, w))
        << bottom[i].caption;
    EXPECT_EQ(key->Id(), bottom[i].id);
    EXPECT_EQ(key->Style(), bottom[i].style);
    EXPECT_EQ(key->StatusIs(PSF_DEFAULT), bottom[i].id == 1002);
  }
  EXPECT_EQ(Key(keyboard.get(), targetMode ? "Cancel" : "Close"), nullptr);
  const KeypadButton *down = Key(keyboard.get(), "Dn"), *up = Key(keyboard.get(), "Up");
  if (targetMode) {
    ASSERT_NE(down, nullptr);
    ASSERT_NE(up, nullptr);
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
  if (PegThing::Screen()->GetXRes() != 800)
    GTEST_SKIP() << "the screen was made before this test";
  CheckLayout(false);
  CheckLayout(true);
}

} // namespace
