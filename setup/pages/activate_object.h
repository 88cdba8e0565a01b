#pragma once
// The bridge from keys to controls: a key of a page's control table becomes
// a pointer press or release on the row's control, so that keys and touches
// run through the same button handling.

#include "setup/pages/btn_info.h"

// Queues a left-button press (down) or release at the client's top left
// (+1, +1) of obj; false when obj is null or not visible.
bool ActivateObject(PegThing *obj, bool down);
// The first row with that key and Shift state whose control is there and
// visible takes it; false when none does.
bool ActivateObject(BtnInfo *rows, int count, WORD key, bool shift, bool down);
