#pragma once
// The radio buttons and check boxes of the System Manager: the label with the
// key hint (none while a pointing device is enabled), no focus frame.

#include "setup/pages/btn_info.h"

class SysPageRadio : public PegRadioButton {
public:
  SysPageRadio(BtnInfo &info, PegFont *font, const PegRect &rect);
  void DrawFocusIndicator(bool) override {}
  void EraseFocusIndicator() override {}
};

class SysPageCheck : public PegCheckBox {
public:
  SysPageCheck(BtnInfo &info, PegFont *font, const PegRect &rect);
  void DrawFocusIndicator(bool) override {}
  void EraseFocusIndicator() override {}
};
