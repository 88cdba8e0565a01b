/*
 * Draws an etched frame with a title set into its top edge and keeps the client area inside it.
 * Layout and drawing both depend on the font's line height, so SetFont has to run InitClient
 * again.
 */
#include "host/gui/peg_group.h"

#include "host/gui/control_text.h"
#include "host/gui/peg_screen.h"

PegGroup::PegGroup(const PegRect &rect, const char *text, WORD style, const PegFont *font)
    : PegThing(rect, 0, style), PegTextThing(text, (style & TT_COPY) != 0, font) {
  RemoveStatus(PSF_ACCEPTS_FOCUS);
  InitClient();
}

void PegGroup::InitClient() {
  int line = Screen()->TextHeight("", GetFont());
  // The top clears the whole title line: with a line height of 14 the client area starts 16 below
  // the top edge.
  mClient = PegRect(mReal.left + 4, mReal.top + line + 2, mReal.right - 4, mReal.bottom - 4);
}

void PegGroup::SetFont(const PegFont *font) {
  PegTextThing::SetFont(font);
  InitClient();
}

void PegGroup::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  StandardBorder(GetColor(PCI_NORMAL));
  int line = Screen()->TextHeight("", GetFont());
  // An etched frame through the middle of the title line.
  PegRect frame(mReal.left, mReal.top + line / 2, mReal.right, mReal.bottom);
  Screen()->Rectangle(this, frame, PegColor(DARKGRAY, 0, CF_NONE), 1);
  // The white frame one pixel inside the dark one gives the etched look.
  Screen()->Rectangle(this, frame.Inset(1), PegColor(WHITE, 0, CF_NONE), 1);
  if (const char *text = DataGet()) {
    int width = Screen()->TextWidth(text, GetFont());
    PegPoint at(mReal.left + 8, mReal.top);
    COLORVAL fill = GetColor(PCI_NORMAL);
    // Blanks the frame behind the title, with a small margin on both sides. It must come before
    // the text, which is drawn without a background of its own.
    Screen()->Rectangle(this, PegRect(at.x - 2, at.y, at.x + width + 1, at.y + line - 1),
                        PegColor(fill, fill, CF_FILL), 0);
    Screen()->DrawText(this, at, text, PegColor(GetColor(PCI_NTEXT), fill, CF_NONE), GetFont());
  }
  DrawChildren();
  EndDraw();
}
