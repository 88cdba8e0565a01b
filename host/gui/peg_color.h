#pragma once
// Colours of the kit: one byte, an index into the 256-colour palette of the
// 8-bit screen. Indices 0 to 15 are the named colours below, 16 to 231 a
// 6x6x6 colour cube (16 + 36 r + 6 g + b, each step 0x33), 232 to 254 grey
// steps, and 255 marks transparent pixels in bitmaps (never a screen colour).

#include <cstdint>

#include "host/kernel/win_types.h"

using COLORVAL = UCHAR;

enum : COLORVAL {
  BLACK = 0,
  BLUE = 1,
  GREEN = 2,
  CYAN = 3,
  RED = 4,
  MAGENTA = 5,
  BROWN = 6,
  LIGHTGRAY = 7,
  DARKGRAY = 8,
  LIGHTBLUE = 9,
  LIGHTGREEN = 10,
  LIGHTCYAN = 11,
  LIGHTRED = 12,
  LIGHTMAGENTA = 13,
  YELLOW = 14,
  WHITE = 15,
  TRANSPARENCY = 255,
};

// A drawing colour: outlines and text in the foreground; with CF_FILL the
// inside of shapes and the cells of text are filled with the background.
enum : UCHAR { CF_NONE = 0, CF_FILL = 1 };

struct PegColor {
  COLORVAL foreground = BLACK;
  COLORVAL background = LIGHTGRAY;
  UCHAR flags = CF_NONE;
  PegColor() = default;
  PegColor(COLORVAL fore, COLORVAL back, UCHAR f) : foreground(fore), background(back), flags(f) {}
};

namespace host::gui {

struct Rgb {
  std::uint8_t r, g, b;
};

// The palette entry of an index.
Rgb PaletteEntry(COLORVAL index);

// The palette index (never TRANSPARENCY) nearest to a colour.
COLORVAL NearestColor(std::uint8_t r, std::uint8_t g, std::uint8_t b);

} // namespace host::gui
