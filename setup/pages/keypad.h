#pragma once
// The on-screen keyboard for panels without a physical one: four rows of
// character keys, a bottom row (Shift, BS, Clear, space, Cancel or Close, OK
// or Enter), placed at the bottom of the screen. Keys typed on a physical
// keyboard work too.
//
// Edit mode (no target): a modal dialog editing the caller's text buffer on
// a line with the cursor mark "_" (stars for passwords). Execute returns
// IDB_OK (1002) with the new text in the buffer, or IDB_CANCEL (1003). The
// line holds at most 99 characters; the buffer must hold maxLen bytes, and
// OK leaves at most maxLen - 1 characters in it. In password mode the buffer
// follows every key at once (callers edit a copy), never beyond maxLen - 1
// characters.
//
// Target mode: a child of the target window that sends it every key as a
// user message (FIRST_USER_MESSAGE, key value in data), with "Dn" (PgDn),
// "Up" (PgUp) and "Enter" (CR); "Close" ends it and tells the target
// (PM_DIALOG_NOTIFY with IDB_CANCEL).

#include <string>

#include "host/gui/peg.h"

// left = x, top = y, w wide and h high.
void SetRect(PegRect &r, int x, int y, int w, int h);

// A key: a text button that shows the input focus blue on white, and hands
// a typed space or Enter to the keyboard instead of clicking itself.
class KeypadButton : public PegTextButton {
public:
  KeypadButton(const PegRect &rect, const char *text, WORD id, WORD style);
  // A key whose caption is the one character ch.
  KeypadButton(const PegRect &rect, char ch, WORD id, WORD style);
  ~KeypadButton() override;

  int Message(const PegMessage &message) override;
  void DrawFocusIndicator(bool on) override;
  void EraseFocusIndicator() override;

  // The key that last took the input focus, while its keyboard exists.
  static PegThing *current;
};

class KeyboardWin : public PegDialog {
public:
  // Edit mode: target null, text the caller's buffer of maxLen bytes with
  // the current text. Target mode: the window to send the keys to, no text,
  // maxLen 0, no password.
  KeyboardWin(PegThing *target, char *text, int maxLen, const PegFont *font, bool password);

  int Message(const PegMessage &message) override;

private:
  int KeyPressed(const PegMessage &message);
  int Clicked(const PegMessage &message);
  void AddLetter(char ch);
  void RemoveLetter();
  void Clear();
  void Confirm();
  void ToggleShift();
  void SendToTarget(SHORT key);
  void ShowText();
  int BufferLength() const;

  PegPrompt *prompt_ = nullptr; // edit mode only
  PegThing *firstKey_ = nullptr;
  bool shifted_ = false;
  char *text_;
  PegThing *target_;
  int maxLen_;
  bool password_;
  std::string shown_; // the line: the text (or stars) and the cursor mark
};
