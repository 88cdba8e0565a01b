/*
 * Measures and draws buttons made of a label and a key hint. The constructor sizes a button from
 * its texts and layout style, and Draw later sets the same texts with the same margins, so the two
 * must change together. Both ask PointerEnabled, which drops the hint and centres the label alone.
 * SysScrollButton reuses the measuring and the hint but draws its own triangle.
 */
#include "setup/pages/sys_page_button.h"

#include <algorithm>
#include <cstdio>

#include "setup/launcher/boot.h"

namespace {

const char *OrEmpty(const char *text) {
  return text ? text : "";
}

// Centred in a..b.
int Centred(int a, int b, int size) {
  // a and b are inclusive, hence the + 1: 20 pixels in 0..99 start at (99 - 0 - 20 + 1) / 2 = 40
  // and leave 40 on both sides.
  return (b - a - size + 1) / 2 + a;
}

int Measure(const char *text, const PegFont *font) {
  return PegThing::Screen()->TextWidth(text, font);
}

} // namespace

void FormatHint(char *hint, int size, const char *keyName) {
  std::snprintf(hint, static_cast<size_t>(size), "[%s]", OrEmpty(keyName));
}

void FormatLabelWithHint(char *out, int size, const char *text, const char *keyName) {
  if (PointerEnabled())
    std::snprintf(out, static_cast<size_t>(size), "%s", OrEmpty(text));
  else
    std::snprintf(out, static_cast<size_t>(size), "%s [%s]", OrEmpty(text), OrEmpty(keyName));
}

// The label pointer is kept without a copy, so info.text must outlive the button. The base gets an
// empty rectangle because the size is known only after measuring.
SysPageButton::SysPageButton(BtnInfo &info, PegFont *font, WORD style, int width, int height)
    : PegButton(PegRect(0, 0, 0, 0), info.id, AF_ENABLED), label_(OrEmpty(info.text)), font_(font),
      layout_(style) {
  FormatHint(hint_, sizeof hint_, info.keyName);
  RemoveStatus(0x0442);
  const int labelWidth = Measure(label_, font_);
  const int em = Measure("W", font_);
  int w = labelWidth;
  const int h = 3 * Screen()->TextHeight(label_, font_);
  if (!PointerEnabled()) {
    if (style == kHintFirst || style == kLabelFirst)
      w = labelWidth + Measure(hint_, font_) + em;
    else if (style == kHintAbove || style == kLabelAbove)
      w = std::max(labelWidth, Measure(hint_, font_));
  }
  // Draw starts side-by-side text 2 em from the left, and this leaves as much on the right: label
  // 50, hint 30 and em 10 give 50 + 30 + 10 + 40 = 130.
  w += 4 * em;
  const int finalWidth = width ? width : std::max(w, 0);
  const int finalHeight = height ? height : std::max(h, 0);
  mReal = PegRect(0, 0, finalWidth - 1, finalHeight - 1);
  InitClient();
  info.object = this;
}

int SysPageButton::FontHeight() const {
  return font_ ? font_->height : SysFont.height;
}

void SysPageButton::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  DrawFace();
  const PegColor ink(GetColor(PCI_NTEXT), 0, CF_NONE);
  const int fh = FontHeight();
  const PegRect &r = mReal;
  const int em = Measure("W", font_);
  const int line = Centred(r.top, r.bottom, fh);
  // The two lines are centred as one block; at the measured height of three lines, about half a
  // line stays free above and below.
  const int firstLine = (r.bottom - r.top - 2 * fh + 1) / 2 + r.top;
  auto centredText = [&](const char *text, int y) {
    Screen()->DrawText(this, PegPoint(Centred(r.left, r.right, Measure(text, font_)), y), text, ink,
                       font_);
  };
  if (PointerEnabled()) {
    centredText(label_, line);
  } else if (layout_ == kHintFirst) {
    Screen()->DrawText(this, PegPoint(r.left + 2 * em, line), hint_, ink, font_);
    Screen()->DrawText(this, PegPoint(r.left + 2 * em + Measure(hint_, font_) + em, line), label_,
                       ink, font_);
  } else if (layout_ == kLabelFirst) {
    Screen()->DrawText(this, PegPoint(r.left + 2 * em, line), label_, ink, font_);
    Screen()->DrawText(this, PegPoint(r.left + 2 * em + Measure(label_, font_) + em, line), hint_,
                       ink, font_);
  } else if (layout_ == kHintAbove) {
    centredText(hint_, firstLine);
    centredText(label_, firstLine + fh);
  } else if (layout_ == kLabelAbove) {
    centredText(label_, firstLine);
    centredText(hint_, firstLine + fh);
  }
  DrawChildren();
  EndDraw();
}

SysScrollButton::SysScrollButton(BtnInfo &info, PegFont *font, bool up, int width, int height)
    : SysPageButton(info, font, kLabelFirst, width, height), up_(up) {
  SetStyle(static_cast<WORD>(Style() | BF_REPEAT));
}

void SysScrollButton::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  DrawFace();
  const PegRect &c = mClient;
  // The triangle takes 70 percent of the client height. For rows 0 to 44, t is 31; the up arrow
  // has its apex at 7 and its base at 38, and the down arrow mirrors this with 37 and 6.
  const int t = static_cast<int>((c.bottom - c.top + 1) * 0.7);
  const int half = t / 2;
  const bool hints = !PointerEnabled();
  const int cx = hints ? c.left + half + 5 : (c.right - c.left + 1) / 2 + c.left;
  int apex, base;
  if (up_) {
    apex = (c.bottom - c.top - t + 1) / 2 + c.top;
    base = apex + t;
  } else {
    apex = c.bottom - (c.bottom - c.top - t + 1) / 2;
    base = apex - t;
  }
  const PegPoint points[3] = {PegPoint(cx, apex), PegPoint(cx + half, base),
                              PegPoint(cx - half, base)};
  Screen()->Polygon(this, points, 3, PegColor(BLACK, BLACK, CF_FILL), 0);
  if (hints) {
    // The hint is centred between the triangle's right corner and the client edge.
    const int x = (c.right - (cx + half) - Measure(Hint(), Font())) / 2 + cx + half;
    const int y = Centred(mReal.top, mReal.bottom, FontHeight());
    Screen()->DrawText(this, PegPoint(x, y), Hint(), PegColor(GetColor(PCI_NTEXT), 0, CF_NONE),
                       Font());
  }
  DrawChildren();
  EndDraw();
}
