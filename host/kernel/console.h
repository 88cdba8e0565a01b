#pragma once
// The kernel console and message channel. Both print on the process's standard
// output through stdio, in the same stream as the program's own printf, so
// that one capture sees everything in the order it was printed.
//
// Message levels by name come from the machine description, section
// [MessageLevels] (Name=number); a level that is not listed is 0.

#include <string>

#include "host/kernel/win_types.h"

namespace host {

// Captures everything printed on standard output (console, messages and the
// program's own printf) from construction until Stop or destruction; the
// output does not reach the terminal meanwhile. One capture at a time.
class ConsoleCapture {
public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture &) = delete;
  ConsoleCapture &operator=(const ConsoleCapture &) = delete;

  // Everything captured so far.
  std::string Text() const;
  // Ends the capture and returns everything captured.
  std::string Stop();

private:
  int saved_ = -1;
  int file_ = -1;
};

// Prints text on the calling thread's console.
void ConsoleWrite(const std::string &text);
// The console selected by the calling thread (0 at start).
int ConsoleSelected();

} // namespace host

extern "C" {
// Selects the console of the calling thread; returns the previous one.
int EtsSelectConsole(int console);
// Prints a formatted message on the kernel's message channel.
int EtsDisplayMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The message level of that name ([MessageLevels] of the machine description).
DWORD EtsGetMessageLevel(const char *name);
}
