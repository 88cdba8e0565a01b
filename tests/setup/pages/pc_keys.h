#pragma once
// Keys of a PC keyboard for tests: the printable keys of a US keyboard by
// set-1 scan code (the unshifted and the shifted legend of each key of a
// run of scan codes), and key event records raised as the viewer raises
// them.

#include "host/kernel/kernel.h"

struct PcLegendRun {
  int firstScan;
  const char *plain;
  const char *shifted;
};

inline constexpr PcLegendRun kPcLegends[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'", "ASDFGHJKL:\""},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {57, " ", " "},
};

// The scan code of the key with that legend and whether it is the shifted
// one; false when no key carries it.
inline bool PcKeyOf(char ch, int *scan, bool *shift) {
  for (const PcLegendRun &run : kPcLegends)
    for (int i = 0; run.plain[i]; ++i)
      if (ch == run.plain[i] || ch == run.shifted[i]) {
        *scan = run.firstScan + i;
        *shift = ch != run.plain[i];
        return true;
      }
  return false;
}

// Raises one key event record through the kernel's keyboard chain; the
// chain's result.
inline int RaiseKeyRecord(bool down, WORD vk, WORD scan, DWORD state) {
  _ETS_INPUT_RECORD record{};
  record.EventType = 1;
  record.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.KeyEvent.wRepeatCount = 1;
  record.KeyEvent.wVirtualKeyCode = vk;
  record.KeyEvent.wVirtualScanCode = scan;
  record.KeyEvent.dwControlKeyState = state;
  return host::RaiseEvent(ETS_CB_KEYBOARD, &record);
}
