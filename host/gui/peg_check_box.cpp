/*
 * Adds an on/off state to the mark button: a click flips it, redraws and then signals, and
 * DrawMark shows it as a cross in the box.
 */
#include "host/gui/peg_check_box.h"

#include "host/gui/peg_screen.h"

PegCheckBox::PegCheckBox(const PegRect &rect, const char *text, WORD id, WORD style,
                         const PegFont *font)
    : PegMarkButton(rect, text, id, style, font,
                    static_cast<WORD>((1u << PSF_CHECK_ON) | (1u << PSF_CHECK_OFF))) {}

void PegCheckBox::OnClick() {
  selected_ = !selected_;
  Redraw();
  // The new state is already stored and drawn, so a handler of either signal sees it.
  CheckSendSignal(selected_ ? PSF_CHECK_ON : PSF_CHECK_OFF);
  CheckSendSignal(PSF_CLICKED);
}

void PegCheckBox::DrawMark(const PegRect &box, COLORVAL ink) {
  Screen()->Rectangle(this, box, PegColor(ink, MarkFill(), CF_FILL), 1);
  if (selected_) {
    // The inset keeps the cross clear of the one-pixel outline.
    PegRect in = box.Inset(2);
    Screen()->Line(this, in.left, in.top, in.right, in.bottom, PegColor(ink, ink, CF_NONE), 1);
    Screen()->Line(this, in.left, in.bottom, in.right, in.top, PegColor(ink, ink, CF_NONE), 1);
  }
}
