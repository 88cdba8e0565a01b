/*
 * Loads phone numbers, a PIN, a centre number, an on/off switch and a modem port from SERVICE.INI
 * into controls, and saves them in Apply. Both directions go through btnList: the constructor ties
 * a control to each row and Apply reads the rows back. The settings are spread over the sections
 * SMS, Phone Settings and ModemComm. There is no message handling of its own, so nothing changes
 * between loading and Apply except what the user enters.
 */
#include "setup/pages/page_sms.h"

#include <cstdio>
#include <new>

#include "host/kernel/profile.h"
#include "setup/launcher/page_utilities.h"
#include "setup/pages/sys_page_choices.h"
#include "setup/pages/sys_page_edit.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/wb_string.h"

namespace {

// Indexes into btnList. The phones must stay rows 0 to 7, since their keys come from the row, and
// the COM rows must stay adjacent and in order, since the port number comes from the position.
constexpr int kRowPhone1 = 0, kRowActive = 8, kRowPin = 9, kRowCenter = 10, kRowCom1 = 11;
// Longest text handed to WriteText. The reads ask for one more, 40.
constexpr int kTextLength = 39;

} // namespace

// The COM rows reuse codes of the plain function keys, such as 0x028B for both F2 and SH+F2. The
// fifth value tells them apart, so it has to be 1 on the shifted rows.
BtnInfo PageSMS::btnList[15] = {
    {7, nullptr, "F3", 0x028C, 0, nullptr},
    {7, nullptr, "F4", 0x028D, 0, nullptr},
    {7, nullptr, "F5", 0x028E, 0, nullptr},
    {7, nullptr, "F6", 0x028F, 0, nullptr},
    {7, nullptr, "F7", 0x0290, 0, nullptr},
    {7, nullptr, "F8", 0x0291, 0, nullptr},
    {7, nullptr, "F9", 0x0292, 0, nullptr},
    {7, nullptr, "F10", 0x0293, 0, nullptr},
    {0, LookupString(24), "F2", 0x028B, 0, nullptr},
    {8, LookupString(25), "F11", 0x0294, 0, nullptr},
    {9, LookupString(26), "F12", 0x0295, 0, nullptr},
    {0, "COM1", "SH+F1", 0x028A, 1, nullptr},
    {0, "COM2", "SH+F2", 0x028B, 1, nullptr},
    {0, "COM3", "SH+F3", 0x028C, 1, nullptr},
    {0, "COM4", "SH+F4", 0x028D, 1, nullptr},
};
const int PageSMS::btnCount = 15;

INotePage *PageSMS::CreateObject(PegRect &rect) {
  return new (std::nothrow) PageSMS(rect);
}

PageSMS::PageSMS(const PegRect &rect) : NotePage(rect, btnList, btnCount) {
  PegFont *font = SysPageFont();
  const PegRect area = mClient;
  const int half = area.Width() / 2;

  // Created at full page height and cut down by Fit once the fields are in. The controls below
  // rely on the bottom edge after that call.
  PegGroup *phones =
      MakeGroup(this, PegRect(area.left + 2, area.top + 2, area.right - 2, area.bottom - 2),
                LookupString(23), font);
  const PegRect inner = phones->mClient;
  const int fieldWidth = half - 24;
  for (int column = 0; column < 2; ++column) {
    Column fields(phones, inner.left + 4 + column * half, inner.top + 4, 6);
    // Rows 0 to 3 go left and rows 4 to 7 right. Row 5, for example, is the second field on the
    // right and loads Phone6.
    for (int row = 4 * column; row < 4 * column + 4; ++row) {
      auto *field = new SysPageEdit(btnList[row], font,
                                    FieldWidthBeside(btnList[row], font, half - 16), kHintFirst);
      // The longest key is Phone8, six characters and the terminator, so it fits in 8 bytes. A
      // two-digit number would fill the buffer exactly.
      char key[8];
      std::snprintf(key, sizeof key, "Phone%d", row + 1);
      field->DataSet(ReadSetting("Phone Settings", key, "", kTextLength + 1, kServiceIni).c_str());
      fields.Below(field);
    }
  }
  Fit(phones, 6);

  Column column(this, area.left + 6, phones->mReal.bottom + 8, 8);
  SysPageCheck *active = MakeCheck(btnList[kRowActive], font);
  active->SetSelected(GetPrivateProfileIntA("SMS", "Active", 0, kServiceIni) != 0);
  column.Below(active);
  auto *pin = new SysPageEdit(btnList[kRowPin], font, fieldWidth, kHintAbove);
  pin->DataSet(ReadSetting("Phone Settings", "PIN", "", kTextLength + 1, kServiceIni).c_str());
  column.Below(pin);
  auto *center = new SysPageEdit(btnList[kRowCenter], font, fieldWidth, kHintAbove);
  center->DataSet(
      ReadSetting("Phone Settings", "SMS-Center", "", kTextLength + 1, kServiceIni).c_str());
  column.Below(center);

  const UINT port = GetPrivateProfileIntA("ModemComm", "Port", 0, kServiceIni);
  // Its top edge is taken from the active check box, so that box must be placed before the group
  // is made.
  PegGroup *modem = MakeGroup(
      this, PegRect(area.left + half + 2, active->mReal.top, area.right - 2, area.bottom - 2),
      LookupString(39), font);
  Column ports(modem, modem->mClient.left + 4, modem->mClient.top + 4, 4);
  // The file counts ports from 1 and the radio set from 0: a stored 2 selects index 1, COM2. A
  // missing or out-of-range value gives -1, no selection.
  ports.Below(MakeRadioSet(nullptr, &btnList[kRowCom1], 4, font, 2, modem->mClient.Width() / 2 - 4,
                           port >= 1 && port <= 4 ? static_cast<int>(port) - 1 : -1));
  Fit(modem, 6);
}

void PageSMS::Apply() {
  Wait(true);
  WriteNumber("SMS", "Active", IsMarked(btnList[kRowActive]) ? 1 : 0, kServiceIni);
  WriteText("Phone Settings", "PIN", FieldText(btnList[kRowPin]), kTextLength, kServiceIni);
  WriteText("Phone Settings", "SMS-Center", FieldText(btnList[kRowCenter]), kTextLength,
            kServiceIni);
  for (int row = kRowPhone1; row < kRowPhone1 + 8; ++row) {
    // Must form the same key names as the constructor, or saved numbers would not be found when
    // the page is next opened.
    char key[8];
    std::snprintf(key, sizeof key, "Phone%d", row + 1);
    WriteText("Phone Settings", key, FieldText(btnList[row]), kTextLength, kServiceIni);
  }
  const int port = FirstMarked(&btnList[kRowCom1], 4);
  // With no port marked the stored value is left alone, so an unknown port number survives an
  // Apply that did not touch the selection.
  if (port >= 0)
    WriteNumber("ModemComm", "Port", port + 1, kServiceIni);
  Wait(false);
}
