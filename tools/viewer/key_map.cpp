/*
 * Translates SDL scancodes and modifier bits into PC scan codes, virtual keys and control-key
 * flags. Runs of keys with regular codes are computed, letters take their scan code from an array,
 * and the rest is searched in two tables. The extended flag found by PcKeyOf is meant to be passed
 * on to ControlKeyState, which cannot derive it from the modifiers.
 */
#include "tools/viewer/key_map.h"

namespace viewer {
namespace {

struct Row {
  SDL_Scancode key;
  std::uint16_t scan;
  std::uint16_t vk;
  // Tells apart keys that share both codes: Return and keypad Enter are each 0x1C with 0x0D, and
  // only this flag differs.
  bool extended;
};

// The keys of a PC keyboard beside letters, digits, F keys and keypad.
constexpr Row kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B, false},
    {SDL_SCANCODE_MINUS, 0x0C, 0xBD, false},
    {SDL_SCANCODE_EQUALS, 0x0D, 0xBB, false},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08, false},
    {SDL_SCANCODE_TAB, 0x0F, 0x09, false},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0xDB, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0xDD, false},
    {SDL_SCANCODE_RETURN, 0x1C, 0x0D, false},
    {SDL_SCANCODE_LCTRL, 0x1D, 0x11, false},
    {SDL_SCANCODE_SEMICOLON, 0x27, 0xBA, false},
    {SDL_SCANCODE_APOSTROPHE, 0x28, 0xDE, false},
    {SDL_SCANCODE_GRAVE, 0x29, 0xC0, false},
    {SDL_SCANCODE_LSHIFT, 0x2A, 0x10, false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, 0xDC, false},
    {SDL_SCANCODE_COMMA, 0x33, 0xBC, false},
    {SDL_SCANCODE_PERIOD, 0x34, 0xBE, false},
    {SDL_SCANCODE_SLASH, 0x35, 0xBF, false},
    {SDL_SCANCODE_RSHIFT, 0x36, 0x10, false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0x6A, false},
    {SDL_SCANCODE_LALT, 0x38, 0x12, false},
    {SDL_SCANCODE_SPACE, 0x39, 0x20, false},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0x14, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0x90, false},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0x91, false},
    {SDL_SCANCODE_KP_MINUS, 0x4A, 0x6D, false},
    {SDL_SCANCODE_KP_PLUS, 0x4E, 0x6B, false},
    {SDL_SCANCODE_F11, 0x57, 0x7A, false},
    {SDL_SCANCODE_F12, 0x58, 0x7B, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, 0x0D, true},
    {SDL_SCANCODE_RCTRL, 0x1D, 0x11, true},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, 0x6F, true},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, 0x2A, true}, // the print key's code
    {SDL_SCANCODE_RALT, 0x38, 0x12, true},
    {SDL_SCANCODE_HOME, 0x47, 0x24, true},
    {SDL_SCANCODE_UP, 0x48, 0x26, true},
    {SDL_SCANCODE_PAGEUP, 0x49, 0x21, true},
    {SDL_SCANCODE_LEFT, 0x4B, 0x25, true},
    {SDL_SCANCODE_RIGHT, 0x4D, 0x27, true},
    {SDL_SCANCODE_END, 0x4F, 0x23, true},
    {SDL_SCANCODE_DOWN, 0x50, 0x28, true},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 0x22, true},
    {SDL_SCANCODE_INSERT, 0x52, 0x2D, true},
    {SDL_SCANCODE_DELETE, 0x53, 0x2E, true},
};

// Letters in SDL order (A..Z) and their set-1 scan codes.
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Keypad 1..9, 0 and the decimal point: scan code, the virtual key with Num
// Lock on and the cursor-block key without.
struct KeypadRow {
  SDL_Scancode key;
  std::uint16_t scan;
  std::uint16_t digitVk;
  // Same virtual key as the matching cursor-block key. Keypad 1 without Num Lock gives 0x4F with
  // 0x23, just as End does, but is not extended.
  std::uint16_t cursorVk;
};
constexpr KeypadRow kKeypad[] = {
    {SDL_SCANCODE_KP_1, 0x4F, 0x61, 0x23},      {SDL_SCANCODE_KP_2, 0x50, 0x62, 0x28},
    {SDL_SCANCODE_KP_3, 0x51, 0x63, 0x22},      {SDL_SCANCODE_KP_4, 0x4B, 0x64, 0x25},
    {SDL_SCANCODE_KP_5, 0x4C, 0x65, 0x0C},      {SDL_SCANCODE_KP_6, 0x4D, 0x66, 0x27},
    {SDL_SCANCODE_KP_7, 0x47, 0x67, 0x24},      {SDL_SCANCODE_KP_8, 0x48, 0x68, 0x26},
    {SDL_SCANCODE_KP_9, 0x49, 0x69, 0x21},      {SDL_SCANCODE_KP_0, 0x52, 0x60, 0x2D},
    {SDL_SCANCODE_KP_PERIOD, 0x53, 0x6E, 0x2E},
};

} // namespace

PcKey PcKeyOf(SDL_Scancode key, bool numLock) {
  PcKey pc;
  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
    int i = key - SDL_SCANCODE_A;
    // Scan codes follow the key's place on the keyboard, hence the array, while virtual keys
    // follow the alphabet: C is index 2 and gives 0x2E with 'C'.
    pc.scanCode = kLetterScan[i];
    pc.virtualKey = static_cast<std::uint16_t>('A' + i);
  } else if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) {
    int i = key - SDL_SCANCODE_1; // 1..9, then 0
    pc.scanCode = static_cast<std::uint16_t>(0x02 + i);
    // The 0 key comes last, at index 9, with scan code 0x0B; '1' + 9 would give ':' instead of
    // '0'.
    pc.virtualKey = static_cast<std::uint16_t>(i == 9 ? '0' : '1' + i);
  } else if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
    int i = key - SDL_SCANCODE_F1;
    // F10 ends the run at 0x44 with virtual key 0x79. F11 and F12 have scan codes outside it, 0x57
    // and 0x58, so they sit in kKeys.
    pc.scanCode = static_cast<std::uint16_t>(0x3B + i);
    pc.virtualKey = static_cast<std::uint16_t>(0x70 + i);
  } else {
    for (const KeypadRow &row : kKeypad)
      if (row.key == key) {
        pc.scanCode = row.scan;
        // Num Lock changes only the virtual key; the scan code stays, and extended keeps its
        // default of false.
        pc.virtualKey = numLock ? row.digitVk : row.cursorVk;
        return pc;
      }
    // Keypad Enter and the keypad operators are found here, since Num Lock does not alter them.
    for (const Row &row : kKeys)
      if (row.key == key) {
        pc.scanCode = row.scan;
        pc.virtualKey = row.vk;
        pc.extended = row.extended;
        return pc;
      }
  }
  // A key found in no table comes back with scan code 0, which callers must check before using the
  // result.
  return pc;
}

// Combines independent bits: left Ctrl with Shift on an extended key gives 0x0008 | 0x0010 |
// 0x0100 = 0x0118.
std::uint32_t ControlKeyState(Uint16 modifiers, bool extended) {
  std::uint32_t state = 0;
  if (modifiers & KMOD_RALT)
    state |= 0x0001;
  if (modifiers & KMOD_LALT)
    state |= 0x0002;
  if (modifiers & KMOD_RCTRL)
    state |= 0x0004;
  if (modifiers & KMOD_LCTRL)
    state |= 0x0008;
  // KMOD_SHIFT covers both Shift keys, which share one bit here, unlike Ctrl and Alt with a bit
  // for each side.
  if (modifiers & KMOD_SHIFT)
    state |= 0x0010;
  if (modifiers & KMOD_NUM)
    state |= 0x0020;
  if (modifiers & KMOD_CAPS)
    state |= 0x0080;
  if (extended)
    state |= 0x0100;
  return state;
}

} // namespace viewer
