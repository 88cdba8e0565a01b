#pragma once
// The System Manager's font, chosen by the screen width: made once per GUI
// cycle, released when the cycle hands over.

#include "host/gui/peg_font.h"

// 640 pixels wide: a 14-pixel font, 800: 16, 1024: 18; any other width keeps
// the current font.
void InitSysPageFont();
PegFont *SysPageFont();
// Releases a made font; the kit's SysFont is kept.
void CloseSysPageFont();
