#pragma once
// The images compiled into setup: the start-screen logo and the status
// icons of the System Manager's main page, kit bitmaps in the kit palette;
// and the fixed-width font of the maintenance shell.

#include "host/gui/peg_bitmap.h"
#include "host/gui/peg_font.h"

extern PegBitmap gbLogoBitmap;      // 109 x 82, 4 colours
extern PegBitmap gbEthOnBitmap;     // 32 x 32
extern PegBitmap gbEthOffBitmap;    // 32 x 32
extern PegBitmap gbSerialOnBitmap;  // 32 x 32
extern PegBitmap gbSerialOffBitmap; // 32 x 32

// 8 x 13 cells, characters 0 to 126.
extern PegFont courier;
