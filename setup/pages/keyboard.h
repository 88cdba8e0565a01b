#pragma once
// The kernel's keyboard callback: each key event of a PC keyboard becomes a
// key message of the kit, posted on the kit's queue, from where every page
// gets its keys.
//
// The message: type PM_KEY or PM_KEY_RELEASE (PM_CUT, PM_COPY, PM_PASTE for
// Ctrl+X, C, V pressed), the key value of the scan code (printable keys:
// their character, Shift or Caps Lock choosing the shifted one; the others:
// the PK_ values), no target, and the key-state word in words[1]: the
// record's control-key state with the Shift and Ctrl bits remembered from
// the last key of the main block (keys of the extended block carry only
// those remembered bits, so that Shift held on the main block reaches an
// arrow key).

#include "host/kernel/kernel.h"

// Registered once by the boot sequence; keys arriving while no GUI thread
// runs are dropped. Always passes the event on (2).
int HmiKeyboardHandler(_ETS_INPUT_RECORD *record, unsigned long parameter);
