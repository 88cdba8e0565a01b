/*
 * Check only swaps the atomic state and queues a PM_DRAW; Draw chooses the bitmap when it runs, so
 * the newest state shows.
 */
#include "setup/pages/sys_check_bitmap.h"

SysCheckBitmap::SysCheckBitmap(const PegRect &rect, PegBitmap *on, PegBitmap *off, WORD id)
    : PegIcon(rect, off, id, FF_NONE), on_(on), off_(off) {
  RemoveStatus(0x0442);
}

void SysCheckBitmap::Check(bool on) {
  if (state_.exchange(on) == on)
    return;
  PegMessage redraw(PM_DRAW, this);
  MessageQueue()->Push(redraw);
}

void SysCheckBitmap::Draw() {
  SetIcon(state_ ? on_ : off_);
  PegIcon::Draw();
}
