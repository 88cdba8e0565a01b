/*
 * Joins the button's face and pressed state with a text and font, and can work out its own
 * rectangle from the text's measured size.
 */
#include "host/gui/peg_text_button.h"

#include "host/gui/control_text.h"

namespace {

// The face's border and a margin around the text.
PegRect SizedRect(int left, int top, const char *text, const PegFont *font) {
  int width = host::gui::TextBoxWidth(text, font) + 8;
  int height = host::gui::TextBoxHeight(font) + 6;
  // The right and bottom edges are inclusive, hence the - 1: a width of 48 at left 10 ends at 57.
  return PegRect(left, top, left + width - 1, top + height - 1);
}

} // namespace

PegTextButton::PegTextButton(const PegRect &rect, const char *text, WORD id, WORD style,
                             const PegFont *font)
    : PegButton(rect, id, style), PegTextThing(text, (style & TT_COPY) != 0, font) {}

// A null font is replaced here already, because the text is measured before the base classes are
// constructed.
PegTextButton::PegTextButton(int left, int top, const char *text, WORD id, WORD style,
                             const PegFont *font)
    : PegTextButton(SizedRect(left, top, text, font ? font : &SysFont), text, id, style, font) {}

void PegTextButton::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  DrawFace();
  // Shifting a copy moves the text with the pressed face and leaves mClient as it was.
  PegRect area = mClient;
  if (IsPressed())
    area.Shift(1, 1);
  COLORVAL color = IsEnabled() ? GetColor(PCI_NTEXT) : COLORVAL{DARKGRAY};
  host::gui::DrawTextIn(this, area, DataGet(), color, GetFont(), Style(), TJ_CENTER);
  DrawChildren();
  DrawFocusIndicator(false);
  EndDraw();
}
