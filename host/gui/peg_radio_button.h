#pragma once
// PegRadioButton: one choice of a set. The radio buttons with the same
// parent form one set: selecting one deselects the others. A click selects
// the button (PSF_DOT_OFF from the one it replaces, then PSF_DOT_ON and
// PSF_CLICKED to the parent); a click on the selected one sends only the
// PSF_CLICKED. SetSelected changes the set without signals.

#include "host/gui/peg_mark_button.h"

class PegRadioButton : public PegMarkButton {
public:
  PegRadioButton(const PegRect &rect, const char *text, WORD id = 0, WORD style = AF_ENABLED,
                 const PegFont *font = nullptr);

  // Selecting deselects the other buttons of the set (and redraws them when
  // shown).
  void SetSelected(bool on = true);

protected:
  void OnClick() override;
  void DrawMark(const PegRect &box, COLORVAL ink) override;

private:
  // The other selected buttons of the set are deselected; each deselected
  // one sends PSF_DOT_OFF when signals is set.
  void DeselectOthers(bool signals);
};
