#pragma once
// Points and rectangles of the kit, in screen pixels. A rectangle includes
// both its left/top and right/bottom edges, so a one-pixel rectangle has
// left == right; it is empty when right < left or bottom < top.

#include <algorithm>

#include "host/kernel/win_types.h"

struct PegPoint {
  SHORT x = 0;
  SHORT y = 0;
  PegPoint() = default;
  PegPoint(int px, int py) : x(static_cast<SHORT>(px)), y(static_cast<SHORT>(py)) {}
  bool operator==(const PegPoint &o) const { return x == o.x && y == o.y; }
  bool operator!=(const PegPoint &o) const { return !(*this == o); }
};

struct PegRect {
  SHORT left = 0;
  SHORT top = 0;
  SHORT right = -1;
  SHORT bottom = -1;

  PegRect() = default;
  PegRect(int l, int t, int r, int b) { Set(l, t, r, b); }

  void Set(int l, int t, int r, int b) {
    left = static_cast<SHORT>(l);
    top = static_cast<SHORT>(t);
    right = static_cast<SHORT>(r);
    bottom = static_cast<SHORT>(b);
  }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  bool IsEmpty() const { return right < left || bottom < top; }
  bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  bool Contains(const PegPoint &p) const { return Contains(p.x, p.y); }
  bool Contains(const PegRect &r) const {
    return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
  }
  bool Overlap(const PegRect &r) const { return !(*this & r).IsEmpty(); }

  // Moves the rectangle by dx, dy.
  void Shift(int dx, int dy) { Set(left + dx, top + dy, right + dx, bottom + dy); }
  // Moves the rectangle inwards by n on every side (outwards for negative n).
  PegRect Inset(int n) const { return PegRect(left + n, top + n, right - n, bottom - n); }

  // Intersection.
  PegRect operator&(const PegRect &r) const {
    return PegRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                   std::min(bottom, r.bottom));
  }
  PegRect &operator&=(const PegRect &r) { return *this = *this & r; }
  // Smallest rectangle holding both; an empty side does not count.
  PegRect operator|(const PegRect &r) const {
    if (IsEmpty())
      return r;
    if (r.IsEmpty())
      return *this;
    return PegRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                   std::max(bottom, r.bottom));
  }
  PegRect &operator|=(const PegRect &r) { return *this = *this | r; }

  bool operator==(const PegRect &r) const {
    return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
  }
  bool operator!=(const PegRect &r) const { return !(*this == r); }
};
