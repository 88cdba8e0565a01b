#pragma once
// Stand-in for the on-screen keyboard until it is built: it shows nothing and
// answers at once with the answer a test gave (default: cancelled, the
// buffer untouched).

#include <string>

#include "host/gui/peg.h"

constexpr int kKeyboardConfirmed = 1002;
constexpr int kKeyboardCancelled = 1003;

class KeyboardWin {
public:
  KeyboardWin(PegThing *parent, char *buffer, int limit, const PegFont *font, bool password);
  // Runs modally; 1002 when the text was confirmed.
  int Execute();

private:
  char *buffer_;
  int limit_;
};

namespace setup::stand_in {
// The next keyboard answers result and, when confirmed, leaves text.
void SetKeyboardAnswer(int result, const char *text);
// What the last keyboard was opened with.
struct KeyboardCall {
  std::string start;
  bool password = false;
  int calls = 0;
};
KeyboardCall LastKeyboard();
} // namespace setup::stand_in
