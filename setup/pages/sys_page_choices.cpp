/*
 * Gives the kit's radio button and check box a combined label and key hint, then enters the
 * control in its table row.
 */
#include "setup/pages/sys_page_choices.h"

#include "setup/pages/sys_page_button.h"

namespace {

constexpr WORD kChoiceStyle = 0xA000; // enabled, own copy of the text

// Lives until the base constructor returns, which is long enough because kChoiceStyle makes the
// control copy the text.
struct Label {
  char text[40];
  explicit Label(const BtnInfo &info) {
    FormatLabelWithHint(text, sizeof text, info.text, info.keyName);
  }
};

} // namespace

SysPageRadio::SysPageRadio(BtnInfo &info, PegFont *font, const PegRect &rect)
    : PegRadioButton(rect, Label(info).text, info.id, kChoiceStyle, font) {
  RemoveStatus(0x0442);
  info.object = this;
}

SysPageCheck::SysPageCheck(BtnInfo &info, PegFont *font, const PegRect &rect)
    : PegCheckBox(rect, Label(info).text, info.id, kChoiceStyle, font) {
  RemoveStatus(0x0442);
  info.object = this;
}
