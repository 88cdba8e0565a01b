// The configured COM port switched between the file-transfer service and the
// PPP link as the settings page does it, in real time: COM1 is one end of a
// terminal pair made by socat, so the line settings the panel makes reach a
// terminal the test can look at; sz and the tests' PPP peer use the other
// end. Exactly one of the two owns the port after each start.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "host/net/ppp_link.h"
#include "host/net/tcp_stack.h"
#include "setup/filetransfer/zm_server.h"
#include "setup/launcher/ppp_config.h"
#include "setup/launcher/tcp_config.h"
#include "setup/pages/system_report.h"
#include "tests/host/kernel_files/temp_drives.h"
#include "tests/host/net/ppp_peer.h"
#include "tests/setup/launcher/terminal_pair.h"

namespace {

class SerialModes : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    host::ClockSetManual(false);
    socat_ = terminal_pair::Start(Host("panel-end"), Host("peer-end"));
    ASSERT_TRUE(socat_.Started());
    ASSERT_TRUE(Exists("panel-end") && Exists("peer-end"));
    std::ofstream(Host("machine.ini"))
        << "[Drives]\nC=flash\n[Serial]\nCOM1=" << Host("panel-end").string() << "\n";
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    host::net::StackReset();
  }
  void TearDown() override {
    PPPStopConnection();
    EndZModem();
    socat_.Kill();
    TempDrives::TearDown();
  }

  speed_t LineSpeed() const { return terminal_pair::LineSpeed(Host("panel-end")); }

  // The settings page's Apply for the serial line.
  void Apply(DWORD ppp) {
    _tagPPPConfig cfg = *PPPGetConfig();
    cfg.ppp = ppp;
    PPPSaveConfig(cfg);
    PPPStopConnection();
    ASSERT_EQ(PPPConfigConnection(cfg), 1);
    if (ppp)
      NetStart();
    ASSERT_EQ(PPPStartConnection(), 1);
    EXPECT_EQ(pppErrCode, 0u) << PPPGetLastErrorMsg();
  }

  void SendWithSz(const std::string &name, const std::string &content) {
    Put("src/" + name, content);
    std::string errors;
    EXPECT_TRUE(terminal_pair::SendWithSz(Host("peer-end"), Host("src"), name, errors)) << errors;
    EXPECT_EQ(Get("flash/" + name), content);
  }

  host::ChildProgram socat_;
};

TEST_F(SerialModes, FileTransferAtItsSpeedAndPppAt115200TakeTurnsOnThePort) {
  Put("flash/HMI.INI", "[Serial]\nPort=1\nBaudRate=9600\nPPP=0\n");
  _tagPPPConfig cfg{};
  PPPStopConnection();
  PPPLoadConfig(cfg);
  ASSERT_EQ(PPPConfigConnection(cfg), 1);
  ASSERT_EQ(PPPStartConnection(), 1);
  EXPECT_EQ(pppErrCode, 0u) << PPPGetLastErrorMsg();
  EXPECT_EQ(LineSpeed(), speed_t{B9600});
  SendWithSz("first.txt", std::string(700, 'a') + "first");

  Apply(1);
  for (int i = 0; i < 5000 && LineSpeed() != B115200; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(LineSpeed(), speed_t{B115200}) << "the link ignores BaudRate";
  {
    ppp_peer::Peer peer(Host("peer-end").string(),
                        [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    ASSERT_TRUE(peer.Dial(10000));
    ASSERT_TRUE(peer.Negotiate(0, 10000));
    EXPECT_TRUE(peer.Ping(1, "on the same port", 5000));
    EXPECT_NE(SystemReport().find("\nSerial (PPP):\n  Port: COM1\n  Status: ONLINE\n"),
              std::string::npos)
        << SystemReport();
    ASSERT_TRUE(peer.HangUp(5000));
  }

  Apply(0);
  EXPECT_EQ(LineSpeed(), speed_t{B9600});
  EXPECT_EQ(IsDeviceUp("ppp0"), 0);
  SendWithSz("second.txt", "second");
}

} // namespace
