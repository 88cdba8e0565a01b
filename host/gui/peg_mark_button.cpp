/*
 * Paints a background unless transparent, then a square mark, the text to its right and the focus
 * indicator, leaving the look of the mark to the derived class's DrawMark.
 */
#include "host/gui/peg_mark_button.h"

#include <algorithm>

#include "host/gui/control_text.h"
#include "host/gui/peg_screen.h"

PegMarkButton::PegMarkButton(const PegRect &rect, const char *text, WORD id, WORD style,
                             const PegFont *font, WORD signals)
    : PegButton(rect, id, style), PegTextThing(text, (style & TT_COPY) != 0, font) {
  InitClient();
  // The click signal is enabled on top of those the derived class asks for.
  SetSignals(static_cast<WORD>(signals | (1u << PSF_CLICKED)));
}

void PegMarkButton::InitClient() {
  mClient = mReal;
}

void PegMarkButton::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  if (!(Style() & AF_TRANSPARENT)) {
    COLORVAL fill = GetColor(PCI_NORMAL);
    Screen()->Rectangle(this, mReal, PegColor(fill, fill, CF_FILL), 0);
  }
  COLORVAL ink = IsEnabled() ? GetColor(PCI_NTEXT) : COLORVAL{DARKGRAY};
  // The mark: a square at the left, as high as the text less two pixels.
  int side = std::min<int>(std::max(Screen()->TextHeight("", GetFont()) - 2, 7), mClient.Height());
  // Centres the mark: with a text height of 16 and a client height of 20, side is 14 and the mark
  // starts 3 pixels down.
  int top = mClient.top + (mClient.Height() - side) / 2;
  PegRect box(mClient.left + 1, top, mClient.left + side, top + side - 1);
  DrawMark(box, ink);
  PegRect text(box.right + 3, mClient.top, mClient.right, mClient.bottom);
  host::gui::DrawTextIn(this, text, DataGet(), ink, GetFont(), TJ_LEFT, TJ_LEFT);
  DrawFocusIndicator(false);
  EndDraw();
}
