// Settings cases that need a process of their own, because what they start
// from is set once per process: no Ethernet adapter made yet (the driver
// type stays as the last one made), the socket layer not started yet (it is
// started once and never stopped).
#include "setup/pages/page_tcp.h"
#include "tests/setup/pages/settings_network_fixture.h"

namespace {

using Notebook = SettingsTest;

TEST_F(Notebook, AdvancedModemAndPppOnTheNetworkPage) {
  Put("flash/HMI.INI", "[Serial]\nBaudRate=19200\nIPAddress=10.9.9.9\n");
  Open();
  EXPECT_EQ(host::gui::FindByText("Ethernet", Page(0)), nullptr) << "no adapter, no group";
  PressKey(0x291); // Advanced
  ASSERT_TRUE(Shown(PageTCP::btnList[8]));
  EXPECT_TRUE(Shown(PageTCP::btnList[11]));
  EXPECT_EQ(FieldOf(PageTCP::btnList[8]), "10.9.9.9");
  PressKey(0x292, true); // Default
  EXPECT_EQ(FieldOf(PageTCP::btnList[8]), "192.168.1.2");
  EXPECT_EQ(Get("flash/HMI.INI"), "[Serial]\nBaudRate=19200\nIPAddress=10.9.9.9\n");

  PressKey(0x28F); // Modem on
  EXPECT_TRUE(Marked(PageTCP::btnList[7]));
  EXPECT_FALSE(Enabled(PageTCP::btnList[7]));
  for (int row = 12; row < 16; ++row)
    EXPECT_FALSE(Enabled(PageTCP::btnList[row])) << row;
  PressKey(0x28F); // Modem off
  EXPECT_FALSE(Marked(PageTCP::btnList[7]));
  EXPECT_TRUE(Enabled(PageTCP::btnList[7]));
  EXPECT_TRUE(Enabled(PageTCP::btnList[13]));
  PressKey(0x290); // PPP on
  EXPECT_FALSE(Enabled(PageTCP::btnList[13]));
  PressKey(0x290);
  EXPECT_TRUE(Enabled(PageTCP::btnList[13]));
  PressKey(0x291); // Advanced again hides them
  EXPECT_FALSE(Shown(PageTCP::btnList[8]));
  EXPECT_FALSE(Shown(PageTCP::btnList[11]));
}

TEST_F(SettingsNetwork, FtpFollowsItsCheckBox) {
  // No network yet: the key is written, nothing starts.
  Put("flash/SERVICE.INI", "[FtpServer]\nActive=0\n");
  Open();
  PressKey('3');
  PressKey(0x28D);
  ASSERT_FALSE(ApplyShowsError());
  EXPECT_EQ(Setting("FtpServer", "Active", ".\\SERVICE.INI"), "1");
  EXPECT_FALSE(FtpRunning());

  NetworkUp();
  ASSERT_FALSE(ApplyShowsError());
  ASSERT_TRUE(FtpRunning());
  EXPECT_EQ(Curl(), 0);
  PressKey(0x28D);
  ASSERT_FALSE(ApplyShowsError());
  EXPECT_EQ(Setting("FtpServer", "Active", ".\\SERVICE.INI"), "0");
  EXPECT_FALSE(FtpRunning());
  EXPECT_EQ(Curl(), 7) << "refused at once";
}

} // namespace
