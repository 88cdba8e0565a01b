// The serial line with PPP on, through the set-up calls the boot sequence
// and the settings page make, against the tests' own PPP peer on COM1's
// pseudo-terminal in manual time: calls, the main page's report, and
// PPPStopConnection in every phase of the link.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/kernel.h"
#include "host/kernel/machine.h"
#include "host/kernel/serial_ports.h"
#include "host/net/ppp_link.h"
#include "host/net/tcp_stack.h"
#include "host/net/winsock.h"
#include "setup/launcher/ppp_config.h"
#include "setup/launcher/tcp_config.h"
#include "setup/pages/system_report.h"
#include "tests/host/kernel_files/temp_drives.h"
#include "tests/host/net/ppp_peer.h"

namespace {

void Pump(std::uint64_t ms) {
  host::ClockAdvance(ms);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

DWORD LinkPhase() {
  EtsTCPPppStatus status{};
  status.Common.Size = kEtsPppStatusSize;
  EtsTCPGetDeviceStatus(EtsTCPGetDeviceHandle("ppp0"), &status.Common);
  return status.Phase;
}

class PppSetup : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    host::net::StackReset();
    host::ClockSetManual(true);
    peer_ = std::make_unique<ppp_peer::Peer>(host::SerialPeerPath(1), [] { Pump(1); });
    ASSERT_TRUE(peer_->Opened());
  }
  void TearDown() override {
    StopConnection();
    TempDrives::TearDown();
  }

  // The boot's serial steps with this [Serial] section, then the link's
  // start; returns once the link has its port.
  void Boot(const std::string &serial) {
    Put("flash/HMI.INI", "[Serial]\n" + serial);
    _tagPPPConfig cfg{};
    PPPStopConnection();
    PPPLoadConfig(cfg);
    ASSERT_EQ(PPPConfigConnection(cfg), 1);
    EXPECT_EQ(NetStart(), 1);
    ASSERT_EQ(PPPStartConnection(), 1);
    WaitForPort();
  }
  static void WaitForPort() {
    for (int i = 0; i < 5000 && LinkPhase() != host::net::kPppIdle; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(LinkPhase(), DWORD{host::net::kPppIdle});
  }

  // PPPStopConnection on a thread of its own while time passes (the peer
  // reading what the link sends, answering a Terminate-Request when told
  // to); the milliseconds of host time it took.
  std::uint64_t StopConnection(bool answerTerminate = false) {
    std::atomic<bool> done{false};
    const std::uint64_t start = host::ClockNowMs();
    std::thread stopper([&] {
      PPPStopConnection();
      done = true;
    });
    while (!done) {
      if (auto p = peer_->Receive(0);
          answerTerminate && p && p->protocol == 0xC021 && p->info.size() >= 2 && p->info[0] == 5)
        peer_->Send(0xC021, {6, p->info[1], 0, 4});
      // Small steps: a thread that a loaded machine lets run late sees
      // little more time pass than it would have on an idle one.
      Pump(1);
    }
    stopper.join();
    return host::ClockNowMs() - start;
  }

  std::unique_ptr<ppp_peer::Peer> peer_;
};

TEST_F(PppSetup, CallsOnADirectCableShowInTheReport) {
  Boot("PPP=1\nBaudRate=9600\nIPAddress=192.168.5.5\n");
  EXPECT_NE(SystemReport().find("\nSerial (PPP):\n  Port: COM1\n  IP Address: 192.168.5.5\n"
                                "  Status: OFFLINE\n"),
            std::string::npos);
  ASSERT_TRUE(peer_->Dial(20000));
  ASSERT_TRUE(peer_->Negotiate(0, 20000));
  EXPECT_EQ(peer_->PanelAddress(), winsock::inet_addr("192.168.5.5"));
  EXPECT_TRUE(peer_->Ping(7, "ping", 5000));
  EXPECT_EQ(IsDeviceUp("ppp0"), 4);
  EXPECT_NE(SystemReport().find("  Status: ONLINE\n"), std::string::npos) << SystemReport();

  ASSERT_TRUE(peer_->HangUp(5000));
  for (int i = 0; i < 1000 && IsDeviceUp("ppp0"); ++i)
    Pump(1);
  EXPECT_EQ(IsDeviceUp("ppp0"), 0);
  ASSERT_TRUE(peer_->Dial(20000));
  ASSERT_TRUE(peer_->Negotiate(winsock::inet_addr("192.168.5.6"), 20000));
  EXPECT_TRUE(peer_->Ping(8, "pong", 5000));

  // Unanswered, the stop waits out the 3 s restart timer twice; the peer's Ack
  // ends it before the first one runs out (the manual clock moves on while a
  // loaded machine schedules the link's thread, so "at once" is not 0 here).
  EXPECT_LT(StopConnection(true), 3000u) << "the peer's Ack ends the link at once";
  EXPECT_EQ(IsDeviceUp("ppp0"), 0);
  EXPECT_EQ(LinkPhase(), DWORD{host::net::kPppDead});
  // Started again, it answers the next call.
  ASSERT_EQ(PPPStartConnection(), 1);
  WaitForPort();
  ASSERT_TRUE(peer_->Dial(20000));
  ASSERT_TRUE(peer_->Negotiate(0, 20000));
}

TEST_F(PppSetup, ModemCallsBeginWithConnectWithoutTheScript) {
  Boot("PPP=1\nModem=1\n");
  peer_->WriteText("CLIENT");
  EXPECT_FALSE(peer_->WaitText("DJLOGSUXLQSY", 500)) << "no script with a modem";
  peer_->WriteText("\r\nCONNECT 115200\r\n");
  ASSERT_TRUE(peer_->Negotiate(0, 20000));
  EXPECT_TRUE(peer_->Ping(1, "via modem", 5000));
  EXPECT_NE(SystemReport().find("\nModem (PPP):\n  Port: COM1\n  Status: ONLINE\n"),
            std::string::npos)
      << SystemReport();
}

// PPPStopConnection ends the link within the restart timer's bound in every
// phase; a link that ended by itself is waited for and its handle closed.
TEST_F(PppSetup, StopConnectionEndsTheLinkInEveryPhase) {
  struct Phase {
    const char *what;
    std::function<void(ppp_peer::Peer &)> reach;
    std::uint64_t bound;
  } const phases[] = {
      {"waiting for CLIENT", [](ppp_peer::Peer &) {}, 3000},
      {"answered, peer silent", [](ppp_peer::Peer &p) { ASSERT_TRUE(p.Dial(20000)); }, 7000},
      {"negotiating under junk",
       [](ppp_peer::Peer &p) {
         ASSERT_TRUE(p.Dial(20000));
         for (int i = 0; i < 50; ++i)
           p.Write({0x7E, 0xFF, 0x7D, 0x7D, 0x23, 0xC0, 0x21, 0x01, 0x7E, 'A', 'T', 0x0D});
       },
       7000},
      {"open, peer gone",
       [](ppp_peer::Peer &p) {
         ASSERT_TRUE(p.Dial(20000));
         ASSERT_TRUE(p.Negotiate(0, 20000));
       },
       7000},
  };
  Boot("PPP=1\n");
  for (const Phase &phase : phases) {
    if (LinkPhase() != host::net::kPppIdle) {
      ASSERT_EQ(PPPStartConnection(), 1);
      WaitForPort();
    }
    phase.reach(*peer_);
    EXPECT_LE(StopConnection(), phase.bound) << phase.what;
    EXPECT_EQ(LinkPhase(), DWORD{host::net::kPppDead}) << phase.what;
    EXPECT_EQ(IsDeviceUp("ppp0"), 0) << phase.what;
  }

  // COM1 taken by someone else: the link ends at once by itself.
  DWORD error = 0;
  auto lease = host::ClaimSerialPort(1, error);
  ASSERT_NE(lease, nullptr);
  ASSERT_EQ(PPPStartConnection(), 1);
  EXPECT_LT(StopConnection(), 500u);
  lease.reset();
  ASSERT_EQ(PPPStartConnection(), 1);
  WaitForPort();
  ASSERT_TRUE(peer_->Dial(20000)) << "a stale stop must not end the next link";
}

} // namespace
