#pragma once
// Stand-ins for the pages that are built on their own, with the names the
// other pages use:
// - ShellPage and LogPage show their title above the settings page and
//   close on any key or click, back to it.

#include "host/gui/peg.h"

class TitledStandIn : public PegWindow {
public:
  int Message(const PegMessage &message) override;
  void Draw() override;

protected:
  explicit TitledStandIn(const char *title);

private:
  const char *title_;
};

class ShellPage : public TitledStandIn {
public:
  ShellPage() : TitledStandIn("Shell") {}
};

class LogPage : public TitledStandIn {
public:
  LogPage();
};
