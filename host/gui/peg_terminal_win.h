#pragma once
// PegTerminalWin: a text terminal. It shows a bounded text store (the oldest
// lines give way when it is full), a prompt and the line being typed after
// it; the cursor is always at the end of the text. Printable keys are
// inserted, Backspace removes the character before the cursor but never the
// prompt, and Enter sends the signal PSF_TEXT_EDITDONE to the parent with
// the text typed after the prompt in the message's pData (valid while the
// parent handles it; the terminal appends nothing itself). The signal goes
// whenever the terminal has an id, whatever its mask.

#include <string>

#include "host/gui/peg_text_box.h"

class PegTerminalWin : public PegTextBox {
public:
  // store: the caller's store of size bytes (it must outlive the terminal);
  // null: the terminal's own of size bytes.
  PegTerminalWin(const PegRect &rect, WORD id = 0, WORD style = FF_THIN | EF_WRAP,
                 char *store = nullptr, int size = 4096);

  int Message(const PegMessage &message) override;

  void SetPrompt(const char *prompt) { prompt_ = prompt ? prompt : ""; }
  const char *GetPrompt() const { return prompt_.c_str(); }
  // Appends the prompt; with draw the terminal is shown again at once.
  void ShowPrompt(bool draw = true) { Append(prompt_.c_str(), draw); }
  // The text of the line the cursor is on (after the last line end).
  std::string CurrentLine() const;
  // The text typed after the prompt on the cursor's line.
  std::string CommandText() const;

  // Puts a character before the cursor and shows it.
  virtual void InsertCharAtCursor(char c);
  // Removes up to n characters before the cursor on the cursor's line (never
  // a line end) and shows the change.
  virtual void RemoveCharAtCursor(int n);
  // Empties the whole text.
  void Clear();

  // Always scrolled so that the cursor's line is in view.
  void Append(const char *text, bool draw = true) override;

private:
  int LineStart() const;

  std::string prompt_ = ">";
};
