#pragma once
// The System Manager's buttons: a label and, while no pointing device is
// enabled, the activating key's name in square brackets beside or below it.
// SysScrollButton shows a triangle instead of the label and repeats while it
// is held.

#include "setup/pages/btn_info.h"

class SysPageButton : public PegButton {
public:
  // width or height 0: measured from the texts. The row's object becomes
  // this button.
  SysPageButton(BtnInfo &info, PegFont *font, WORD style, int width, int height);

  void Draw() override;
  void DrawFocusIndicator(bool) override {}
  void EraseFocusIndicator() override {}

  const char *Label() const { return label_; }
  const char *Hint() const { return hint_; }

protected:
  const PegFont *Font() const { return font_; }
  int FontHeight() const;

private:
  const char *label_;
  char hint_[20];
  PegFont *font_;
  WORD layout_;
};

class SysScrollButton : public SysPageButton {
public:
  SysScrollButton(BtnInfo &info, PegFont *font, bool up, int width, int height);

  void Draw() override;

private:
  bool up_;
};

// "[name]" cut to fit size bytes.
void FormatHint(char *hint, int size, const char *keyName);
// "text [name]", or the text alone while a pointing device is enabled, cut
// to fit size bytes.
void FormatLabelWithHint(char *out, int size, const char *text, const char *keyName);
