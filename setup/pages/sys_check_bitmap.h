#pragma once
// An on/off status icon. Check may be called from any thread: it switches
// the state and asks the GUI thread to redraw the icon, so the drawing stays
// on the GUI thread.

#include <atomic>

#include "host/gui/peg.h"

class SysCheckBitmap : public PegIcon {
public:
  SysCheckBitmap(const PegRect &rect, PegBitmap *on, PegBitmap *off, WORD id);

  void Check(bool on);
  bool IsChecked() const { return state_; }
  void Draw() override;

private:
  std::atomic<bool> state_{false};
  PegBitmap *on_;
  PegBitmap *off_;
};
