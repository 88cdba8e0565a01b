#pragma once
// PegIcon: shows a bitmap at the top left of its client area. The bitmap
// belongs to the caller and must outlive the icon.

#include "host/gui/peg_bitmap.h"
#include "host/gui/peg_thing.h"

class PegIcon : public PegThing {
public:
  PegIcon(const PegRect &rect, PegBitmap *bitmap, WORD id = 0, WORD style = FF_NONE);
  // At (left, top), sized to the bitmap.
  PegIcon(int left, int top, PegBitmap *bitmap, WORD id = 0, WORD style = FF_NONE);

  void Draw() override;
  PegBitmap *GetIcon() const { return bitmap_; }
  // Takes another bitmap; the caller redraws.
  void SetIcon(PegBitmap *bitmap) { bitmap_ = bitmap; }

private:
  PegBitmap *bitmap_;
};
