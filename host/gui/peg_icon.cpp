/*
 * Draws a border and, when one is set, a bitmap at the client area's corner; the constructor opts
 * out of keyboard focus.
 */
#include "host/gui/peg_icon.h"

#include "host/gui/peg_screen.h"

namespace {

PegRect BitmapRect(int left, int top, const PegBitmap *bitmap, WORD style) {
  int frame = PegScreen::FrameWidth(style);
  int w = bitmap ? bitmap->width : 0, h = bitmap ? bitmap->height : 0;
  // Corners are inclusive, hence the - 1: a 16 by 16 bitmap with a 2-pixel frame at (0, 0) ends at
  // 19.
  return PegRect(left, top, left + w + 2 * frame - 1, top + h + 2 * frame - 1);
}

} // namespace

PegIcon::PegIcon(const PegRect &rect, PegBitmap *bitmap, WORD id, WORD style)
    : PegThing(rect, id, style), bitmap_(bitmap) {
  RemoveStatus(PSF_ACCEPTS_FOCUS);
}

PegIcon::PegIcon(int left, int top, PegBitmap *bitmap, WORD id, WORD style)
    : PegIcon(BitmapRect(left, top, bitmap, style), bitmap, id, style) {}

void PegIcon::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  StandardBorder(GetColor(PCI_NORMAL));
  if (bitmap_)
    Screen()->Bitmap(this, PegPoint(mClient.left, mClient.top), bitmap_);
  DrawChildren();
  EndDraw();
}
