#pragma once
// Stand-ins for the pages the boot sequence opens, built on their own: the
// start screen, the System Manager main page and the touch calibration page.
// They keep the names the boot sequence uses and do the least of what the
// pages do around it:
// - LoadingPage shows the logo and "Loading..."; after 3 seconds it releases
//   the boot sequence when .\HMI.EXE exists, else it opens the main page; any
//   key opens the main page.
// - SystemPage shows its title; F1 (Start) and F2 (Debug) release the boot
//   sequence when .\HMI.EXE exists, after writing HMI.INI [OPTION] local.
// - CalibPage does nothing.

#include "host/gui/peg.h"

class LoadingPage : public PegWindow {
public:
  LoadingPage();
  int Message(const PegMessage &message) override;
  void Draw() override;
};

class SystemPage : public PegWindow {
public:
  SystemPage();
  ~SystemPage() override;
  int Message(const PegMessage &message) override;
  void Draw() override;
};

class CalibPage : public PegWindow {
public:
  CalibPage();
  void DoCalib() {}
};

// Writes HMI.INI [OPTION] local, hands the font back, destroys the page and
// sets eventStart: the end of a user-interface cycle.
void ReleaseBootSequence(PegThing *page, const char *local);
