/*
 * Each placement function starts from the object's present corner, replaces a coordinate only when
 * its nibble of flags matches a case, and lets MoveTo shift the rectangle. Right and bottom edges
 * belong to a rectangle, hence the +1 terms.
 */
#include "setup/pages/placement.h"

namespace {

// Centred in a..b, as the pages have always placed things.
int Centred(int a, int b, int size) {
  // A size of 4 in 10..19 gives (19 - 10 - 4 + 1) / 2 + 10 = 13, so 13..16 leaves three pixels on
  // either side.
  return (b - a - size + 1) / 2 + a;
}

void MoveTo(PegThing *obj, int left, int top) {
  PegRect rect = obj->mReal;
  rect.Shift(left - rect.left, top - rect.top);
  obj->Resize(rect);
}

} // namespace

void Align(PegThing *obj, WORD flags, const PegRect &ref, int dx, int dy) {
  const int w = obj->mReal.Width(), h = obj->mReal.Height();
  int left = obj->mReal.left, top = obj->mReal.top;
  switch (flags & 0x0F) {
  case 1:
    left = ref.left + dx;
    break;
  case 2:
    left = ref.right + dx - w + 1;
    break;
  case 3:
    left = Centred(ref.left, ref.right, w);
    break;
  }
  switch (flags & 0xF0) {
  case 0x10:
    top = ref.top + dy;
    break;
  case 0x20:
    top = ref.bottom + dy - h + 1;
    break;
  case 0x30:
    top = Centred(ref.top, ref.bottom, h);
    break;
  }
  MoveTo(obj, left, top);
}

void Align(PegThing *obj, WORD flags, short x, short y) {
  const int w = obj->mReal.Width(), h = obj->mReal.Height();
  int left = obj->mReal.left, top = obj->mReal.top;
  switch (flags & 0x0F) {
  case 1:
    left = x;
    break;
  case 2:
    left = x - w + 1;
    break;
  case 3:
    left = x - w / 2;
    break;
  }
  switch (flags & 0xF0) {
  case 0x10:
    top = y;
    break;
  case 0x20:
    top = y - h + 1;
    break;
  case 0x30:
    top = y - h / 2;
    break;
  }
  MoveTo(obj, left, top);
}

void Attach(PegThing *obj, WORD flags, const PegRect &ref, WORD dx, WORD dy) {
  const int w = obj->mReal.Width(), h = obj->mReal.Height();
  int left = obj->mReal.left, top = obj->mReal.top;
  switch (flags & 0x0F) {
  case 1:
    // With ref.left 100, dx 5 and w 20 this gives 75: the object covers 75..94 and the five pixels
    // 95..99 stay free.
    left = ref.left - dx - 1 - w + 1;
    break;
  case 2:
    left = ref.right + dx + 1;
    break;
  }
  switch (flags & 0xF0) {
  case 0x10:
    top = ref.top - dy - 1 - h + 1;
    break;
  case 0x20:
    top = ref.bottom + dy + 1;
    break;
  }
  MoveTo(obj, left, top);
}
