/*
 * Configures a serial/PPP and an Ethernet connection and restarts both on Apply. The constructor
 * loads the serial settings into serial_ and builds one group per connection, the Ethernet one
 * only when GetEthDriverType is not 0. Message keeps the modem, PPP and baud rate controls
 * consistent and toggles the advanced ones. Apply checks all addresses before anything is saved,
 * then applies Ethernet, then serial, and starts the FTP server last if the network was started on
 * the way.
 */
#include "setup/pages/page_tcp.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "host/net/winsock.h"
#include "setup/launcher/eth_config.h"
#include "setup/launcher/ftp_service.h"
#include "setup/launcher/page_utilities.h"
#include "setup/launcher/tcp_config.h"
#include "setup/pages/sys_page_button.h"
#include "setup/pages/sys_page_choices.h"
#include "setup/pages/sys_page_edit.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/wb_string.h"

namespace {

enum : WORD {
  kEthAddress = 4,
  kSubnetMask = 5,
  kGateway = 6,
  kPppAddress = 14,
  kAdvanced = 100,
  kDefault = 101,
  kModem = 102,
  kPpp = 103,
};

// Indexes into btnList. Ethernet address, mask and gateway must stay adjacent and in this order,
// as BuildEthernet loops over them; the COM and baud rows are runs of four.
constexpr int kRowEthAddress = 0, kRowMask = 1, kRowGateway = 2, kRowCom1 = 3, kRowPpp = 7,
              kRowPppAddress = 8, kRowModem = 9, kRowAdvanced = 10, kRowDefault = 11, kRowBaud = 12;
// Same order as the baud rows of btnList, since the marked position picks the rate.
constexpr DWORD kBaudRates[4] = {9600, 19200, 57600, 115200};
// Leaves one byte of the ip array for the terminator.
constexpr int kPppAddressLength = sizeof(_tagPPPConfig::ip) - 1;

// Four decimal numbers 0 to 255 joined by dots, nothing else.
bool IsDottedAddress(const char *text) {
  int parts = 0;
  while (true) {
    int digits = 0, value = 0;
    // Reads up to four digits, so an overlong part is caught by the count below while value stays
    // at 9999 or less and cannot overflow.
    while (*text >= '0' && *text <= '9' && digits < 4) {
      value = value * 10 + (*text++ - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255)
      return false;
    if (++parts == 4)
      return *text == '\0';
    if (*text++ != '.')
      return false;
  }
}

// An empty field is 0.
DWORD AddressOf(const BtnInfo &row) {
  const char *text = FieldText(row);
  return *text ? winsock::inet_addr(text) : 0;
}

} // namespace

BtnInfo PageTCP::btnList[16] = {
    {kEthAddress, LookupString(20), "F10", 0x0293, 0, nullptr},
    {kSubnetMask, LookupString(31), "F11", 0x0294, 0, nullptr},
    {kGateway, LookupString(30), "F12", 0x0295, 0, nullptr},
    {0, "COM1", "F2", 0x028B, 0, nullptr},
    {0, "COM2", "F3", 0x028C, 0, nullptr},
    {0, "COM3", "F4", 0x028D, 0, nullptr},
    {0, "COM4", "F5", 0x028E, 0, nullptr},
    {kPpp, "PPP", "F7", 0x0290, 0, nullptr},
    {kPppAddress, LookupString(20), "F9", 0x0292, 0, nullptr},
    {kModem, LookupString(32), "F6", 0x028F, 0, nullptr},
    {kAdvanced, LookupString(33), "F8", 0x0291, 0, nullptr},
    {kDefault, LookupString(34), "SH+F9", 0x0292, 1, nullptr},
    {0, "9600", "SH+F2", 0x028B, 1, nullptr},
    {0, "19200", "SH+F3", 0x028C, 1, nullptr},
    {0, "57600", "SH+F4", 0x028D, 1, nullptr},
    {0, "115200", "SH+F5", 0x028E, 1, nullptr},
};
const int PageTCP::btnCount = 16;

INotePage *PageTCP::CreateObject(PegRect &rect) {
  return new (std::nothrow) PageTCP(rect);
}

PageTCP::PageTCP(const PegRect &rect) : NotePage(rect, btnList, btnCount) {
  PegFont *font = SysPageFont();
  // Has to come before BuildSerial, which sets its controls from serial_.
  PPPLoadConfig(serial_);
  const PegRect area = mClient;
  const int half = area.Width() / 2;
  BuildSerial(PegRect(area.left + 2, area.top + 2, area.left + half - 3, area.bottom - 2), font);
  // Without an Ethernet driver the three address controls are never made, so every later use of
  // those rows needs the same test.
  if (GetEthDriverType() != 0)
    BuildEthernet(PegRect(area.left + half + 2, area.top + 2, area.right - 2, area.bottom - 2),
                  font);
}

// The PPP address and Default live with the page while "Advanced" keeps them
// out of the window.
PageTCP::~PageTCP() {
  // Only controls without a parent are deleted; the others go with the group that holds them.
  for (PegThing *thing : {pppAddress_, defaultButton_})
    if (thing && thing->Parent() == nullptr)
      delete thing;
}

void PageTCP::BuildSerial(const PegRect &area, PegFont *font) {
  PegGroup *group = MakeGroup(this, area, LookupString(22), font);
  serialGroup_ = group;
  const PegRect inner = group->mClient;
  const int cell = inner.Width() / 2 - 4;
  Column column(group, inner.left + 4, inner.top + 4, 6);
  column.Below(MakeRadioSet("Com Port:", &btnList[kRowCom1], 4, font, 2, cell, serial_.port - 1));
  // A rate that is not in the table leaves -1, so no button is marked and ApplySerial can tell
  // that the loaded rate should be kept.
  int baud = -1;
  for (int i = 0; i < 4; ++i)
    if (kBaudRates[i] == serial_.baud)
      baud = i;
  column.Below(MakeRadioSet("Baud Rate:", &btnList[kRowBaud], 4, font, 2, cell, baud));
  SysPageCheck *modem = MakeCheck(btnList[kRowModem], font);
  modem->SetSelected(serial_.modem != 0);
  column.Below(modem);
  SysPageCheck *ppp = MakeCheck(btnList[kRowPpp], font);
  // A modem connection implies PPP, so the box shows ticked even if the stored ppp value is 0, and
  // is locked below while the modem is on.
  ppp->SetSelected(serial_.ppp != 0 || serial_.modem != 0);
  // The gap is the cell width less the modem box, which lines PPP up with the second column of the
  // radio sets.
  column.Beside(ppp, cell - modem->mReal.Width());
  if (serial_.modem)
    SetEnabled(btnList[kRowPpp], false);
  if (serial_.ppp || serial_.modem)
    EnableBaudRates(false);
  column.Below(new SysPageButton(btnList[kRowAdvanced], font, kLabelFirst, 0, 0));

  auto *address = new SysPageEdit(btnList[kRowPppAddress], font, inner.Width() / 2, kHintAbove);
  address->DataSet(serial_.ip);
  pppAddress_ = column.Below(address);
  defaultButton_ =
      column.Beside(new SysPageButton(btnList[kRowDefault], font, kLabelFirst, 0, 0), 8);
  // Both are laid out with the rest first, so their places are fixed, and are then taken out until
  // Advanced is clicked.
  Show(group, pppAddress_, false);
  Show(group, defaultButton_, false);
}

void PageTCP::BuildEthernet(const PegRect &area, PegFont *font) {
  PegGroup *group = MakeGroup(this, area, LookupString(21), font);
  const PegRect inner = group->mClient;
  _tagETHConfig cfg{};
  ETHLoadConfig(cfg);
  const DWORD addresses[3] = {cfg.ip, cfg.subnetMask, cfg.gateway};
  Column column(group, inner.left + 4, inner.top + 4, 8);
  for (int row = kRowEthAddress; row <= kRowGateway; ++row) {
    auto *field = new SysPageEdit(btnList[row], font, inner.Width() * 7 / 10, kHintAbove);
    winsock::in_addr in;
    in.s_addr = addresses[row - kRowEthAddress];
    field->DataSet(winsock::inet_ntoa(in));
    column.Below(field);
  }
  Fit(group, 6);
}

// Changes only whether the buttons can be used. The marked rate stays, so ApplySerial can still
// read it while PPP keeps them disabled.
void PageTCP::EnableBaudRates(bool on) {
  for (int row = kRowBaud; row < kRowBaud + 4; ++row)
    SetEnabled(btnList[row], on);
}

int PageTCP::Message(const PegMessage &message) {
  switch (message.type) {
  case SignalMessage(kAdvanced, PSF_CLICKED): {
    // The two controls are always shown and hidden together, so the parent of one tells the state
    // of both and each click reverses it.
    const bool show = pppAddress_->Parent() == nullptr;
    Show(serialGroup_, pppAddress_, show);
    Show(serialGroup_, defaultButton_, show);
    return 0;
  }
  case SignalMessage(kDefault, PSF_CLICKED):
    // Only fills the field; the address is saved with the next Apply.
    SetFieldText(btnList[kRowPppAddress], "192.168.1.2");
    return 0;
  case SignalMessage(kModem, PSF_CHECK_ON):
    // Ticks PPP and then locks it, so it cannot be taken off while the modem needs it.
    SetMarked(btnList[kRowPpp], true);
    SetEnabled(btnList[kRowPpp], false);
    EnableBaudRates(false);
    return 0;
  case SignalMessage(kModem, PSF_CHECK_OFF):
    // PPP is cleared along with the modem, so the baud rates become available again.
    SetMarked(btnList[kRowPpp], false);
    SetEnabled(btnList[kRowPpp], true);
    EnableBaudRates(true);
    return 0;
  case SignalMessage(kPpp, PSF_CHECK_ON):
    EnableBaudRates(false);
    return 0;
  case SignalMessage(kPpp, PSF_CHECK_OFF):
    EnableBaudRates(true);
    return 0;
  default:
    return PegWindow::Message(message);
  }
}

bool PageTCP::AddressesValid() {
  static const int kRows[] = {kRowEthAddress, kRowMask, kRowGateway, kRowPppAddress};
  for (int row : kRows) {
    // Skips rows whose controls were not built for lack of an Ethernet driver.
    if (row != kRowPppAddress && GetEthDriverType() == 0)
      continue;
    const char *text = FieldText(btnList[row]);
    if (*text && !IsDottedAddress(text)) {
      char error[160];
      // The PPP row has the same label as the Ethernet address, so it gets its own name here to
      // show which field is meant. An empty field is accepted.
      std::snprintf(error, sizeof error, "%s: \"%.40s\" is not an IP address.",
                    row == kRowPppAddress ? "PPP IP Address" : btnList[row].text, text);
      DisplayError(error);
      return false;
    }
  }
  return true;
}

void PageTCP::ApplyEthernet(int &netStarted) {
  _tagETHConfig cfg{AddressOf(btnList[kRowEthAddress]), AddressOf(btnList[kRowMask]),
                    AddressOf(btnList[kRowGateway])};
  // Saved before the restart, so the new settings stay stored even if the connection then fails.
  ETHSaveConfig(cfg);
  ETHStopConnection();
  if (ETHConfigConnection(cfg)) {
    // The network is started between configuring and starting the connection. A failure of either
    // step falls through to the error message; netStarted keeps its value, so Apply can still
    // start the FTP server.
    netStarted = NetStart();
    if (ETHStartConnection())
      return;
  }
  DisplayError(ETHGetLastErrorMsg());
  // Apply carries on with the serial side after this, so the wait state is set again once the
  // error has been shown.
  Wait(true);
}

void PageTCP::ApplySerial(int &netStarted) {
  _tagPPPConfig cfg{};
  const int port = FirstMarked(&btnList[kRowCom1], 4);
  cfg.port = static_cast<WORD>(1 + port);
  // A configured rate that is none of the four keeps its value.
  const int baud = FirstMarked(&btnList[kRowBaud], 4);
  cfg.baud = baud >= 0 ? kBaudRates[baud] : serial_.baud;
  // The precision cuts the text to what the ip array can hold with its terminator.
  std::snprintf(cfg.ip, sizeof cfg.ip, "%.*s", kPppAddressLength,
                FieldText(btnList[kRowPppAddress]));
  cfg.modem = IsMarked(btnList[kRowModem]) ? 1 : 0;
  // Modem forces PPP on, matching the locked check box.
  cfg.ppp = IsMarked(btnList[kRowPpp]) || cfg.modem ? 1 : 0;
  PPPSaveConfig(cfg);
  PPPStopConnection();
  if (PPPConfigConnection(cfg)) {
    // A plain serial connection needs no network, so NetStart is called only for PPP.
    if (cfg.ppp)
      netStarted = NetStart();
    if (PPPStartConnection())
      return;
  }
  DisplayError(PPPGetLastErrorMsg());
  Wait(true);
}

void PageTCP::Apply() {
  Wait(true);
  // Stops before the first save, so one bad address leaves both stored configurations and both
  // running connections untouched.
  if (!AddressesValid())
    return;
  int netStarted = 0;
  if (GetEthDriverType() != 0)
    ApplyEthernet(netStarted);
  ApplySerial(netStarted);
  // Left until both connections are done, so the server is started once and not while one of them
  // is still being restarted.
  if (netStarted)
    RunFtpServer(false);
  Wait(false);
}
