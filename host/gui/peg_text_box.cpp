/*
 * Keeps a bounded text and a table of its shown lines. Text changes end in ReplaceTail, which cuts
 * the tail, makes room at the front, copies the new text and lets Layout rebuild lines_. The
 * entries of lines_ are offsets into store_, so they go stale with any change of text, font or
 * width until Layout runs again. Scrolling and drawing only read that table and top_.
 */
#include "host/gui/peg_text_box.h"

#include <algorithm>
#include <cstring>

#include "host/gui/control_text.h"
#include "host/gui/peg_screen.h"

PegTextBox::PegTextBox(const PegRect &rect, WORD id, WORD style, const char *text, WORD maxChars)
    : PegThing(rect, id, style), PegTextThing(nullptr, true, nullptr),
      store_(new char[maxChars + 1u]), capacity_(maxChars + 1), ownStore_(true) {
  store_[0] = 0;
  DataSet(text);
}

// The caller's store is used only if it has room for a character and the terminator; otherwise the
// box allocates at least 2 bytes. ownStore_ is declared after store_, so its comparison sees the
// final pointer. Earlier content of the caller's store is dropped.
PegTextBox::PegTextBox(const PegRect &rect, WORD id, WORD style, int size, char *store)
    : PegThing(rect, id, style), PegTextThing(nullptr, true, nullptr),
      store_(store && size > 1 ? store : new char[std::max(size, 2)]),
      capacity_(store && size > 1 ? size : std::max(size, 2)), ownStore_(store_ != store) {
  store_[0] = 0;
  Layout();
}

PegTextBox::~PegTextBox() {
  if (ownStore_)
    delete[] store_;
}

void PegTextBox::DataSet(const char *text) {
  length_ = 0;
  store_[0] = 0;
  top_ = 0;
  ReplaceTail(0, text ? text : "");
}

void PegTextBox::Append(const char *text, bool draw) {
  if (!text || !*text)
    return;
  ReplaceTail(length_, text);
  if (scrollMode_ & WSM_AUTOSCROLL)
    ScrollToEnd();
  if (draw)
    Redraw();
}

// The text must lie outside store_, because the terminator is written and the store shifted before
// the copy.
void PegTextBox::ReplaceTail(int index, const char *text) {
  index = std::clamp(index, 0, length_);
  length_ = index;
  store_[length_] = 0;
  int add = static_cast<int>(std::strlen(text));
  TrimToFit(add);
  // What still does not fit is the oldest part of the new text.
  int room = capacity_ - 1 - length_;
  // This happens only once trimming has emptied the store. With room for 10, a text of 14 loses
  // its first 4 characters.
  if (add > room) {
    text += add - room;
    add = room;
  }
  std::memcpy(store_ + length_, text, static_cast<std::size_t>(add));
  length_ += add;
  store_[length_] = 0;
  Layout();
}

// Drops whole lines from the front (or everything) until extra more
// characters fit.
void PegTextBox::TrimToFit(int extra) {
  // With room for 10, "abc\ndef\n" (8) and 4 more give an excess of 2. The cut moves on from 2 to
  // 4, just past the first line end, and leaves "def\n".
  int excess = length_ + extra - (capacity_ - 1);
  if (excess <= 0)
    return;
  int cut = excess;
  while (cut < length_ && store_[cut - 1] != '\n')
    ++cut;
  cut = std::min(cut, length_);
  // The extra byte moves the terminator along with the text.
  std::memmove(store_, store_ + cut, static_cast<std::size_t>(length_ - cut + 1));
  length_ -= cut;
}

void PegTextBox::Layout() {
  lines_.clear();
  int width = mClient.Width() - 2 * host::gui::kTextMargin;
  bool wrap = (Style() & EF_WRAP) && width > 0;
  int at = 0;
  while (at < length_) {
    const char *end = static_cast<const char *>(std::memchr(store_ + at, '\n', length_ - at));
    int stop = end ? static_cast<int>(end - store_) : length_;
    int start = at;
    // The body runs at least once so that an empty line between two line ends gets its entry. A
    // line end that closes the text adds no further line.
    do {
      int count = stop - start;
      if (wrap && Screen()->TextWidth(store_ + start, GetFont(), count) > width) {
        // The longest part that fits, broken after its last blank if any.
        int fit = 1;
        while (fit < count && Screen()->TextWidth(store_ + start, GetFont(), fit + 1) <= width)
          ++fit;
        // If 8 characters of "hello world" fit, the search goes back from 8 to 6, just after the
        // blank, and "world" starts the next line. If 5 fit, the next character is the blank
        // itself and the count is also 6. Without a blank, blank reaches 0 and the word is cut at
        // fit.
        int blank = fit;
        if (store_[start + fit] != ' ')
          while (blank > 0 && store_[start + blank - 1] != ' ')
            --blank;
        else
          blank = fit + 1; // the blank after a word that just fits
        count = blank > 0 ? blank : fit;
      }
      lines_.push_back(Line{start, std::max(0, count)});
      start += std::max(1, count);
    } while (start < stop);
    at = stop + 1;
  }
  // A shorter text or a wider client can leave top_ beyond the last full page.
  top_ = std::clamp(top_, 0, std::max(0, GetLineCount() - VisibleLines()));
}

std::string PegTextBox::GetLineText(int line) const {
  if (line < 0 || line >= GetLineCount())
    return std::string();
  std::string text(store_ + lines_[line].start, static_cast<std::size_t>(lines_[line].length));
  // A wrapped line keeps its trailing blank in the store, not on the screen.
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// Two pixels are kept free, one of them above the first line in Draw. A client height of 50 with
// lines of 16 shows 48 / 16 = 3; a partly fitting line is not counted.
int PegTextBox::VisibleLines() const {
  int line = Screen()->TextHeight("", GetFont());
  return line > 0 ? std::max(0, (mClient.Height() - 2) / line) : 0;
}

void PegTextBox::SetTopLine(int line) {
  // With 20 lines and 5 visible, the last top line is 15. Scrolling past either end changes
  // nothing and so paints nothing.
  int top = std::clamp(line, 0, std::max(0, GetLineCount() - VisibleLines()));
  if (top == top_)
    return;
  top_ = top;
  Redraw();
}

void PegTextBox::ScrollToEnd() {
  top_ = std::max(0, GetLineCount() - VisibleLines());
}

void PegTextBox::GetVScrollInfo(PegScrollInfo *info) const {
  if (!info)
    return;
  info->wMin = 0;
  info->wMax = GetLineCount();
  info->wCurrent = top_;
  info->wStep = 1;
  info->wVisible = VisibleLines();
}

void PegTextBox::Resize(const PegRect &rect) {
  // The base must run first, as Layout wraps to the client width it sets.
  PegThing::Resize(rect);
  Layout();
}

void PegTextBox::SetFont(const PegFont *font) {
  PegTextThing::SetFont(font);
  Layout();
}

void PegTextBox::Redraw() {
  if (!IsVisible())
    return;
  Invalidate(mReal);
  Draw();
}

void PegTextBox::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  StandardBorder(GetColor(PCI_NORMAL));
  int height = Screen()->TextHeight("", GetFont());
  int visible = VisibleLines();
  PegColor ink(GetColor(PCI_NTEXT), GetColor(PCI_NORMAL), CF_NONE);
  for (int i = 0; i < visible && top_ + i < GetLineCount(); ++i) {
    const Line &line = lines_[top_ + i];
    PegPoint at(mClient.left + host::gui::kTextMargin, mClient.top + 1 + i * height);
    // The length is passed because shown lines have no terminator of their own in the store.
    Screen()->DrawText(this, at, store_ + line.start, ink, GetFont(), line.length);
  }
  DrawChildren();
  EndDraw();
}
