#include "setup/pages/keyboard.h"

#include <cstdint>

#include "host/gui/peg.h"
#include "setup/launcher/boot.h"

namespace {

constexpr DWORD kCtrlBits = 0x000C;
constexpr DWORD kShiftBit = 0x0010;
constexpr DWORD kCapsLockOn = 0x0080;
constexpr DWORD kEnhanced = 0x0100;

constexpr unsigned kRows = 89;
constexpr WORD kPrintVirtualKey = 0x2A;

// Key values by set-1 scan code: unshifted, shifted. The printable keys
// carry the US-English legends, except that the backquote key gives the
// backquote both ways and the keypad keys give their own signs.
constexpr std::uint32_t kScanKeys[kRows][2] = {
    {0, 0},         {0x1B, 0x1B},   {'1', '!'},     {'2', '@'},     {'3', '#'},     {'4', '$'},
    {'5', '%'},     {'6', '^'},     {'7', '&'},     {'8', '*'},     {'9', '('},     {'0', ')'},
    {'-', '_'},     {'=', '+'},     {0x08, 0x08},   {0x09, 0x09},   {'q', 'Q'},     {'w', 'W'},
    {'e', 'E'},     {'r', 'R'},     {'t', 'T'},     {'y', 'Y'},     {'u', 'U'},     {'i', 'I'},
    {'o', 'O'},     {'p', 'P'},     {'[', '{'},     {']', '}'},     {0x0D, 0x0D},   {0x263, 0x263},
    {'a', 'A'},     {'s', 'S'},     {'d', 'D'},     {'f', 'F'},     {'g', 'G'},     {'h', 'H'},
    {'j', 'J'},     {'k', 'K'},     {'l', 'L'},     {';', ':'},     {'\'', '"'},    {'`', '`'},
    {0x264, 0x264}, {'\\', '|'},    {'z', 'Z'},     {'x', 'X'},     {'c', 'C'},     {'v', 'V'},
    {'b', 'B'},     {'n', 'N'},     {'m', 'M'},     {',', '<'},     {'.', '>'},     {'/', '?'},
    {0x264, 0x264}, {'*', '*'},     {0x262, 0x262}, {' ', ' '},     {0x265, 0x265}, {0x28A, 0x28A},
    {0x28B, 0x28B}, {0x28C, 0x28C}, {0x28D, 0x28D}, {0x28E, 0x28E}, {0x28F, 0x28F}, {0x290, 0x290},
    {0x291, 0x291}, {0x292, 0x292}, {0x293, 0x293}, {0x266, 0x266}, {0x267, 0x267}, {0x25A, 0x25A},
    {0x25E, 0x25E}, {0x25C, 0x25C}, {'-', '_'},     {0x260, 0x260}, {0, 0},         {0x261, 0x261},
    {'+', '+'},     {0x25B, 0x25B}, {0x25F, 0x25F}, {0x25D, 0x25D}, {0x259, 0x259}, {0x258, 0x258},
    {0, 0},         {0, 0},         {0, 0},         {0x294, 0x294}, {0x295, 0x295},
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
    gShift = key.dwControlKeyState & kShiftBit;
    gCtrl = (key.dwControlKeyState & kCtrlBits) ? kCtrlBits : 0;
    state = key.dwControlKeyState | gCtrl | gShift;
  }

  std::uint32_t value;
  if (key.wVirtualKeyCode == kPrintVirtualKey) {
    value = PK_PRINT;
  } else {
    const unsigned row = RowOf(key);
    if (row >= kRows)
      return ETS_CB_PASS_ON;
    value = kScanKeys[row][(state & (kShiftBit | kCapsLockOn)) ? 1 : 0];
    if (value == 0)
      return ETS_CB_PASS_ON;
  }
  if (key.bKeyDown && (state & kCtrlBits))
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
