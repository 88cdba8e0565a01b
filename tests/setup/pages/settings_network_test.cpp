// "TCP/PPP" and "Internet" restarting what they configure: the Ethernet
// address typed on the on-screen keyboard reaches HMI.INI, the stack's
// device and the FTP service that curl reaches; the network part's errors
// show in the kit's message box, closed by its OK; a bad address is refused
// before anything is written. The FTP service following its check box is in
// settings_once_test.cpp.
#include <arpa/inet.h>

#include "setup/pages/system_report.h"
#include "tests/setup/pages/settings_network_fixture.h"

namespace {

TEST_F(SettingsNetwork, NewEthernetAddressReachesTheFileTheStackAndTheFtpService) {
  Put("flash/SERVICE.INI", "[FtpServer]\nActive=1\n");
  Open();
  TypeInto(0x293, "10.0.0.7");
  ASSERT_FALSE(ApplyShowsError()) << ETHGetLastErrorMsg() << " / " << PPPGetLastErrorMsg();
  EXPECT_EQ(Setting("Network", "IPAddress", kHmi), "10.0.0.7");
  EXPECT_EQ(Setting("Network", "SubNet", kHmi), "255.255.255.0");
  EXPECT_EQ(DeviceAddress(), ::inet_addr("10.0.0.7"));
  EXPECT_NE(IsDeviceUp("ether0"), 0);
  EXPECT_TRUE(IsNetworkActive());
  ASSERT_TRUE(FtpRunning());
  EXPECT_EQ(Curl(), 0);
  PressKey(kF1);
  EXPECT_NE(SystemReport().find("  IP Address: 10.0.0.7\n"), std::string::npos) << SystemReport();
  auto *main = static_cast<SystemPage *>(host::gui::FindByClass("SystemPage"));
  ASSERT_NE(main, nullptr);
  std::string shown;
  for (int line = 0; line < main->Report()->GetLineCount(); ++line)
    shown += main->Report()->GetLineText(line);
  EXPECT_NE(shown.find("10.0.0.7"), std::string::npos) << shown;
}

TEST_F(SettingsNetwork, TheNetworkPartsErrorShowsAndTheSettingsStayWritten) {
  Open();
  TypeInto(0x293, "0.0.0.0");
  KeyRecord(kEnter, true, false);
  KeyRecord(kEnter, false, false);
  Idle();
  auto *box = dynamic_cast<PegMessageWindow *>(PegThing::Presentation()->ModalWindow());
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(ETHGetLastErrorMsg(), "ETHConfigConnection: Address 0.0.0.0 is invalid.");
  EXPECT_NE(host::gui::FindByText(ETHGetLastErrorMsg(), box), nullptr);
  EXPECT_TRUE(PegThing::Screen()->DumpPng("settings_invalid_address.png", false));

  // "Error" on a blue bar across the whole box, inside its raised frame.
  EXPECT_STREQ(box->GetTitle(), "Error");
  const PegRect &outer = box->mReal;
  for (int x = outer.left + 2; x <= outer.right - 2; ++x)
    ASSERT_EQ(PegThing::Screen()->GetPixel(x, outer.top + 2), BLUE) << x;
  // OK is a raised button: light top-left edges, dark bottom-right ones.
  PegThing *ok = host::gui::FindByText("OK", box);
  ASSERT_NE(ok, nullptr);
  const PegRect &face = ok->mReal;
  const int midX = (face.left + face.right) / 2, midY = (face.top + face.bottom) / 2;
  EXPECT_EQ(PegThing::Screen()->GetPixel(midX, face.top), WHITE);
  EXPECT_EQ(PegThing::Screen()->GetPixel(face.left, midY), WHITE);
  EXPECT_EQ(PegThing::Screen()->GetPixel(midX, face.bottom), BLACK);
  EXPECT_EQ(PegThing::Screen()->GetPixel(face.right, midY), BLACK);
  EXPECT_EQ(PegThing::Screen()->GetPixel(face.right - 1, midY), DARKGRAY);

  Click(ok);
  EXPECT_EQ(PegThing::Presentation()->ModalWindow(), nullptr);
  EXPECT_EQ(host::gui::FindByClass("PegMessageWindow"), nullptr);
  EXPECT_EQ(Setting("Network", "IPAddress", kHmi), "0.0.0.0");
}

TEST_F(SettingsNetwork, AnAddressThatIsNoneIsRefusedBeforeAnythingIsWritten) {
  NetworkUp();
  struct Case {
    WORD key;
    bool shift;
    const char *text;
  } const cases[] = {
      {0x294, false, "255.255.0"}, {0x294, false, "255.255.255.256"}, {0x295, false, "10.0.0.1.5"},
      {0x293, false, "ten.0.0.1"}, {0x295, false, "10..0.1"},         {0x292, false, "192.168.1."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Open();
    if (c.key == 0x292)
      PressKey(0x291); // Advanced shows the PPP address
    TypeInto(c.key, c.text, c.shift);
    EXPECT_TRUE(ApplyShowsError());
    EXPECT_EQ(Get("flash/HMI.INI"), kHmiFile);
    EXPECT_EQ(DeviceAddress(), ::inet_addr("10.0.0.5"));
    EXPECT_NE(IsDeviceUp("ether0"), 0);
    PressKey(kF1);
  }
}

} // namespace
