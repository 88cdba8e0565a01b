#pragma once
// PegCheckBox: a box with a check mark and a text. A click toggles the mark
// and sends PSF_CHECK_ON or PSF_CHECK_OFF, then PSF_CLICKED (all three in
// the signal mask from the start). SetSelected changes the mark without
// signals.

#include "host/gui/peg_button.h"
#include "host/gui/peg_text_thing.h"

class PegCheckBox : public PegButton, public PegTextThing {
public:
  PegCheckBox(const PegRect &rect, const char *text, WORD id = 0, WORD style = AF_ENABLED,
              const PegFont *font = nullptr);

  void Draw() override;
  void InitClient() override;

  bool IsSelected() const { return selected_; }
  void SetSelected(bool on = true);

protected:
  void OnClick() override;

private:
  bool selected_ = false;
};

namespace host::gui {

// The square of a check box's or radio button's mark, at the left of the
// control's client area and vertically centred.
PegRect MarkRect(const PegRect &client, const PegFont *font);
// Draws the text of a check box or radio button beside its mark.
void DrawMarkedText(PegThing *caller, const PegRect &client, const char *text, COLORVAL color,
                    const PegFont *font);

} // namespace host::gui
