/*
 * Places one line of text in a rectangle from the size the screen measures, and gives the box size
 * a text needs.
 */
#include "host/gui/control_text.h"

#include "host/gui/peg_screen.h"
#include "host/gui/peg_styles.h"
#include "host/gui/peg_thing.h"

namespace host::gui {

void DrawTextIn(PegThing *caller, const PegRect &rect, const char *text, COLORVAL color,
                const PegFont *font, WORD style, WORD defaultJustify) {
  if (!text || !*text || rect.IsEmpty())
    return;
  PegScreen *screen = PegThing::Screen();
  int width = screen->TextWidth(text, font);
  int height = screen->TextHeight(text, font);
  WORD justify = (style & TJ_MASK) ? (style & TJ_MASK) : defaultJustify;
  int x = rect.left + kTextMargin;
  if (justify & TJ_RIGHT)
    x = rect.right - kTextMargin - width + 1;
  else if (justify & TJ_CENTER)
    x = rect.left + (rect.Width() - width) / 2;
  int y = rect.top + (rect.Height() - height) / 2;
  screen->DrawText(caller, PegPoint(x, y), text, PegColor(color, color, CF_NONE), font);
}

int TextBoxWidth(const char *text, const PegFont *font) {
  return PegThing::Screen()->TextWidth(text, font) + 2 * kTextMargin;
}

int TextBoxHeight(const PegFont *font) {
  // Measured with an empty text, so the height does not depend on what will be shown.
  return PegThing::Screen()->TextHeight("", font) + 2 * kTextMargin;
}

} // namespace host::gui
