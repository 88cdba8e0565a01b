// The drawing primitives of the screen. Each one takes the screen lock,
// works out where the caller may paint and writes clipped spans.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/gui/peg_screen.h"
#include "host/gui/peg_thing.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace

// Paints columns x0 to x1 of row y, both ends included and in either order. Nothing here checks
// the buffer bounds, so the clip rectangles must lie inside the screen. For columns 5 to 20 and a
// rectangle spanning 10 to 15, six bytes are set.
void PegScreen::Span(const std::vector<PegRect> &clip, int y, int x0, int x1, COLORVAL color) {
  if (x1 < x0)
    std::swap(x0, x1);
  for (const PegRect &r : clip) {
    if (y < r.top || y > r.bottom)
      continue;
    int a = std::max<int>(x0, r.left), b = std::min<int>(x1, r.right);
    if (a <= b)
      std::memset(pixels_ + static_cast<std::size_t>(y) * width_ + a, color,
                  static_cast<std::size_t>(b - a + 1));
  }
}

// Bresenham's line; a wider line repeats each point across the minor axis.
void PegScreen::LineOn(const std::vector<PegRect> &clip, int x1, int y1, int x2, int y2,
                       COLORVAL color, int width) {
  if (width < 1)
    return;
  int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  bool steep = dy > dx;
  // Offsets across the line, with the odd pixel on the positive side: width 3 gives -1 to 1, width
  // 4 gives -1 to 2.
  int lo = -(width - 1) / 2, hi = width / 2;
  int err = dx - dy;
  // The point is painted before the end test, so both end points are drawn and a line of zero
  // length still paints one point.
  for (;;) {
    if (steep)
      Span(clip, y1, x1 + lo, x1 + hi, color);
    else
      for (int k = lo; k <= hi; ++k)
        Plot(clip, x1, y1 + k, color);
    if (x1 == x2 && y1 == y2)
      break;
    // Both tests use the same e2, so one pass can step in x and y together. From (0,0) to (3,1)
    // the points are (0,0), (1,0), (2,1) and (3,1).
    int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x1 += sx;
    }
    if (e2 < dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void PegScreen::Line(PegThing *caller, int x1, int y1, int x2, int y2, const PegColor &color,
                     int width) {
  // The clip list is computed and used under one hold of the lock, here and in the other
  // primitives, so their pixel writes do not interleave.
  Guard hold(lock_);
  LineOn(ClipList(caller), x1, y1, x2, y2, color.foreground, width);
}

void PegScreen::Rectangle(PegThing *caller, const PegRect &rect, const PegColor &color, int width) {
  Guard hold(lock_);
  std::vector<PegRect> clip = ClipList(caller);
  if (clip.empty() || rect.IsEmpty())
    return;
  // A negative width counts as no border; the fill may then reach the rectangle's edges.
  int w = std::max(0, width);
  for (int y = rect.top; y <= rect.bottom; ++y) {
    // Edges are inclusive: with rows 0 to 9 and w = 2, rows 0, 1, 8 and 9 are solid border and
    // only rows 2 to 7 have an interior.
    bool edgeRow = y < rect.top + w || y > rect.bottom - w;
    if (edgeRow) {
      Span(clip, y, rect.left, rect.right, color.foreground);
      continue;
    }
    if (w > 0) {
      // The min and max keep a border thicker than the rectangle from spilling over the opposite
      // side.
      Span(clip, y, rect.left, std::min<int>(rect.left + w - 1, rect.right), color.foreground);
      Span(clip, y, std::max<int>(rect.right - w + 1, rect.left), rect.right, color.foreground);
    }
    // When the two side borders meet or overlap no interior is left, and the test keeps Span from
    // swapping the crossed ends and painting over the border.
    if ((color.flags & CF_FILL) && rect.left + w <= rect.right - w)
      Span(clip, y, rect.left + w, rect.right - w, color.background);
  }
}

// Even-odd fill sampled at pixel centres: a row y is filled between pairs of
// edge crossings; an edge counts for rows from its upper end up to, but not
// including, its lower end, so shared vertices are not counted twice.
void PegScreen::FillPolygon(const std::vector<PegRect> &clip, const PegPoint *points, int count,
                            COLORVAL color) {
  // Reads points[0] at once, so count must be at least 1; Polygon calls this with three or more.
  int top = points[0].y, bottom = points[0].y;
  for (int i = 1; i < count; ++i) {
    top = std::min<int>(top, points[i].y);
    bottom = std::max<int>(bottom, points[i].y);
  }
  // Rows off the screen could not be painted anyway, so clamping only saves the work for polygons
  // that reach far outside.
  top = std::max(top, 0);
  bottom = std::min(bottom, height_ - 1);
  std::vector<int> xs;
  for (int y = top; y <= bottom; ++y) {
    xs.clear();
    for (int i = 0; i < count; ++i) {
      const PegPoint &a = points[i];
      const PegPoint &b = points[(i + 1) % count];
      // A horizontal edge has no single crossing, and skipping it also keeps den from being zero
      // below.
      if (a.y == b.y)
        continue;
      const PegPoint &upper = a.y < b.y ? a : b;
      const PegPoint &lower = a.y < b.y ? b : a;
      if (y < upper.y || y >= lower.y)
        continue;
      // x of the crossing, rounded to the nearest pixel centre.
      int num = (y - upper.y) * (lower.x - upper.x);
      int den = lower.y - upper.y;
      // Computes floor(x + 1/2) in integers by scaling everything by 2 * den. For an edge from
      // (0,0) to (3,2) at y = 1, num = 3 and den = 2, so twice = 8 and x = 8 / 4 = 2.
      int twice = 2 * upper.x * den + 2 * num + den;
      // Integer division truncates towards zero, so negative values need their own branch to round
      // down. With the lower end at (-3,2), twice = -4 and x = -(7 / 4) = -1, the rounding of
      // -1.5.
      int x = twice >= 0 ? twice / (2 * den) : -((-twice + 2 * den - 1) / (2 * den));
      xs.push_back(x);
    }
    std::sort(xs.begin(), xs.end());
    // After sorting, crossings 0 and 1 bound the first filled run, 2 and 3 the next; the columns
    // between pairs stay unpainted.
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
      Span(clip, y, xs[i], xs[i + 1], color);
  }
}

void PegScreen::Polygon(PegThing *caller, const PegPoint *points, int count, const PegColor &color,
                        int width) {
  if (!points || count < 2)
    return;
  Guard hold(lock_);
  std::vector<PegRect> clip = ClipList(caller);
  if (clip.empty())
    return;
  // The fill goes first so that the outline, which lies partly inside the shape, is painted over
  // it.
  if ((color.flags & CF_FILL) && count >= 3)
    FillPolygon(clip, points, count, color.background);
  if (width > 0)
    for (int i = 0; i < count; ++i) {
      const PegPoint &a = points[i];
      // The modulo joins the last point back to the first, so callers need not repeat the starting
      // point.
      const PegPoint &b = points[(i + 1) % count];
      LineOn(clip, a.x, a.y, b.x, b.y, color.foreground, width);
    }
}

// Must agree with the number of rings Frame draws for the same style, since each ring is one pixel
// thick.
int PegScreen::FrameWidth(WORD style) {
  switch (style & FF_MASK) {
  case FF_THIN:
    return 1;
  case FF_RAISED:
  case FF_RECESSED:
    return 2;
  default:
    return 0;
  }
}

// Each ring: the top row and left column in the first colour, the bottom
// row and right column (with both far corners) in the second.
void PegScreen::Frame(PegThing *caller, const PegRect &rect, WORD style) {
  struct Ring {
    COLORVAL topLeft, bottomRight;
  };
  // Rings are listed from the outside in. Raised has the lighter colours at the top left and
  // recessed the darker ones, which gives the impression of depth.
  Ring rings[2];
  int count = 0;
  switch (style & FF_MASK) {
  case FF_THIN:
    rings[count++] = {BLACK, BLACK};
    break;
  case FF_RAISED:
    rings[count++] = {WHITE, BLACK};
    rings[count++] = {LIGHTGRAY, DARKGRAY};
    break;
  case FF_RECESSED:
    rings[count++] = {DARKGRAY, WHITE};
    rings[count++] = {BLACK, LIGHTGRAY};
    break;
  default:
    return;
  }
  Guard hold(lock_);
  std::vector<PegRect> clip = ClipList(caller);
  PegRect r = rect;
  // Each ring lies one pixel inside the last; a rectangle too small for the second ring gets only
  // the first.
  for (int i = 0; i < count && !r.IsEmpty(); ++i, r = r.Inset(1)) {
    Span(clip, r.top, r.left, r.right - 1, rings[i].topLeft);
    for (int y = r.top + 1; y < r.bottom; ++y)
      Plot(clip, r.left, y, rings[i].topLeft);
    Span(clip, r.bottom, r.left, r.right, rings[i].bottomRight);
    for (int y = r.top; y < r.bottom; ++y)
      Plot(clip, r.right, y, rings[i].bottomRight);
  }
}

// Bitmaps of other depths are ignored. Source rows are taken as exactly width bytes, with no
// padding between them.
void PegScreen::Bitmap(PegThing *caller, PegPoint where, const PegBitmap *bitmap) {
  if (!bitmap || !bitmap->data || bitmap->bitsPerPixel != 8)
    return;
  Guard hold(lock_);
  std::vector<PegRect> clip = ClipList(caller);
  for (const PegRect &r : clip) {
    // Intersecting the clip rectangle with the bitmap's placement keeps both the source and the
    // destination index in range, even when where is negative.
    int y0 = std::max<int>(r.top, where.y),
        y1 = std::min<int>(r.bottom, where.y + bitmap->height - 1);
    int x0 = std::max<int>(r.left, where.x),
        x1 = std::min<int>(r.right, where.x + bitmap->width - 1);
    for (int y = y0; y <= y1; ++y) {
      const UCHAR *src = bitmap->data + static_cast<std::size_t>(y - where.y) * bitmap->width;
      UCHAR *dst = pixels_ + static_cast<std::size_t>(y) * width_;
      for (int x = x0; x <= x1; ++x) {
        UCHAR c = src[x - where.x];
        if (c != bitmap->transColor)
          dst[x] = c;
      }
    }
  }
}

void PegScreen::DrawText(PegThing *caller, PegPoint where, const char *text, const PegColor &color,
                         const PegFont *font, int count) {
  if (!text)
    return;
  if (!font)
    font = &SysFont;
  Guard hold(lock_);
  std::vector<PegRect> clip = ClipList(caller);
  if (clip.empty())
    return;
  int x = where.x;
  // A negative count means the whole string; otherwise the text ends at count or at the
  // terminating zero, whichever comes first.
  for (int i = 0; text[i] && (count < 0 || i < count); ++i) {
    unsigned c = static_cast<unsigned char>(text[i]);
    const PegFont *page = host::gui::FontPageFor(font, c);
    // A character no page covers is skipped without advancing x, which matches the zero width
    // TextWidth gives it.
    if (!page)
      continue;
    // Offsets are bit positions within a glyph row, and the next entry marks where the glyph ends.
    // Offsets 12 and 20 give an 8-pixel glyph whose first pixel is in byte 1 under mask 0x08.
    int bit0 = page->offsets[c - page->firstChar];
    int w = page->offsets[c - page->firstChar + 1] - bit0;
    if (color.flags & CF_FILL)
      for (int row = 0; row < font->height; ++row)
        Span(clip, where.y + row, x, x + w - 1, color.background);
    for (int row = 0; row < page->height; ++row) {
      const UCHAR *line = page->data + static_cast<std::size_t>(row) * page->bytesPerLine;
      for (int col = 0; col < w; ++col) {
        int bit = bit0 + col;
        if (line[bit >> 3] & (0x80 >> (bit & 7)))
          Plot(clip, x + col, where.y + row, color.foreground);
      }
    }
    x += w;
  }
}
