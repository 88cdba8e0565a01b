#pragma once
// PegPrompt: a line of text. With AF_ENABLED it can be touched: a press and
// release on it send PSF_CLICKED (edit fields open their editor on it);
// without, it takes no input and no focus.

#include "host/gui/peg_text_thing.h"
#include "host/gui/peg_thing.h"

class PegPrompt : public PegThing, public PegTextThing {
public:
  PegPrompt(const PegRect &rect, const char *text, WORD id = 0,
            WORD style = FF_NONE | TJ_LEFT | AF_TRANSPARENT, const PegFont *font = nullptr);
  // At (left, top), sized to the text.
  PegPrompt(int left, int top, const char *text, WORD id = 0,
            WORD style = FF_NONE | TJ_LEFT | AF_TRANSPARENT, const PegFont *font = nullptr);
  // At (left, top), width pixels wide, as high as the font's line.
  PegPrompt(int left, int top, int width, const char *text, WORD id = 0,
            WORD style = FF_NONE | TJ_LEFT | AF_TRANSPARENT, const PegFont *font = nullptr);

  int Message(const PegMessage &message) override;
  void Draw() override;

private:
  void Setup();
  bool held_ = false;
};
