#pragma once
// Stand-ins for the parts of setup that the boot sequence calls and that are
// built on their own: the touch controllers. Each keeps the name and
// signature the boot sequence uses and does the least that lets the panel
// boot without that part: no touch controller is found.

#include "host/kernel/kernel.h"

// Touch controllers: none found (0); mode 1 stream, 2 point.
int ts_GetType();
int ts_GetMode();
// The last touch position (screen pixels).
int GetTouchXPos();
int GetTouchYPos();
namespace setup::stand_in {
// For tests.
void SetTouchPosition(int x, int y);
void SetTouch(int type, int mode);
} // namespace setup::stand_in
