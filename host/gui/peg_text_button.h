#pragma once
// PegTextButton: a push button that shows a text, centred unless the
// style's TJ_ bits say otherwise, in the text colour (dark grey while the
// button is disabled).

#include "host/gui/peg_button.h"
#include "host/gui/peg_text_thing.h"

class PegTextButton : public PegButton, public PegTextThing {
public:
  PegTextButton(const PegRect &rect, const char *text, WORD id = 0, WORD style = AF_ENABLED,
                const PegFont *font = nullptr);
  // At (left, top), sized to the text.
  PegTextButton(int left, int top, const char *text, WORD id = 0, WORD style = AF_ENABLED,
                const PegFont *font = nullptr);

  void Draw() override;
};
