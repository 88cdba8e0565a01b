#pragma once
// PegGroup: a titled frame that holds controls; the radio buttons inside one
// group form one set. The title sits on the frame's top line.

#include "host/gui/peg_text_thing.h"
#include "host/gui/peg_thing.h"

class PegGroup : public PegThing, public PegTextThing {
public:
  PegGroup(const PegRect &rect, const char *text, WORD style = TT_COPY | FF_NONE,
           const PegFont *font = nullptr);

  void Draw() override;
  void InitClient() override;
  void SetFont(const PegFont *font) override;
};
