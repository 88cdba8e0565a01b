#pragma once
// Text placement shared by the controls: one line of text inside a
// rectangle, placed horizontally as a style's TJ_ bits say and centred
// vertically, and the size a text needs.

#include "host/gui/peg_color.h"
#include "host/gui/peg_font.h"
#include "host/gui/peg_rect.h"

class PegThing;

namespace host::gui {

// Pixels kept free between a control's edge and its text.
constexpr int kTextMargin = 2;

// Draws text clipped to caller inside rect: left (TJ_LEFT or no TJ_ bit,
// after the margin), right or centred, vertically centred.
void DrawTextIn(PegThing *caller, const PegRect &rect, const char *text, COLORVAL color,
                const PegFont *font, WORD style, WORD defaultJustify);

// Width and height of one line of text with the margin on every side.
int TextBoxWidth(const char *text, const PegFont *font);
int TextBoxHeight(const PegFont *font);

} // namespace host::gui
