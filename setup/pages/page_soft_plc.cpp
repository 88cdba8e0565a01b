/*
 * Edits one SERVICE.INI section and swaps controls according to the connection chosen. The serial
 * sets and the port field all exist for the page's whole life, but DebugSerial keeps just one side
 * in the window. The constructor loads the values and calls DebugSerial once; Message calls it
 * again when a radio button is switched on. Apply reads shown and hidden controls alike, checks
 * the port first and then writes every key. The destructor frees whatever is out of the window at
 * the time.
 */
#include "setup/pages/page_soft_plc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "host/kernel/profile.h"
#include "setup/launcher/ini_writer.h"
#include "setup/launcher/page_utilities.h"
#include "setup/pages/placement.h"
#include "setup/pages/sys_page_choices.h"
#include "setup/pages/sys_page_edit.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/wb_string.h"

namespace {

enum : WORD {
  kSerial = 200,
  kEthernet = 201,
  kTcpPort = 202,
};

// Indexes into btnList. The COM rows and the speed rows must each stay four adjacent entries,
// because they are passed on as runs.
constexpr int kRowSerial = 0, kRowEthernet = 1, kRowActive = 2, kRowBootProject = 3, kRowCom1 = 4,
              kRowSpeed = 8, kRowPort = 12;
// In the order of the speed rows of btnList: the index of the marked row picks the number to save,
// so both lists must change together.
constexpr int kSpeeds[4] = {19200, 38400, 57600, 115200};
constexpr int kTextLength = 39;
constexpr const char *kSection = "SoftPLC";

// A TCP port: a decimal number 1 to 65535 and nothing else.
bool IsPortNumber(const char *text) {
  // Demanding a leading digit keeps out the signs and blanks strtol would accept, and also an
  // empty text. Five characters at most bounds the value at 99999, so the conversion cannot
  // overflow.
  if (*text < '0' || *text > '9' || std::strlen(text) > 5)
    return false;
  char *end = nullptr;
  const long port = std::strtol(text, &end, 10);
  // The end test refuses trailing characters: 1200 passes, 12a stops at the a, and 65536 fails the
  // range.
  return *end == '\0' && port >= 1 && port <= 65535;
}

} // namespace

BtnInfo PageSoftPLC::btnList[13] = {
    {kSerial, LookupString(22), "F2", 0x028B, 0, nullptr},
    {kEthernet, LookupString(21), "F3", 0x028C, 0, nullptr},
    {0, LookupString(24), "F4", 0x028D, 0, nullptr},
    {0, LookupString(38), "F5", 0x028E, 0, nullptr},
    {0, "COM1", "F6", 0x028F, 0, nullptr},
    {0, "COM2", "F7", 0x0290, 0, nullptr},
    {0, "COM3", "F8", 0x0291, 0, nullptr},
    {0, "COM4", "F9", 0x0292, 0, nullptr},
    {0, "19200", "SH+F6", 0x028F, 1, nullptr},
    {0, "38400", "SH+F7", 0x0290, 1, nullptr},
    {0, "57600", "SH+F8", 0x0291, 1, nullptr},
    {0, "115200", "SH+F9", 0x0292, 1, nullptr},
    {kTcpPort, LookupString(47), "F10", 0x0293, 0, nullptr},
};
const int PageSoftPLC::btnCount = 13;

INotePage *PageSoftPLC::CreateObject(PegRect &rect) {
  return new (std::nothrow) PageSoftPLC(rect);
}

PageSoftPLC::PageSoftPLC(const PegRect &rect) : NotePage(rect, btnList, btnCount) {
  PegFont *font = SysPageFont();
  const PegRect area = mClient;
  const int half = area.Width() / 2;

  PegGroup *mode =
      MakeGroup(this, PegRect(area.left + 2, area.top + 2, area.left + half - 3, area.bottom - 2),
                LookupString(46), font);
  Column modes(mode, mode->mClient.left + 4, mode->mClient.top + 4, 4);
  modes.Below(MakeRadio(btnList[kRowSerial], font));
  modes.Below(MakeRadio(btnList[kRowEthernet], font));
  Fit(mode, 6);

  const int cell = half / 2 - 8;
  Column column(this, area.left + 6, mode->mReal.bottom + 10, 10);
  UINT port = GetPrivateProfileIntA(kSection, "ComPort", 1, kServiceIni);
  // A number outside COM1 to COM4 is treated like a missing one and selects COM1, so a port is
  // marked from the start.
  if (port < 1 || port > 4)
    port = 1;
  comSet_ = column.Below(
      MakeRadioSet("Com Port:", &btnList[kRowCom1], 4, font, 2, cell, static_cast<int>(port) - 1));

  auto *tcpPort = new SysPageEdit(btnList[kRowPort], font, half / 2, kHintAbove);
  tcpPort->DataSet(ReadSetting(kSection, "EthPort", "", kTextLength + 1, kServiceIni).c_str());
  portField_ = tcpPort;
  // Placed by the rectangle of the COM set, since the two take turns in the same spot. The COM set
  // has to be laid out first.
  Align(portField_, 0x11, comSet_->mReal, 0, 0);
  Add(portField_, false);

  const int speed =
      static_cast<int>(GetPrivateProfileIntA(kSection, "ComSpeed", 38400, kServiceIni));
  // A missing key reads as 38400 and selects index 1. A stored rate that is none of the four
  // leaves index 0, 19200.
  int selected = 0;
  for (int i = 0; i < 4; ++i)
    if (kSpeeds[i] == speed)
      selected = i;
  speedSet_ =
      column.Below(MakeRadioSet("Baud Rate:", &btnList[kRowSpeed], 4, font, 2, cell, selected));

  // Upper or lower case does not matter, and any value other than ETH counts as serial.
  const bool ethernet =
      strcasecmp(ReadSetting(kSection, "DbgMode", "COM", 8, kServiceIni).c_str(), "ETH") == 0;
  SetMarked(btnList[ethernet ? kRowEthernet : kRowSerial], true);
  // Up to here both sides are in the window; this takes out the one that does not fit the mode.
  DebugSerial(!ethernet);

  PegGroup *plc =
      MakeGroup(this, PegRect(area.left + half + 2, area.top + 2, area.right - 2, area.bottom - 2),
                LookupString(37), font);
  Column checks(plc, plc->mClient.left + 4, plc->mClient.top + 4, 6);
  SysPageCheck *active = MakeCheck(btnList[kRowActive], font);
  active->SetSelected(GetPrivateProfileIntA(kSection, "Active", 0, kServiceIni) != 0);
  checks.Below(active);
  SysPageCheck *boot = MakeCheck(btnList[kRowBootProject], font);
  boot->SetSelected(GetPrivateProfileIntA(kSection, "BootProject", 1, kServiceIni) != 0);
  checks.Below(boot);
  Fit(plc, 6);
}

// Whichever of the serial sets and the port field is out of the window is
// the page's own.
PageSoftPLC::~PageSoftPLC() {
  // A control that still has a parent is freed with the window, so deleting it here would free it
  // twice.
  for (PegThing *thing : {comSet_, speedSet_, portField_})
    if (thing && thing->Parent() == nullptr)
      delete thing;
}

// Hiding only detaches a control and does not destroy it, so its text or marks are still there
// when the mode is switched back.
void PageSoftPLC::DebugSerial(bool serial) {
  Show(this, comSet_, serial);
  Show(this, speedSet_, serial);
  Show(this, portField_, !serial);
}

int PageSoftPLC::Message(const PegMessage &message) {
  switch (message.type) {
  // Only switching on is handled. Changing the mode turns one of the two buttons on, which is
  // enough to set both sides.
  case SignalMessage(kSerial, PSF_DOT_ON):
    DebugSerial(true);
    return 0;
  case SignalMessage(kEthernet, PSF_DOT_ON):
    DebugSerial(false);
    return 0;
  default:
    return PegWindow::Message(message);
  }
}

void PageSoftPLC::Apply() {
  Wait(true);
  const char *port = FieldText(btnList[kRowPort]);
  // Checked before the first write, so a refused port leaves the whole section unchanged. This
  // applies in serial mode too, where the field is hidden but still readable. An empty field
  // passes and is saved as 1200 below.
  if (*port && !IsPortNumber(port)) {
    char error[120];
    std::snprintf(error, sizeof error, "%s: \"%.40s\" is not a port number from 1 to 65535.",
                  LookupString(47), port);
    DisplayError(error);
    return;
  }
  write_private_profile_string(kSection, "DbgMode", IsMarked(btnList[kRowEthernet]) ? "ETH" : "COM",
                               kServiceIni);
  const int com = FirstMarked(&btnList[kRowCom1], 4);
  // The index counts from 0 and the file from 1, so COM2 gives 1 and is saved as 2. With nothing
  // marked, port 1 and speed 38400 are written, the same values the constructor uses for missing
  // keys.
  WriteNumber(kSection, "ComPort", com >= 0 ? com + 1 : 1, kServiceIni);
  const int speed = FirstMarked(&btnList[kRowSpeed], 4);
  WriteNumber(kSection, "ComSpeed", speed >= 0 ? kSpeeds[speed] : 38400, kServiceIni);
  WriteText(kSection, "EthPort", *port ? port : "1200", kTextLength, kServiceIni);
  WriteNumber(kSection, "Active", IsMarked(btnList[kRowActive]) ? 1 : 0, kServiceIni);
  WriteNumber(kSection, "BootProject", IsMarked(btnList[kRowBootProject]) ? 1 : 0, kServiceIni);
  Wait(false);
}
