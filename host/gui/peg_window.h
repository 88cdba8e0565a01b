#pragma once
// PegWindow: a framed object that pages and dialogs derive from. It can run
// modally (Execute) and closes on PM_CLOSE.

#include "host/gui/peg_thing.h"

class PegWindow : public PegThing {
public:
  explicit PegWindow(const PegRect &rect, WORD style = FF_THIN);
  explicit PegWindow(WORD style = FF_THIN);
  ~PegWindow() override = default;

  int Message(const PegMessage &message) override;
  void Draw() override;

  // Shows the window (when not yet on the screen) and runs it modally until
  // EndModal; the kit then destroys it. Returns the result given to EndModal.
  virtual int Execute();
  // Ends Execute with result.
  void EndModal(int result);
};
