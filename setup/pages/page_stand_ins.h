#pragma once
// Stand-ins for the pages that are built on their own, with the names the
// other pages use:
// - SettingsPage shows its title; any key goes back to the main page.

#include "host/gui/peg.h"

class SettingsPage : public PegWindow {
public:
  SettingsPage();
  int Message(const PegMessage &message) override;
  void Draw() override;
};
