/*
 * Keeps at most one radio button selected among the siblings under one parent and draws its round
 * mark. Clicks and SetSelected both clear the others through DeselectOthers before setting
 * selected_, but only a click sends signals. The set is not stored anywhere; it is found by
 * walking the parent's children each time.
 */
#include "host/gui/peg_radio_button.h"

#include "host/gui/peg_screen.h"

PegRadioButton::PegRadioButton(const PegRect &rect, const char *text, WORD id, WORD style,
                               const PegFont *font)
    : PegMarkButton(rect, text, id, style, font,
                    static_cast<WORD>((1u << PSF_DOT_ON) | (1u << PSF_DOT_OFF))) {}

void PegRadioButton::DeselectOthers(bool signals) {
  // Without a parent there are no siblings, so nothing needs clearing.
  if (!Parent())
    return;
  for (PegThing *t = Parent()->First(); t; t = t->Next()) {
    auto *other = dynamic_cast<PegRadioButton *>(t);
    if (!other || other == this || !other->selected_)
      continue;
    other->selected_ = false;
    other->Redraw();
    if (signals)
      other->CheckSendSignal(PSF_DOT_OFF);
  }
}

void PegRadioButton::SetSelected(bool on) {
  if (on)
    DeselectOthers(false);
  selected_ = on;
}

void PegRadioButton::OnClick() {
  if (!selected_) {
    // The old choice goes first, so a handler of PSF_DOT_OFF finds no button of the set selected
    // yet.
    DeselectOthers(true);
    selected_ = true;
    Redraw();
    CheckSendSignal(PSF_DOT_ON);
  }
  CheckSendSignal(PSF_CLICKED);
}

void PegRadioButton::DrawMark(const PegRect &box, COLORVAL ink) {
  // A round mark: an octagon in the square, a smaller one as the dot.
  auto octagon = [](const PegRect &r, PegPoint *p) {
    // One corner cut serves both directions, so the box should be square. For a box from 0 to 11,
    // c is 4 and the top edge runs from 4 to 7.
    int c = r.Width() / 3;
    p[0] = PegPoint(r.left + c, r.top);
    p[1] = PegPoint(r.right - c, r.top);
    p[2] = PegPoint(r.right, r.top + c);
    p[3] = PegPoint(r.right, r.bottom - c);
    p[4] = PegPoint(r.right - c, r.bottom);
    p[5] = PegPoint(r.left + c, r.bottom);
    p[6] = PegPoint(r.left, r.bottom - c);
    p[7] = PegPoint(r.left, r.top + c);
  };
  PegPoint ring[8];
  octagon(box, ring);
  Screen()->Polygon(this, ring, 8, PegColor(ink, MarkFill(), CF_FILL), 1);
  // Small boxes get no dot. At width 7 the inset is 2, which leaves a dot 3 pixels wide; at width
  // 12 it is 4, leaving 4 pixels.
  if (selected_ && box.Width() > 6) {
    PegPoint dot[8];
    octagon(box.Inset(box.Width() / 4 + 1), dot);
    Screen()->Polygon(this, dot, 8, PegColor(ink, ink, CF_FILL), 1);
  }
}
