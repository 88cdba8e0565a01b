#pragma once
// PegMessageWindow: a dialog that shows a message (lines split at '\n')
// under a title and the buttons its style names (MW_OK, MW_YES, MW_NO,
// MW_ABORT, MW_RETRY, MW_CANCEL; the first is the default button). It sizes
// itself to its content at the top left of the screen; the caller centres
// it. Execute returns the IDB_ id of the button pressed.

#include "host/gui/peg_bitmap.h"
#include "host/gui/peg_dialog.h"
#include "host/gui/peg_font.h"

class PegMessageWindow : public PegDialog {
public:
  PegMessageWindow(const char *title, const char *message, PegThing *owner = nullptr,
                   WORD style = MW_OK | FF_RAISED, PegBitmap *icon = nullptr,
                   const PegFont *font = nullptr);
};
