#pragma once
// PegCheckBox: a box with a check mark and a text. A click toggles the mark
// and sends PSF_CHECK_ON or PSF_CHECK_OFF, then PSF_CLICKED (all three in
// the signal mask from the start). SetSelected changes the mark without
// signals.

#include "host/gui/peg_mark_button.h"

class PegCheckBox : public PegMarkButton {
public:
  PegCheckBox(const PegRect &rect, const char *text, WORD id = 0, WORD style = AF_ENABLED,
              const PegFont *font = nullptr);

  void SetSelected(bool on = true) { selected_ = on; }

protected:
  void OnClick() override;
  void DrawMark(const PegRect &box, COLORVAL ink) override;
};
