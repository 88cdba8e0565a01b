#pragma once
// The start screen: logo, "Loading..." and the System Manager button (F1).
// Three seconds after it is shown it hands over to the HMI runtime (or opens
// the main page when there is none); a held button delays that. The button,
// F1 or a touch open the main page at once (the touch calibrates first).

#include "setup/pages/btn_info.h"

class LoadingPage : public PegWindow {
public:
  LoadingPage();
  ~LoadingPage() override;

  int Message(const PegMessage &message) override;

  static BtnInfo btnList[1];
  static const int btnCount;

private:
  void OpenMainPage(PegThing *calibration);

  int heldKey_ = 0;
  bool releaseFont_ = false;
};
