// "TCP/PPP" switching the serial line between the file-transfer service and
// the PPP link, in real time: COM1 is one end of a terminal pair made by
// socat; the tests' PPP peer and sz use the other end.

#include <chrono>
#include <fstream>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "setup/filetransfer/zm_server.h"
#include "setup/launcher/tcp_config.h"
#include "tests/host/net/ppp_peer.h"
#include "tests/setup/launcher/terminal_pair.h"
#include "tests/setup/pages/settings_fixture.h"

namespace {

class SettingsSerial : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    host::ClockSetManual(false);
    socat_ = terminal_pair::Start(Host("panel-end"), Host("peer-end"));
    ASSERT_TRUE(socat_.Started());
    ASSERT_TRUE(Exists("panel-end") && Exists("peer-end"));
    std::ofstream(Host("machine.ini"))
        << "[Drives]\nC=flash\nD=disk2\n[Serial]\nCOM1=" << Host("panel-end").string() << "\n";
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    host::net::StackReset();
  }
  void TearDown() override {
    PPPStopConnection();
    EndZModem();
    socat_.Kill();
    SettingsTest::TearDown();
  }

  speed_t LineSpeed() const { return terminal_pair::LineSpeed(Host("panel-end")); }

  void SendWithSz(const std::string &name, const std::string &content) {
    Put("src/" + name, content);
    std::string errors;
    EXPECT_TRUE(terminal_pair::SendWithSz(Host("peer-end"), Host("src"), name, errors)) << errors;
    EXPECT_EQ(Get("flash/" + name), content);
  }

  host::ChildProgram socat_;
};

TEST_F(SettingsSerial, PppOnConnectsThePeerAndPppOffGivesTheLineBackToSz) {
  // As the boot leaves it: the file-transfer service on COM1.
  Put("flash/HMI.INI", "[Serial]\nPort=1\nBaudRate=9600\nPPP=0\n");
  _tagPPPConfig cfg{};
  PPPLoadConfig(cfg);
  ASSERT_EQ(PPPConfigConnection(cfg), 1);
  ASSERT_EQ(PPPStartConnection(), 1);

  Open();
  PressKey(0x290); // PPP on
  ASSERT_FALSE(ApplyShowsError()) << PPPGetLastErrorMsg();
  EXPECT_EQ(Setting("Serial", "PPP", ".\\HMI.INI"), "1");
  EXPECT_EQ(Setting("Network", "IPAddress", ".\\HMI.INI"), "(none)") << "no adapter";
  for (int i = 0; i < 5000 && LineSpeed() != B115200; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(LineSpeed(), speed_t{B115200});
  EXPECT_TRUE(IsNetworkActive());
  {
    ppp_peer::Peer peer(Host("peer-end").string(),
                        [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    ASSERT_TRUE(peer.Dial(10000));
    ASSERT_TRUE(peer.Negotiate(0, 10000));
    EXPECT_TRUE(peer.Ping(1, "through the settings page", 5000));
    ASSERT_TRUE(peer.HangUp(5000));
  }

  PressKey(0x290); // PPP off; 9600 is still selected
  ASSERT_FALSE(ApplyShowsError()) << PPPGetLastErrorMsg();
  EXPECT_EQ(Setting("Serial", "PPP", ".\\HMI.INI"), "0");
  EXPECT_EQ(Setting("Serial", "BaudRate", ".\\HMI.INI"), "9600");
  EXPECT_EQ(LineSpeed(), speed_t{B9600});
  EXPECT_EQ(IsDeviceUp("ppp0"), 0);
  SendWithSz("after.txt", std::string(500, 'x') + "after");
}

} // namespace
