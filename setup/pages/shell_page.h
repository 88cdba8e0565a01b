#pragma once
// The maintenance shell: a terminal over the screen above the on-screen
// keyboard in target mode. Typed lines run the commands of
// shell_commands.h; the keyboard's Close puts C:\ back as the working
// directory and closes the page.

#include "host/gui/peg.h"

class KeyboardWin;

// The kit terminal, changed so that the prompt can never be erased.
class MyPegTerminalWin : public PegTerminalWin {
public:
  using PegTerminalWin::PegTerminalWin;
  void RemoveCharAtCursor(int n) override;
};

class ShellPage : public PegWindow {
public:
  ShellPage();
  int Message(const PegMessage &message) override;

  MyPegTerminalWin *Terminal() const { return terminal_; }
  KeyboardWin *Keyboard() const { return keyboard_; }

  // Characters that can be typed after the prompt; more are ignored.
  static constexpr int kLineMax = 1000;

private:
  void LineEntered(const char *text);
  void ShowPrompt();
  void Scroll(int direction);

  MyPegTerminalWin *terminal_ = nullptr;
  KeyboardWin *keyboard_ = nullptr;
};
