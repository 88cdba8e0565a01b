/*
 * Shows a few service switches, a password check and a modem port choice, and saves the switches
 * and remote-access values in Apply. The constructor loads SERVICE.INI into controls tied to rows
 * of btnList, and Message and Apply reach them through those rows. Message keeps the COM ports in
 * step with the modem box and hands a typed password to the enclosing SettingsPage. The password
 * itself is not written by Apply.
 */
#include "setup/pages/page_misc.h"

#include <new>

#include "host/kernel/profile.h"
#include "setup/launcher/page_utilities.h"
#include "setup/pages/placement.h"
#include "setup/pages/settings_page.h"
#include "setup/pages/sys_page_button.h"
#include "setup/pages/sys_page_choices.h"
#include "setup/pages/sys_page_edit.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/wb_string.h"

namespace {

// Control ids from the first column of btnList. Message recognises a control by its id, so rows
// that need no handling there have id 0.
enum : WORD {
  kPassword = 15,
  kCheck = 16,
  kModem = 300,
  kIpAddress = 301,
  kTimeout = 302,
};

// Indexes into btnList, which must keep the same order. The four COM rows have to stay adjacent,
// because they are handled as a run starting at kRowCom1.
constexpr int kRowOpc = 0, kRowPassword = 1, kRowCheck = 2, kRowRemote = 3, kRowModem = 4,
              kRowCom1 = 5, kRowIpAddress = 9, kRowTimeout = 10;
constexpr int kTextLength = 39;

// Clears the marks before disabling, so that no port stays chosen while the modem is off. Enabling
// restores no mark; the caller has to set one. The COM controls must already exist, as they are
// reached through btnList.
void EnablePorts(bool on) {
  for (int row = kRowCom1; row < kRowCom1 + 4; ++row) {
    if (!on)
      SetMarked(PageMisc::btnList[row], false);
    SetEnabled(PageMisc::btnList[row], on);
  }
}

} // namespace

BtnInfo PageMisc::btnList[11] = {
    {0, LookupString(24), "F2", 0x028B, 0, nullptr},
    {kPassword, "Password", "F3", 0x028C, 0, nullptr},
    {kCheck, "Check", "F4", 0x028D, 0, nullptr},
    {0, LookupString(48), "F5", 0x028E, 0, nullptr},
    {kModem, LookupString(32), "F6", 0x028F, 0, nullptr},
    {0, "COM1", "F7", 0x0290, 0, nullptr},
    {0, "COM2", "F8", 0x0291, 0, nullptr},
    {0, "COM3", "F9", 0x0292, 0, nullptr},
    {0, "COM4", "F10", 0x0293, 0, nullptr},
    {kIpAddress, LookupString(20), "F11", 0x0294, 0, nullptr},
    {kTimeout, LookupString(49), "F12", 0x0295, 0, nullptr},
};
const int PageMisc::btnCount = 11;

INotePage *PageMisc::CreateObject(PegRect &rect) {
  return new (std::nothrow) PageMisc(rect);
}

PageMisc::PageMisc(const PegRect &rect) : NotePage(rect, btnList, btnCount) {
  PegFont *font = SysPageFont();
  const PegRect area = mClient;
  const int half = area.Width() / 2;

  Column left(this, area.left + 6, area.top + 6, 12);
  SysPageCheck *opc = MakeCheck(btnList[kRowOpc], font, "OPC");
  opc->SetSelected(GetPrivateProfileIntA("OPC", "Active", 0, kServiceIni) != 0);
  left.Below(opc);
  left.Below(new SysPagePassword(btnList[kRowPassword], font, half / 2, kHintAbove));
  auto *check = new SysPageButton(btnList[kRowCheck], font, kLabelFirst, 0, 0);
  // Both calls place the button by the rectangle of the password control, so the password row has
  // to be created and placed first.
  Align(check, 0x20, btnList[kRowPassword].object->mReal, 0, 0);
  Attach(check, 0x02, btnList[kRowPassword].object->mReal, 8, 0);
  Add(check, false);

  Column right(this, area.left + half + 6, area.top + 6, 8);
  SysPageCheck *remote = MakeCheck(btnList[kRowRemote], font);
  remote->SetSelected(GetPrivateProfileIntA("RemoteAccess", "Active", 0, kServiceIni) != 0);
  right.Below(remote);
  // 0 means no modem, and 1 to 4 mean COM1 to COM4. A stored 3 ticks the modem box and selects
  // index 2, COM3; a stored 7 ticks the box but selects no port.
  const UINT port = GetPrivateProfileIntA("RemoteAccess", "ModemPort", 0, kServiceIni);
  SysPageCheck *modem = MakeCheck(btnList[kRowModem], font);
  modem->SetSelected(port != 0);
  right.Below(modem);
  right.Below(MakeRadioSet(nullptr, &btnList[kRowCom1], 4, font, 2, half / 2 - 8,
                           port >= 1 && port <= 4 ? static_cast<int>(port) - 1 : -1),
              16);
  // Runs after the radio set is made, because EnablePorts works on the controls behind the COM
  // rows.
  if (port == 0)
    EnablePorts(false);
  auto *address = new SysPageEdit(btnList[kRowIpAddress], font, half / 2, kHintAbove);
  address->DataSet(
      ReadSetting("RemoteAccess", "IPAddress", "192.168.1.2", kTextLength + 1, kServiceIni)
          .c_str());
  right.Below(address);
  auto *timeout = new SysPageEdit(btnList[kRowTimeout], font, half / 4, kHintAbove);
  timeout->DataSet(
      ReadSetting("RemoteAccess", "Timeout", "20", kTextLength + 1, kServiceIni).c_str());
  right.Below(timeout);
}

int PageMisc::Message(const PegMessage &message) {
  switch (message.type) {
  case SignalMessage(kCheck, PSF_CLICKED): {
    // The row holds the inner control; its parent is the SysPagePassword that answers DataGet.
    auto *edit = static_cast<SysPagePassword *>(btnList[kRowPassword].object->Parent());
    // Nothing confirmed on the keyboard yet: nothing to check.
    if (const char *text = edit->DataGet())
      for (PegThing *up = Parent(); up; up = up->Parent())
        if (auto *settings = dynamic_cast<SettingsPage *>(up)) {
          settings->CheckPwd(text);
          break;
        }
    return 0;
  }
  case SignalMessage(kModem, PSF_CHECK_ON):
    EnablePorts(true);
    // Switching the modem off removed every mark, so COM1 is chosen here to give Apply a port to
    // save.
    SetMarked(btnList[kRowCom1], true);
    return 0;
  case SignalMessage(kModem, PSF_CHECK_OFF):
    EnablePorts(false);
    return 0;
  default:
    return PegWindow::Message(message);
  }
}

void PageMisc::Apply() {
  Wait(true);
  WriteNumber("OPC", "Active", IsMarked(btnList[kRowOpc]) ? 1 : 0, kServiceIni);
  WriteNumber("RemoteAccess", "Active", IsMarked(btnList[kRowRemote]) ? 1 : 0, kServiceIni);
  // FirstMarked counts from 0 and is negative when nothing is marked. COM3 gives 2 and is saved as
  // 3; an unticked modem or no marked port is saved as 0, which the constructor reads as no modem.
  const int port = FirstMarked(&btnList[kRowCom1], 4);
  WriteNumber("RemoteAccess", "ModemPort", IsMarked(btnList[kRowModem]) && port >= 0 ? port + 1 : 0,
              kServiceIni);
  WriteText("RemoteAccess", "IPAddress", FieldText(btnList[kRowIpAddress]), kTextLength,
            kServiceIni);
  WriteText("RemoteAccess", "Timeout", FieldText(btnList[kRowTimeout]), kTextLength, kServiceIni);
  Wait(false);
}
