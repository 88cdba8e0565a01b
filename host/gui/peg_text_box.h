#pragma once
// PegTextBox: a multi-line text to read, shown from a top line. Lines end at
// '\n' and, with EF_WRAP, wrap at blanks to the client width (a word wider
// than that is cut). The box holds at most its maximum of characters: text
// appended beyond it pushes the oldest lines out, so a log or terminal keeps
// its newest text. With the scroll mode WSM_AUTOSCROLL appended text is
// scrolled into view.
//
// The text lives in a store of maxChars + 1 bytes: the box's own, or one the
// caller hands over (it must outlive the box).

#include <string>
#include <vector>

#include "host/gui/peg_text_thing.h"
#include "host/gui/peg_thing.h"

// Vertical scroll information in lines: wMax is the number of lines, so the
// text fits when wMax <= wVisible.
struct PegScrollInfo {
  LONG wMin;
  LONG wMax;
  LONG wCurrent; // the top line
  LONG wStep;
  LONG wVisible;
};

class PegTextBox : public PegThing, public PegTextThing {
public:
  PegTextBox(const PegRect &rect, WORD id = 0, WORD style = FF_THIN | EF_WRAP,
             const char *text = nullptr, WORD maxChars = 1000);
  ~PegTextBox() override;

  void Draw() override;
  void Resize(const PegRect &rect) override;
  void SetFont(const PegFont *font) override;

  // The whole text; replacing it shows it from its first line.
  const char *DataGet() const override { return store_; }
  void DataSet(const char *text) override;
  // Adds text at the end; with draw the box is shown again at once.
  virtual void Append(const char *text, bool draw = true);

  int GetMaxChars() const { return capacity_ - 1; }
  void SetScrollMode(UCHAR mode) { scrollMode_ = mode; }
  UCHAR GetScrollMode() const { return scrollMode_; }

  // Lines as shown (after wrapping).
  int GetLineCount() const { return static_cast<int>(lines_.size()); }
  std::string GetLineText(int line) const;
  int VisibleLines() const;
  int GetTopLine() const { return top_; }
  // Shows the text from line (kept between 0 and the last full page) and
  // redraws.
  void SetTopLine(int line);
  void LineUp() { SetTopLine(top_ - 1); }
  void LineDown() { SetTopLine(top_ + 1); }
  void GetVScrollInfo(PegScrollInfo *info) const;

protected:
  // For the terminal: the caller's store of size bytes, or (null) one of
  // its own.
  PegTextBox(const PegRect &rect, WORD id, WORD style, int size, char *store);
  int Length() const { return length_; }
  // Replaces the characters from index on with text (cut to the store).
  void ReplaceTail(int index, const char *text);
  void Redraw();
  void ScrollToEnd();

private:
  struct Line {
    int start;
    int length;
  };
  void TrimToFit(int extra);
  void Layout();

  char *store_;
  int capacity_; // bytes of the store, with the terminator
  int length_ = 0;
  bool ownStore_;
  std::vector<Line> lines_;
  int top_ = 0;
  UCHAR scrollMode_ = WSM_NONE;
};
