#pragma once
// A labelled edit field: a touch (or a key through ActivateObject) on the
// field opens the on-screen keyboard, and a confirmed text replaces the
// field's. SysPagePassword shows one '*' per character and keeps the real
// text itself.

#include <memory>

#include "setup/pages/btn_info.h"

class SysPageEdit : public PegThing {
public:
  // The row's object becomes the inner field.
  SysPageEdit(BtnInfo &info, PegFont *font, int width, WORD style);

  int Message(const PegMessage &message) override;
  virtual const char *DataGet();
  virtual void DataSet(const char *text);
  int GetEditXOff() const { return field_->mReal.left - mReal.left; }

protected:
  // Opens the keyboard on start; true and the new text in buffer when it was
  // confirmed.
  bool RunKeyboard(char *buffer, const char *start, bool password);
  PegPrompt *Field() const { return field_; }

private:
  PegPrompt *label_;
  PegPrompt *field_;
};

class SysPagePassword : public SysPageEdit {
public:
  SysPagePassword(BtnInfo &info, PegFont *font, int width, WORD style);

  int Message(const PegMessage &message) override;
  // Null before the first DataSet.
  const char *DataGet() override { return text_.get(); }
  void DataSet(const char *text) override;

private:
  std::unique_ptr<char[]> text_;
};
