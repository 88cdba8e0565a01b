#pragma once
// "Log Page": the panel's event log as text, one line per event, read once
// when the page is built (.\HMI.LOG, or the kernel's log when that file is
// missing). Back (F1) closes it; the scroll buttons (F5, F6) are there only
// when the log does not fit.

#include <cstdint>

#include "setup/pages/btn_info.h"

class LogPage : public PegWindow {
public:
  LogPage();
  int Message(const PegMessage &message) override;

  PegTextBox *Text() const { return text_; }

  static BtnInfo btnList[3];
  static const int btnCount;

private:
  PegTextBox *text_ = nullptr;
  int heldKey_ = 0;
  bool heldShift_ = false;
};

// The page's line callback: context is the text box.
void AppendLogLine(const char *line, std::uint32_t context);
