/*
 * Plays back a prepared answer instead of showing a keyboard. The constructor notes how it was
 * opened in gLast, and Execute returns what SetKeyboardAnswer left in the file's shared state.
 */
#include "setup/pages/keyboard_stand_in.h"

#include <cstdio>

namespace {
int gAnswer = kKeyboardCancelled;
std::string gText;
setup::stand_in::KeyboardCall gLast;
} // namespace

KeyboardWin::KeyboardWin(PegThing *, char *buffer, int limit, const PegFont *, bool password)
    : buffer_(buffer), limit_(limit) {
  gLast.start = buffer ? buffer : "";
  gLast.password = password;
  ++gLast.calls;
}

int KeyboardWin::Execute() {
  const int answer = gAnswer;
  // Cut to limit - 1 characters and always terminated.
  if (answer == kKeyboardConfirmed && buffer_ && limit_ > 0)
    std::snprintf(buffer_, static_cast<size_t>(limit_), "%s", gText.c_str());
  // An answer serves one call only; the next is cancelled again.
  gAnswer = kKeyboardCancelled;
  return answer;
}

void setup::stand_in::SetKeyboardAnswer(int result, const char *text) {
  gAnswer = result;
  gText = text ? text : "";
}

setup::stand_in::KeyboardCall setup::stand_in::LastKeyboard() {
  return gLast;
}
