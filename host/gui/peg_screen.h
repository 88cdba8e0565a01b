#pragma once
// The kit screen: an 8-bit palette framebuffer (640x480 unless the machine
// description's [Display] Width and Height say otherwise), the drawing
// primitives, fonts and text metrics, and the pointer.
//
// Drawing follows invalidation: a thread first invalidates the area it wants
// to paint (Invalidate), then draws between BeginDraw and EndDraw; every
// primitive is clipped to that thread's invalid area, to the calling
// object's visible part (its rectangle inside its parents' client areas,
// less what windows and siblings above it cover) and to the screen. The
// invalid area is forgotten when the outermost EndDraw of the thread
// returns. BeginDraw takes the screen lock, so any thread may draw: drawing
// is serialised and the object tree does not change under a drawing thread.

#include <cstddef>
#include <mutex>
#include <vector>

#include "host/gui/peg_bitmap.h"
#include "host/gui/peg_color.h"
#include "host/gui/peg_font.h"
#include "host/gui/peg_rect.h"
#include "host/gui/peg_styles.h"

class PegThing;

class PegScreen {
public:
  PegScreen(int width, int height);
  ~PegScreen();
  PegScreen(const PegScreen &) = delete;
  PegScreen &operator=(const PegScreen &) = delete;

  int GetXRes() const { return width_; }
  int GetYRes() const { return height_; }
  PegRect Rect() const { return PegRect(0, 0, width_ - 1, height_ - 1); }

  // Invalidation and the screen lock.
  void Invalidate(const PegRect &rect);
  PegRect InvalidArea() const;
  void BeginDraw(PegThing *caller);
  void EndDraw(PegThing *caller);

  // Primitives. caller null: clipped to the invalid area and the screen only.
  void Line(PegThing *caller, int x1, int y1, int x2, int y2, const PegColor &color, int width = 1);
  // Outline of `width` pixels inside rect in the foreground (none for 0),
  // the inside filled with the background when the colour has CF_FILL.
  void Rectangle(PegThing *caller, const PegRect &rect, const PegColor &color, int width = 1);
  // A closed polygon: inside (even-odd rule, pixel centres) filled with the
  // background when CF_FILL, edges drawn as lines in the foreground when
  // width > 0.
  void Polygon(PegThing *caller, const PegPoint *points, int count, const PegColor &color,
               int width = 1);
  // Text with the top left of its first cell at where; count < 0: the whole
  // string. With CF_FILL the cells are painted with the background first.
  void DrawText(PegThing *caller, PegPoint where, const char *text, const PegColor &color,
                const PegFont *font = nullptr, int count = -1);
  // A bitmap with its top left at where; transparent pixels are skipped.
  void Bitmap(PegThing *caller, PegPoint where, const PegBitmap *bitmap);
  // The frame of a style's FF_ bits inside rect (thin: one black ring;
  // raised and recessed: two rings, light and dark).
  void Frame(PegThing *caller, const PegRect &rect, WORD style);
  static int FrameWidth(WORD style);

  // Fonts and text metrics (null font: SysFont).
  int TextWidth(const char *text, const PegFont *font = nullptr, int count = -1) const;
  int TextHeight(const char *text, const PegFont *font = nullptr) const;
  // Widest line and number of lines of a text split at '\n' (a final '\n'
  // ends the last line; an empty text has no lines).
  void MeasureLines(const char *text, const PegFont *font, int *widest, int *lines) const;
  // A font of the given line height made from the nearest built-in face
  // (the largest not taller, else the smallest), padded to that height.
  // The kit has regular faces only: bold and italic select the same face.
  PegFont *MakeFont(int height, bool bold = false, bool italic = false);
  // Releases a font from MakeFont; other fonts (SysFont, a program's own
  // records) are left alone.
  void DeleteFont(PegFont *font);

  // Pointer.
  void ShowPointer(bool show);
  void HidePointer() { ShowPointer(false); }
  bool PointerVisible() const;
  void SetPointerType(int type);
  int GetPointerType() const;
  void SetPointer(PegPoint where);
  PegPoint GetPointer() const;
  int PointerWidth() const;
  int PointerHeight() const;

  // Pixels, for tests and screenshots.
  COLORVAL GetPixel(int x, int y) const;
  // The whole framebuffer (width * height indices), copied under the lock.
  std::vector<UCHAR> Snapshot(bool withPointer = false) const;
  // Writes the screen as an 8-bit palette PNG; false when the file cannot
  // be written.
  bool DumpPng(const char *path, bool withPointer = true) const;
  // Finished drawings so far.
  unsigned FrameCount() const;

  std::recursive_mutex &Lock() const { return lock_; }

private:
  struct PointerImage;
  std::vector<PegRect> ClipList(PegThing *caller) const;
  void Span(const std::vector<PegRect> &clip, int y, int x0, int x1, COLORVAL color);
  void Plot(const std::vector<PegRect> &clip, int x, int y, COLORVAL color) {
    Span(clip, y, x, x, color);
  }
  void LineOn(const std::vector<PegRect> &clip, int x1, int y1, int x2, int y2, COLORVAL color,
              int width);
  void FillPolygon(const std::vector<PegRect> &clip, const PegPoint *points, int count,
                   COLORVAL color);
  const PointerImage &CurrentPointerImage() const;
  void PublishPointer();
  void OpenSharedFile();

  int width_;
  int height_;
  UCHAR *pixels_ = nullptr;
  std::vector<UCHAR> memory_;
  void *shared_ = nullptr; // mapped SharedFramebufferHeader, or null
  std::size_t sharedSize_ = 0;
  unsigned frames_ = 0;
  bool pointerShown_ = true;
  int pointerType_ = PPT_NORMAL;
  PegPoint pointer_;
  std::vector<PegFont *> madeFonts_;
  mutable std::recursive_mutex lock_;
};

namespace host::gui {

// The screen's size as the machine description gives it.
void ScreenSizeFromMachine(int *width, int *height);

} // namespace host::gui
