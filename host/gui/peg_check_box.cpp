#include "host/gui/peg_check_box.h"

#include <algorithm>

#include "host/gui/control_text.h"
#include "host/gui/peg_screen.h"

namespace host::gui {

PegRect MarkRect(const PegRect &client, const PegFont *font) {
  int side =
      std::min<int>(std::max(PegThing::Screen()->TextHeight("", font) - 2, 7), client.Height());
  int top = client.top + (client.Height() - side) / 2;
  return PegRect(client.left + 1, top, client.left + side, top + side - 1);
}

void DrawMarkedText(PegThing *caller, const PegRect &client, const char *text, COLORVAL color,
                    const PegFont *font) {
  PegRect mark = MarkRect(client, font);
  PegRect area(mark.right + 3, client.top, client.right, client.bottom);
  DrawTextIn(caller, area, text, color, font, TJ_LEFT, TJ_LEFT);
}

} // namespace host::gui

PegCheckBox::PegCheckBox(const PegRect &rect, const char *text, WORD id, WORD style,
                         const PegFont *font)
    : PegButton(rect, id, style), PegTextThing(text, (style & TT_COPY) != 0, font) {
  InitClient();
  SetSignals(static_cast<WORD>((1u << PSF_CLICKED) | (1u << PSF_CHECK_ON) | (1u << PSF_CHECK_OFF)));
}

void PegCheckBox::InitClient() {
  mClient = mReal;
}

void PegCheckBox::SetSelected(bool on) {
  selected_ = on;
}

void PegCheckBox::OnClick() {
  selected_ = !selected_;
  Redraw();
  CheckSendSignal(selected_ ? PSF_CHECK_ON : PSF_CHECK_OFF);
  CheckSendSignal(PSF_CLICKED);
}

void PegCheckBox::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  if (!(Style() & AF_TRANSPARENT)) {
    COLORVAL fill = GetColor(PCI_NORMAL);
    Screen()->Rectangle(this, mReal, PegColor(fill, fill, CF_FILL), 0);
  }
  COLORVAL ink = IsEnabled() ? GetColor(PCI_NTEXT) : COLORVAL{DARKGRAY};
  PegRect box = host::gui::MarkRect(mClient, GetFont());
  Screen()->Rectangle(this, box, PegColor(ink, IsPressed() ? LIGHTGRAY : WHITE, CF_FILL), 1);
  if (selected_) {
    PegRect in = box.Inset(2);
    Screen()->Line(this, in.left, in.top, in.right, in.bottom, PegColor(ink, ink, CF_NONE), 1);
    Screen()->Line(this, in.left, in.bottom, in.right, in.top, PegColor(ink, ink, CF_NONE), 1);
  }
  host::gui::DrawMarkedText(this, mClient, DataGet(), ink, GetFont());
  DrawFocusIndicator(false);
  EndDraw();
}
