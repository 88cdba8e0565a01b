/*
 * Puts the machine description, network, touch, FTP and backlight into a known state before each
 * case, then opens the main page and measures it. SetUp runs the base fixture first, as the drives
 * and the kit must exist before the environment is reset. A case can then call Network for a
 * different machine and Configure for its devices, and must do so before Open if the page is to
 * start from them. The button positions come from a static list that the page fills, so Row and
 * CheckLayout need an open page.
 */
#pragma once
// The System Manager's main page on the headless kit, in an environment
// reset for each case: a fresh stack, PPP settings, no touch controller, no
// FTP service, the backlight at its brightest.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/hw/backlight.h"
#include "host/hw/pci.h"
#include "host/net/tcp_stack.h"
#include "setup/drivers/touch.h"
#include "setup/launcher/ftp_service.h"
#include "setup/launcher/ppp_config.h"
#include "setup/pages/system_page.h"
#include "tests/setup/pages/pages_fixture.h"

// The controller the touch driver reports.
inline void SetTouch(DWORD type, DWORD mode) {
  TouchType = type;
  TouchMode = mode;
}

class MainPage : public PageTest {
public:
  // Valid only for a button the page has created; CheckLayout shows that entries of the list can
  // be null.
  static const PegRect &Row(int row) { return SystemPage::btnList[row].object->mReal; }
  void PutFile(const std::string &relative, const std::string &content) const {
    Put(relative, content);
  }
  std::filesystem::path HostPath(const std::string &relative) const { return Host(relative); }
  // A stack started anew on a machine with more in its description.
  void Network(const std::string &machine) {
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before MachineLoad reads it. PCI and the stack are restarted only after that, to pick up the
    // new description.
    std::ofstream(Host("machine.ini")) << "[Drives]\nC=flash\nD=disk2\n"
                                       << MachineExtra() << machine;
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    host::PciReload();
    host::net::StackReset();
  }
  // A device's address as the stack keeps it, and the device brought up.
  static void Configure(const char *name, DWORD address, DWORD port, bool up) {
    const DEVHANDLE device = EtsTCPGetDeviceHandle(name);
    EtsTCPDeviceCfg record{};
    // The current record is read first so that fields not set here keep their values; a port of 0
    // leaves IoBase alone.
    ASSERT_TRUE(EtsTCPGetDeviceCfg(device, &record));
    record.IpAddress = address;
    if (port)
      record.IoBase = port;
    ASSERT_EQ(EtsTCPConfigureDevice(device, &record, nullptr), 0);
    if (up) {
      ASSERT_EQ(EtsTCPBringDeviceUp(device), 0);
    }
  }

protected:
  void SetUp() override {
    PageTest::SetUp();
    ResetEnvironment();
  }
  void ResetEnvironment() {
    Network("");
    _tagPPPConfig defaults{};
    PPPLoadConfig(defaults);
    SetTouch(0, 0);
    EndFtpServer();
    host::BacklightReset(10);
  }
  SystemPage *Open() {
    auto *page = new SystemPage();
    PegThing::Presentation()->Add(page);
    PegThing::Presentation()->DispatchPending();
    return page;
  }
};

// The page's layout against the formulas, for the screen and font in use.
inline void CheckLayout(SystemPage *page) {
  const PegRect client = page->mClient;
  const int fh = SysPageFont()->height;
  // With a font 16 pixels high the buttons are 48 high. Rectangles include their last pixel, hence
  // the +1 and -1 terms below.
  const int bw = client.Height() / 6 - 2, bh = 3 * fh;
  const int W = PegThing::Screen()->GetXRes();
  PegThing *title = host::gui::FindByText("Dravelmonic System Manager Ver. 02.28.00", page);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->mReal, PegRect(113 + 5, 5, W - 1 - 5, 5 + 2 * fh));

  EXPECT_EQ(MainPage::Row(4), PegRect(client.left + 2, client.bottom - 2 - bh + 1,
                                      client.left + 1 + bw, client.bottom - 2));
  for (int row = 5; row <= 9; ++row)
    EXPECT_EQ(MainPage::Row(row),
              PegRect(MainPage::Row(row - 1).right + 3, MainPage::Row(4).top,
                      MainPage::Row(row - 1).right + 2 + bw, MainPage::Row(4).bottom))
        << row;
  const PegRect report = page->Report()->mReal;
  EXPECT_EQ(report, PegRect(client.left + 5, 86 + 5, title->mReal.right - bw - 5,
                            MainPage::Row(4).top - fh - 2 - 5));
  // Six button heights and five gaps share the height of the report, and the division drops any
  // remainder.
  const int gap = (report.bottom - report.top - 6 * bh) / 5;
  EXPECT_EQ(MainPage::Row(0), PegRect(title->mReal.right - bw + 1, report.top, title->mReal.right,
                                      report.top + bh - 1));
  for (int row = 1; row <= 3; ++row)
    EXPECT_EQ(MainPage::Row(row),
              PegRect(MainPage::Row(0).left, MainPage::Row(row - 1).bottom + gap + 1,
                      MainPage::Row(0).right, MainPage::Row(row - 1).bottom + gap + bh))
        << row;
  EXPECT_EQ(SystemPage::btnList[10].object, nullptr) << "the short report fits";
  EXPECT_EQ(SystemPage::btnList[11].object, nullptr);

  const PegRect serial = page->SerialIcon()->mReal;
  EXPECT_EQ(serial.right, title->mReal.right);
  // The icon is 32 pixels high and centred between title and report: for the 16 pixel font, 37 +
  // (91 - 37 - 32) / 2 = 48.
  EXPECT_EQ(serial.top, title->mReal.bottom + (report.top - title->mReal.bottom - 32) / 2);
  EXPECT_EQ(page->EthIcon(), nullptr);
}
