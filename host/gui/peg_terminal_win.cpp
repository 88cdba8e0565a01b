/*
 * Turns key messages into edits at the end of the text store inherited from the text box. The
 * typed line has no variable of its own: it is worked out each time from the last line end and
 * prompt_, so it cannot drift from the store. Edits go through the base's Append or ReplaceTail,
 * then scroll, then paint.
 */
#include "host/gui/peg_terminal_win.h"

#include <algorithm>
#include <cstring>

#include "host/gui/peg_keys.h"

PegTerminalWin::PegTerminalWin(const PegRect &rect, WORD id, WORD style, char *store, int size)
    : PegTextBox(rect, id, style, size, store) {
  SetScrollMode(WSM_AUTOSCROLL);
  AddStatus(PSF_TAB_STOP);
}

// The search is bounded by Length(). In "ab\n>x" the line end is at 2, so the line starts at 3;
// without a line end it starts at 0.
int PegTerminalWin::LineStart() const {
  const char *text = DataGet();
  const char *end = static_cast<const char *>(::memrchr(text, '\n', Length()));
  return end ? static_cast<int>(end - text) + 1 : 0;
}

std::string PegTerminalWin::CurrentLine() const {
  int start = LineStart();
  return std::string(DataGet() + start, static_cast<std::size_t>(Length() - start));
}

// The prompt is cut only where the line really begins with it; otherwise the whole line is
// returned.
std::string PegTerminalWin::CommandText() const {
  std::string line = CurrentLine();
  if (line.compare(0, prompt_.size(), prompt_) == 0)
    line.erase(0, prompt_.size());
  return line;
}

void PegTerminalWin::Append(const char *text, bool draw) {
  // Drawing is held back here so that the box is painted once, already scrolled.
  PegTextBox::Append(text, false);
  ScrollToEnd();
  if (draw)
    Redraw();
}

void PegTerminalWin::InsertCharAtCursor(char c) {
  char text[2] = {c, 0};
  Append(text, true);
}

void PegTerminalWin::RemoveCharAtCursor(int n) {
  // With length 5 and line start 3, n = 10 gives max(3, -5) = 3, so the line end survives. A
  // negative n counts as 0.
  int keep = std::max(LineStart(), Length() - std::max(n, 0));
  if (keep == Length())
    return;
  ReplaceTail(keep, "");
  ScrollToEnd();
  Redraw();
}

void PegTerminalWin::Clear() {
  DataSet("");
  Redraw();
}

int PegTerminalWin::Message(const PegMessage &message) {
  switch (message.type) {
  case PM_KEY:
    if (message.data == PK_CR) {
      if (Id() && Parent()) {
        // The local string keeps pData alive through the direct call to the parent.
        std::string line = CommandText();
        PegMessage done(SignalMessage(Id(), PSF_TEXT_EDITDONE), Parent());
        done.source = this;
        done.data = static_cast<SHORT>(Id());
        done.pData = line.c_str();
        Parent()->Message(done);
      }
      return 0;
    }
    if (message.data == PK_BACKSPACE) {
      // With the prompt ">", the line ">a" has 2 characters and loses one; ">" alone has 1 and
      // stays.
      if (static_cast<int>(CurrentLine().size()) > static_cast<int>(prompt_.size()))
        RemoveCharAtCursor(1);
      return 0;
    }
    if (message.data >= 0x20 && message.data < 0x7F) {
      InsertCharAtCursor(static_cast<char>(message.data));
      return 0;
    }
    return PegTextBox::Message(message);
  case PM_KEY_RELEASE:
    return 0;
  default:
    return PegTextBox::Message(message);
  }
}
