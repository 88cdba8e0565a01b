/*
 * Joins a label and a prompt into one field that is edited through the on-screen keyboard. A click
 * signal from the inner prompt reaches Message, which runs the keyboard on the current text and,
 * only after IDB_OK, stores and redraws the result. Both classes share RunKeyboard and its fixed
 * buffer size.
 */
#include "setup/pages/sys_page_edit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "setup/pages/keypad.h"
#include "setup/pages/placement.h"
#include "setup/pages/sys_page_button.h"

namespace {

constexpr int kEditBuffer = 100;
constexpr WORD kLabelStyle = 0x6041; // transparent, own text copy, no frame, left
constexpr WORD kFieldStyle = 0xA048; // enabled, own text copy, recessed, left

PegRect Union(const PegRect &a, const PegRect &b) {
  return PegRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom));
}

} // namespace

SysPageEdit::SysPageEdit(BtnInfo &info, PegFont *font, int width, WORD style)
    : PegThing(0, FF_NONE) {
  char text[40];
  FormatLabelWithHint(text, sizeof text, info.text, info.keyName);
  label_ = new PegPrompt(0, 0, text, 0, kLabelStyle, font);
  label_->RemoveStatus(0x0446);
  Add(label_, false);
  field_ = new PegPrompt(0, 0, width, "", info.id, kFieldStyle, font);
  field_->RemoveStatus(0x0442);
  const PegRect &ref = label_->mReal;
  // The label plays the hint's part here: kHintFirst puts the field to its right and kHintAbove
  // below it, and the two label styles choose the opposite sides. Another style leaves both
  // prompts at 0, 0.
  switch (style) {
  case kHintFirst:
    Align(field_, 0x30, ref, 0, 0);
    Attach(field_, 2, ref, 2, 0);
    break;
  case kLabelFirst:
    Align(field_, 0x30, ref, 0, 0);
    Attach(field_, 1, ref, 2, 0);
    break;
  case kHintAbove:
    Align(field_, 1, ref, 0, 0);
    Attach(field_, 0x20, ref, 0, 0);
    break;
  case kLabelAbove:
    Align(field_, 1, ref, 0, 0);
    Attach(field_, 0x10, ref, 0, 0);
    break;
  default:
    break;
  }
  Add(field_, false);
  field_->SetSignals(static_cast<WORD>(GetSignals() | (1u << PSF_CLICKED)));
  info.object = field_;
  // The outer rectangle must cover both prompts, and GetEditXOff measures from its left edge.
  mReal = Union(label_->mReal, field_->mReal);
  InitClient();
}

// buffer must hold kEditBuffer bytes. Clearing it first makes a null start an empty text; longer
// texts are cut to 99 characters.
bool SysPageEdit::RunKeyboard(char *buffer, const char *start, bool password) {
  std::memset(buffer, 0, kEditBuffer);
  if (start)
    std::snprintf(buffer, kEditBuffer, "%s", start);
  // Execute destroys the keyboard when it ends.
  auto *keyboard = new KeyboardWin(nullptr, buffer, kEditBuffer, field_->GetFont(), password);
  return keyboard->Execute() == IDB_OK;
}

int SysPageEdit::Message(const PegMessage &message) {
  if (message.type == SignalMessage(field_->Id(), PSF_CLICKED)) {
    char buffer[kEditBuffer];
    if (RunKeyboard(buffer, DataGet(), false)) {
      DataSet(buffer);
      field_->Invalidate();
      field_->Draw();
    }
    return 0;
  }
  return PegThing::Message(message);
}

const char *SysPageEdit::DataGet() {
  return field_->DataGet();
}

void SysPageEdit::DataSet(const char *text) {
  field_->DataSet(text);
}

SysPagePassword::SysPagePassword(BtnInfo &info, PegFont *font, int width, WORD style)
    : SysPageEdit(info, font, width, style) {}

void SysPagePassword::DataSet(const char *text) {
  // text must not be the pointer from DataGet, because reset frees that array before the copy.
  // Null is stored as an empty text.
  const std::size_t length = text ? std::strlen(text) : 0;
  text_.reset(new char[length + 1]);
  if (length)
    std::memcpy(text_.get(), text, length);
  text_[length] = '\0';
  // The qualified base call changes the visible prompt only: a text of 6 characters shows as six
  // asterisks.
  SysPageEdit::DataSet(std::string(length, '*').c_str());
}

int SysPagePassword::Message(const PegMessage &message) {
  if (message.type == SignalMessage(Field()->Id(), PSF_CLICKED)) {
    char buffer[kEditBuffer];
    // DataGet gives the real text here, not the asterisks on the screen.
    if (RunKeyboard(buffer, DataGet(), true)) {
      DataSet(buffer);
      Field()->Invalidate();
      Field()->Draw();
    }
    return 0;
  }
  return PegThing::Message(message);
}
