#include "setup/pages/keyboard.h"

#include <cstdint>

#include "host/gui/peg.h"
#include "setup/launcher/boot.h"

namespace {

constexpr DWORD kCapsLockOn = 0x0080;
constexpr DWORD kEnhanced = 0x0100;

constexpr unsigned kRows = 89;
constexpr WORD kPrintVirtualKey = 0x2A;

// Key values by set-1 scan code: unshifted, shifted. The printable keys
// carry the US-English legends, except that the backquote key gives the
// backquote both ways and the keypad keys give their own signs.
constexpr std::uint32_t kScanKeys[kRows][2] = {
    // 0: none, Esc, the digit row
    {0, 0},
    {PK_ESC, PK_ESC},
    {'1', '!'},
    {'2', '@'},
    {'3', '#'},
    {'4', '$'},
    {'5', '%'},
    {'6', '^'},
    {'7', '&'},
    {'8', '*'},
    {'9', '('},
    {'0', ')'},
    {'-', '_'},
    {'=', '+'},
    // 14: Backspace, Tab, the q row
    {PK_BACKSPACE, PK_BACKSPACE},
    {PK_TAB, PK_TAB},
    {'q', 'Q'},
    {'w', 'W'},
    {'e', 'E'},
    {'r', 'R'},
    {'t', 'T'},
    {'y', 'Y'},
    {'u', 'U'},
    {'i', 'I'},
    {'o', 'O'},
    {'p', 'P'},
    {'[', '{'},
    {']', '}'},
    // 28: Enter, Ctrl, the a row
    {PK_CR, PK_CR},
    {PK_CTRL, PK_CTRL},
    {'a', 'A'},
    {'s', 'S'},
    {'d', 'D'},
    {'f', 'F'},
    {'g', 'G'},
    {'h', 'H'},
    {'j', 'J'},
    {'k', 'K'},
    {'l', 'L'},
    {';', ':'},
    {'\'', '"'},
    // 41: the backquote, left Shift, the backslash, the z row
    {'`', '`'},
    {PK_SHIFT, PK_SHIFT},
    {'\\', '|'},
    {'z', 'Z'},
    {'x', 'X'},
    {'c', 'C'},
    {'v', 'V'},
    {'b', 'B'},
    {'n', 'N'},
    {'m', 'M'},
    {',', '<'},
    {'.', '>'},
    {'/', '?'},
    // 54: right Shift, keypad star, Alt, space, Caps Lock, F1 to F10
    {PK_SHIFT, PK_SHIFT},
    {'*', '*'},
    {PK_ALT, PK_ALT},
    {' ', ' '},
    {PK_CAPS, PK_CAPS},
    {PK_F1, PK_F1},
    {PK_F1 + 1, PK_F1 + 1},
    {PK_F1 + 2, PK_F1 + 2},
    {PK_F1 + 3, PK_F1 + 3},
    {PK_F1 + 4, PK_F1 + 4},
    {PK_F1 + 5, PK_F1 + 5},
    {PK_F1 + 6, PK_F1 + 6},
    {PK_F1 + 7, PK_F1 + 7},
    {PK_F1 + 8, PK_F1 + 8},
    {PK_F10, PK_F10},
    // 69: Num Lock, Scroll Lock, the keypad
    {PK_NUMLOCK, PK_NUMLOCK},
    {PK_SCROLLLOCK, PK_SCROLLLOCK},
    {PK_HOME, PK_HOME},
    {PK_LNUP, PK_LNUP},
    {PK_PGUP, PK_PGUP},
    {'-', '_'},
    {PK_LEFT, PK_LEFT},
    {0, 0}, // keypad 5 without Num Lock
    {PK_RIGHT, PK_RIGHT},
    {'+', '+'},
    {PK_END, PK_END},
    {PK_LNDN, PK_LNDN},
    {PK_PGDN, PK_PGDN},
    {PK_INSERT, PK_INSERT},
    {PK_DELETE, PK_DELETE},
    // 84: none, then F11, F12
    {0, 0},
    {0, 0},
    {0, 0},
    {PK_F11, PK_F11},
    {PK_F12, PK_F12},
};

// Shift and Ctrl as the last key of the main block had them; the extended
// block's records do not report them reliably.
DWORD gShift = 0;
DWORD gCtrl = 0;

// The table row of a key: the keypad digits and decimal point by their
// virtual-key code (their scan codes are those of the cursor keys), every
// other key by its scan code.
unsigned RowOf(const _ETS_KEY_EVENT_RECORD &key) {
  const WORD vk = key.wVirtualKeyCode;
  if (vk >= 0x61 && vk <= 0x69)
    return vk - 0x61 + 2;
  if (vk == 0x60)
    return 11;
  if (vk == 0x6E)
    return 52;
  return key.wVirtualScanCode & 0x7F;
}

WORD CtrlType(std::uint32_t value) {
  switch (value) {
  case 'X':
  case 'x':
    return PM_CUT;
  case 'C':
  case 'c':
    return PM_COPY;
  case 'V':
  case 'v':
    return PM_PASTE;
  default:
    return 0;
  }
}

} // namespace

int HmiKeyboardHandler(_ETS_INPUT_RECORD *record, unsigned long) {
  if (!record)
    return ETS_CB_PASS_ON;
  const _ETS_KEY_EVENT_RECORD &key = record->KeyEvent;
  WORD type = key.bKeyDown ? PM_KEY : PM_KEY_RELEASE;

  DWORD state;
  if (key.dwControlKeyState & kEnhanced) {
    state = gCtrl | gShift;
  } else {
    gShift = key.dwControlKeyState & KS_SHIFT;
    gCtrl = (key.dwControlKeyState & KS_CTRL) ? DWORD{KS_CTRL} : 0;
    state = key.dwControlKeyState | gCtrl | gShift;
  }

  std::uint32_t value;
  if (key.wVirtualKeyCode == kPrintVirtualKey) {
    value = PK_PRINT;
  } else {
    const unsigned row = RowOf(key);
    if (row >= kRows)
      return ETS_CB_PASS_ON;
    value = kScanKeys[row][(state & (KS_SHIFT | kCapsLockOn)) ? 1 : 0];
    if (value == 0)
      return ETS_CB_PASS_ON;
  }
  if (key.bKeyDown && (state & KS_CTRL))
    if (WORD cut = CtrlType(value))
      type = cut;

  PegMessageQueue *queue = PegThing::MessageQueue();
  if (!queue->Running())
    return ETS_CB_PASS_ON;
  PegMessage message(type);
  message.data = static_cast<SHORT>(value);
  message.words[1] = state;
  queue->Push(message);
  TestRemotePolicy();
  return ETS_CB_PASS_ON;
}
