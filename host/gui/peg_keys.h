#pragma once
// Key values of the kit's key messages (PegMessage::data of PM_KEY and
// PM_KEY_RELEASE). Printable keys carry their character; the others these.

#include "host/kernel/win_types.h"

enum : SHORT {
  PK_BACKSPACE = 0x0008,
  PK_TAB = 0x0009,
  PK_CR = 0x000D,
  PK_ESC = 0x001B,
  PK_DELETE = 0x0258,
  PK_INSERT = 0x0259,
  PK_HOME = 0x025A,
  PK_END = 0x025B,
  PK_PGUP = 0x025C,
  PK_PGDN = 0x025D,
  PK_LNUP = 0x025E,
  PK_LNDN = 0x025F,
  PK_LEFT = 0x0260,
  PK_RIGHT = 0x0261,
  PK_ALT = 0x0262,
  PK_CTRL = 0x0263,
  PK_SHIFT = 0x0264,
  PK_CAPS = 0x0265,
  PK_NUMLOCK = 0x0266,
  PK_SCROLLLOCK = 0x0267,
  PK_PRINT = 0x0268,
  PK_F1 = 0x028A, // F1 to F10 follow one after the other
  PK_F10 = 0x0293,
  PK_F11 = 0x0294,
  PK_F12 = 0x0295,
};
