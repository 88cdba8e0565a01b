#pragma once
// The kit's font record: the glyphs of one character range laid side by side
// in a single strip of 1-bit scanlines (most significant bit leftmost). Glyph
// c starts at bit offsets[c - firstChar] of every scanline and is
// offsets[c - firstChar + 1] - offsets[c - firstChar] pixels wide, so the
// offset table has lastChar - firstChar + 2 entries. A record is plain data:
// fonts compiled into a program are constant initialised and plug straight
// into the kit. Characters outside the range continue in the next record
// (a further page), or have no glyph and no width.

#include "host/kernel/win_types.h"

struct PegFont {
  UCHAR type;          // 1: 1 bit per pixel
  UCHAR ascent;        // rows above the baseline
  UCHAR descent;       // rows below it
  UCHAR height;        // line height: ascent + descent
  WORD bytesPerLine;   // bytes in one scanline of the strip
  WORD firstChar;      // first character with a glyph
  WORD lastChar;       // last character with a glyph
  const WORD *offsets; // lastChar - firstChar + 2 bit offsets
  const UCHAR *data;   // height scanlines of bytesPerLine bytes
  PegFont *next;       // further characters, or null
};

// The kit's system font, the default of every text drawn without a font.
extern PegFont SysFont;

namespace host::gui {

// Built-in faces that MakeFont chooses from, by line height.
extern PegFont Face7x14;
extern PegFont Face9x15;
extern PegFont Face9x18;

// The record holding character c (following the next pages), or null.
const PegFont *FontPageFor(const PegFont *font, unsigned c);

} // namespace host::gui
