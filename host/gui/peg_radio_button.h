#pragma once
// PegRadioButton: one choice of a set. The radio buttons with the same
// parent form one set: selecting one deselects the others. A click selects
// the button (PSF_DOT_ON to the parent, PSF_DOT_OFF from the one it
// replaces, then PSF_CLICKED); a click on the selected one changes nothing
// but the PSF_CLICKED. SetSelected changes the set without signals.

#include "host/gui/peg_button.h"
#include "host/gui/peg_text_thing.h"

class PegRadioButton : public PegButton, public PegTextThing {
public:
  PegRadioButton(const PegRect &rect, const char *text, WORD id = 0, WORD style = AF_ENABLED,
                 const PegFont *font = nullptr);

  void Draw() override;
  void InitClient() override;

  bool IsSelected() const { return selected_; }
  // Selecting deselects the other buttons of the set (and redraws them when
  // shown).
  void SetSelected(bool on = true);

protected:
  void OnClick() override;

private:
  // The other selected buttons of the set are deselected; each deselected
  // one sends PSF_DOT_OFF when signals is set.
  void DeselectOthers(bool signals);

  bool selected_ = false;
};
