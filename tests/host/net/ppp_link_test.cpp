// The PPP device's link: its framing against known check sequences and cut
// or spoilt frames, and whole calls with the tests' own peer on COM1's
// pseudo-terminal in manual time; tshark decodes the peer's capture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/kernel.h"
#include "host/kernel/machine.h"
#include "host/kernel/serial_ports.h"
#include "host/net/ppp_hdlc.h"
#include "host/net/ppp_link.h"
#include "host/net/tcp_stack.h"
#include "host/net/winsock.h"
#include "tests/host/net/ppp_peer.h"

namespace {

using host::net::PppFcs;
using host::net::PppFrame;
using host::net::PppReceiver;

std::vector<std::uint8_t> Frame(std::uint16_t protocol, const std::vector<std::uint8_t> &info,
                                std::uint32_t accm) {
  std::vector<std::uint8_t> out;
  PppFrame(protocol, info.data(), info.size(), accm, out);
  return out;
}

TEST(PppFraming, CheckSequenceAndEscapesFollowRfc1662) {
  const std::uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(PppFcs(0xFFFF, text, sizeof text) ^ 0xFFFF, 0x906E); // CRC-16/X-25 check value

  // An LCP Configure-Request with every control character escaped: the
  // bytes as they go on the line.
  const std::vector<std::uint8_t> request = {0x01, 0x01, 0x00, 0x0A, 0x02,
                                             0x06, 0x00, 0x00, 0x00, 0x00};
  const std::vector<std::uint8_t> line = Frame(0xC021, request, 0xFFFFFFFF);
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line.front(), 0x7E);
  EXPECT_EQ(line.back(), 0x7E);
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    EXPECT_FALSE(line[i] < 0x20) << "control character left unescaped at " << i;
    EXPECT_NE(line[i], 0x7E) << i;
  }
  const std::vector<std::uint8_t> start = {0x7E, 0xFF, 0x7D, 0x23, 0xC0, 0x21, 0x7D, 0x21};
  EXPECT_TRUE(std::equal(start.begin(), start.end(), line.begin()));
  // With an empty map only flag and escape are escaped.
  const std::vector<std::uint8_t> open = Frame(0x0021, {0x00, 0x7E, 0x7D, 0x11}, 0);
  const std::vector<std::uint8_t> body = {0x00, 0x7D, 0x5E, 0x7D, 0x5D, 0x11};
  EXPECT_NE(std::search(open.begin(), open.end(), body.begin(), body.end()), open.end());
}

TEST(PppFraming, ReceiverTakesGoodFramesAndCountsSpoiltOnes) {
  const std::vector<std::uint8_t> info = {0x09, 0x07, 0x00, 0x08, 0x7E, 0x7D, 0x01, 0x02};
  const std::vector<std::uint8_t> good = Frame(0xC021, info, 0xFFFFFFFF);
  // The same frame cut after every byte, the rest lost: each cut frame is
  // closed by the next flag and counted, then a whole frame comes through.
  for (std::size_t cut = 2; cut + 1 < good.size(); ++cut) {
    PppReceiver receiver;
    std::vector<std::uint8_t> line(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    line.insert(line.end(), good.begin(), good.end());
    int frames = 0;
    for (std::uint8_t b : line)
      frames += receiver.Take(b, 0xFFFFFFFF);
    EXPECT_EQ(frames, 1) << cut;
    EXPECT_EQ(receiver.Bad(), 1u) << cut;
    EXPECT_EQ(receiver.Last().protocol, 0xC021) << cut;
    EXPECT_EQ(receiver.Last().info, info) << cut;
  }
  struct Case {
    const char *what;
    std::vector<std::uint8_t> line;
    int frames;
    std::uint32_t bad;
    std::uint32_t accm = 0xFFFFFFFF;
  } cases[] = {
      {"flags only", {0x7E, 0x7E, 0x7E}, 0, 0},
      {"junk between flags", {0x7E, 'A', 'T', 0x0D, 0x7E}, 0, 1},
      {"abort sequence", {0x7E, 0xFF, 0x03, 0xC0, 0x21, 0x7D, 0x7E}, 0, 1},
      {"a byte flipped", good, 0, 1},
      {"control characters the line added", good, 1, 0},
      {"compressed address, control and protocol", {}, 1, 0, 0},
      {"longer than the largest frame", std::vector<std::uint8_t>(1600, 0x41), 0, 1},
  };
  cases[3].line[5] ^= 0x01;
  cases[4].line.insert(cases[4].line.begin() + 3, {0x11, 0x13});
  {
    std::vector<std::uint8_t> compressed = {0x21, 0x45, 0x00};
    const std::uint16_t fcs = PppFcs(0xFFFF, compressed.data(), compressed.size()) ^ 0xFFFF;
    compressed.push_back(static_cast<std::uint8_t>(fcs));
    compressed.push_back(static_cast<std::uint8_t>(fcs >> 8));
    cases[5].line = {0x7E};
    cases[5].line.insert(cases[5].line.end(), compressed.begin(), compressed.end());
    cases[5].line.push_back(0x7E);
  }
  cases[6].line.front() = 0x7E;
  cases[6].line.back() = 0x7E;
  for (const Case &c : cases) {
    PppReceiver receiver;
    int frames = 0;
    for (std::uint8_t b : c.line)
      frames += receiver.Take(b, c.accm);
    EXPECT_EQ(frames, c.frames) << c.what;
    EXPECT_EQ(receiver.Bad(), c.bad) << c.what;
  }
  PppReceiver receiver;
  for (std::uint8_t b : cases[5].line)
    receiver.Take(b, 0);
  EXPECT_EQ(receiver.Last().protocol, 0x0021);
  EXPECT_EQ(receiver.Last().info, (std::vector<std::uint8_t>{0x45, 0x00}));
}

// A short fuzz run: random bytes, flags often among them, and good frames
// with bytes flipped; ASan watches every read.
TEST(PppFraming, ReceiverSurvivesRandomLines) {
  std::mt19937 random(1662);
  PppReceiver receiver;
  std::size_t frames = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> line;
    if (round % 2) {
      std::vector<std::uint8_t> info(random() % 40);
      for (std::uint8_t &b : info)
        b = static_cast<std::uint8_t>(random());
      line = Frame(static_cast<std::uint16_t>(random()), info, random());
      line[random() % line.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    } else {
      line.resize(random() % 64);
      for (std::uint8_t &b : line)
        b = random() % 4 ? static_cast<std::uint8_t>(random()) : 0x7E;
    }
    for (std::uint8_t b : line)
      if (receiver.Take(b, random() % 2 ? 0xFFFFFFFF : 0)) {
        ++frames;
        EXPECT_LE(receiver.Last().info.size(), host::net::kPppMaxInfo + 2);
      }
  }
  EXPECT_GT(receiver.Bad(), 500u);
  EXPECT_LT(frames, 2000u);
}

DWORD Ip(const char *dotted) {
  return winsock::inet_addr(dotted);
}

const EtsTCPPppScriptEntry kScript[] = {
    {"", "CLIENT", kEtsPppScriptForever, 0}, {"DJLOGSUXLQSY", "", 20, 0}, {nullptr, nullptr, 0, 0}};

// Lets a millisecond of manual time pass, and the panel's threads a little
// real time to act on it.
void Pump(std::uint64_t ms) {
  host::ClockAdvance(ms);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// ppp0 on COM1 with the panel's address 192.168.1.2, its link running in a
// thread of its own while the test plays the peer in manual time.
class PppLink : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/ppp_link_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ + "/machine.ini") << "[Net]\nPppPeer=192.168.1.9\n";
    ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
    host::net::StackReset();
    host::ClockSetManual(true);
    device_ = EtsTCPGetDeviceHandle("ppp0");
    EtsTCPDeviceCfg cfg{};
    ASSERT_TRUE(EtsTCPGetDeviceCfg(device_, &cfg));
    cfg.IoBase = 1;
    cfg.Speed = 115200;
    cfg.LinkMode = kEtsPppDirect;
    cfg.IpAddress = Ip("192.168.1.2");
    cfg.Enabled = 1;
    EtsTCPPppExtended extended = *EtsTCPGetDeviceExtendedInfo(device_);
    extended.Script = kScript;
    ASSERT_EQ(EtsTCPConfigureDevice(device_, &cfg, &extended), 0);
    peer_ = std::make_unique<ppp_peer::Peer>(host::SerialPeerPath(1), [] { Pump(1); });
    ASSERT_TRUE(peer_->Opened());
    StartLink();
  }
  // Runs the link in a thread and waits until it has its port.
  void StartLink() {
    link_ = std::thread([this] { result_ = EtsTCPBringDeviceUp(device_); });
    while (result_ == 1 && Status().Phase != host::net::kPppIdle)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    if (link_.joinable()) {
      Stop();
    }
    std::system(("rm -rf " + folder_).c_str());
  }

  // Sets the stop event and lets time pass until the link has ended;
  // returns the milliseconds of host time that took.
  std::uint64_t Stop() {
    std::atomic<bool> done{false};
    const std::uint64_t start = host::ClockNowMs();
    SetEvent(EtsTCPGetDeviceInstanceInfo(device_)->StopEvent);
    std::thread waiter([&] {
      link_.join();
      done = true;
    });
    while (!done && host::ClockNowMs() - start < 60000) {
      peer_->Receive(0); // reads (and records) what the link sends while it ends
      Pump(4);
    }
    waiter.join();
    return host::ClockNowMs() - start;
  }

  EtsTCPPppStatus Status() const {
    EtsTCPPppStatus status{};
    status.Common.Size = kEtsPppStatusSize;
    EXPECT_TRUE(EtsTCPGetDeviceStatus(device_, &status.Common));
    return status;
  }

  std::string folder_;
  DEVHANDLE device_ = 0;
  std::unique_ptr<ppp_peer::Peer> peer_;
  std::thread link_;
  std::atomic<int> result_{1};
};

TEST_F(PppLink, CallNegotiatesPingsHangsUpAndIsCalledAgain) {
  ASSERT_TRUE(peer_->Dial(2000));
  // The peer wants the panel to log in with CHAP: refused, it goes on without.
  const std::vector<std::uint8_t> chap = {0x03, 0x05, 0xC2, 0x23, 0x05};
  ASSERT_TRUE(peer_->Negotiate(0, 20000, chap));
  EXPECT_EQ(peer_->PanelAddress(), Ip("192.168.1.2"));
  EXPECT_EQ(peer_->OwnAddress(), Ip("192.168.1.9")) << "asked for one, got the machine's";
  EtsTCPPppStatus status = Status();
  EXPECT_EQ(status.Common.Flags & kEtsDeviceUp, kEtsDeviceUp);
  EXPECT_EQ(status.Phase, DWORD{host::net::kPppNetwork});
  EXPECT_EQ(status.PeerAddress, Ip("192.168.1.9"));

  EXPECT_TRUE(peer_->Ping(1, "panel, are you there?", 2000));
  // An echo to another address, another protocol and junk on the line are
  // dropped; the link still answers.
  peer_->Send(0x0021, ppp_peer::EchoRequest(Ip("192.168.1.9"), Ip("10.0.0.1"), 1, 1, "x"));
  peer_->Send(0x0021, ppp_peer::EchoRequest(Ip("192.168.1.9"), Ip("192.168.1.2"), 1, 1, "y", 253));
  peer_->Write({0x7E, 'j', 'u', 'n', 'k', 0x7E, 0x7E, 0xFF, 0x7D, 0x7E});
  // A protocol the panel does not speak is rejected.
  peer_->Send(0x80FD, {0x01, 0x01, 0x00, 0x04});
  bool rejected = false;
  for (int i = 0; i < 50 && !rejected; ++i)
    if (auto p = peer_->Receive(100))
      rejected = p->protocol == 0xC021 && p->info.size() >= 6 && p->info[0] == 8 &&
                 p->info[4] == 0x80 && p->info[5] == 0xFD;
  EXPECT_TRUE(rejected);
  EXPECT_TRUE(peer_->Ping(2, "still", 2000));
  status = Status();
  EXPECT_EQ(status.EchoesAnswered, 2u);
  EXPECT_EQ(status.IpDropped, 2u);
  EXPECT_GE(status.BadFrames, 1u);

  ASSERT_TRUE(peer_->HangUp(2000));
  for (int i = 0; i < 200 && (Status().Common.Flags & kEtsDeviceUp); ++i)
    Pump(1);
  EXPECT_EQ(Status().Common.Flags & kEtsDeviceUp, 0u);

  // The next call, asking for an address of its own.
  ASSERT_TRUE(peer_->Dial(2000));
  ASSERT_TRUE(peer_->Negotiate(Ip("192.168.1.77"), 20000));
  EXPECT_EQ(peer_->OwnAddress(), Ip("192.168.1.77"));
  EXPECT_TRUE(peer_->Ping(3, "again", 2000));
  EXPECT_EQ(Status().Calls, 2u);

  // Stopped while open: Terminate-Request, answered by the peer's Ack.
  std::atomic<bool> done{false};
  std::thread ack([&] {
    while (!done)
      if (auto p = peer_->Receive(0); p && p->protocol == 0xC021 && p->info[0] == 5)
        peer_->Send(0xC021, {6, p->info[1], 0, 4});
  });
  SetEvent(EtsTCPGetDeviceInstanceInfo(device_)->StopEvent);
  const std::uint64_t start = host::ClockNowMs();
  for (int i = 0; i < 60000 && result_ != 0; ++i)
    Pump(1);
  done = true;
  ack.join();
  link_.join();
  EXPECT_EQ(result_, 0);
  EXPECT_LT(host::ClockNowMs() - start, 1000u) << "the Ack ends the wait";
  EXPECT_EQ(WaitForSingleObject(EtsTCPGetDeviceInstanceInfo(device_)->StopEvent, 0),
            DWORD{WAIT_TIMEOUT})
      << "the stop is used up";

  const std::string capture = folder_ + "/ppp.pcap";
  ASSERT_TRUE(peer_->WriteCapture(capture));
  const std::string decoded = folder_ + "/decoded.txt";
  ASSERT_EQ(std::system(("tshark -r " + capture + " -V > " + decoded + " 2>&1").c_str()), 0);
  std::ifstream file(decoded);
  std::stringstream text;
  text << file.rdbuf();
  const std::string tshark = text.str();
  for (const char *expected :
       {"PPP Link Control Protocol", "Code: Configuration Request (1)",
        "Code: Configuration Reject (4)", "Code: Configuration Ack (2)", "PPP IP Control Protocol",
        "Code: Configuration Nak (3)", "IP Address: 192.168.1.9", "IP Address: 192.168.1.2",
        "Type: 0 (Echo (ping) reply)", "[Checksum Status: Good]", "Code: Protocol Reject (8)",
        "Code: Termination Request (5)", "Code: Termination Ack (6)"})
    EXPECT_NE(tshark.find(expected), std::string::npos) << expected;
  EXPECT_EQ(tshark.find("Malformed"), std::string::npos) << tshark;
  EXPECT_EQ(tshark.find("[Checksum Status: Bad]"), std::string::npos);
}

// A hostile peer's frames with good check sequences: control packets with
// every code but the two that rightly change the link, cut and lying
// lengths, option lists that run past their end, IP packets of every shape
// and unknown protocols. The link keeps answering.
TEST_F(PppLink, HostilePacketsLeaveTheOpenLinkAnswering) {
  ASSERT_TRUE(peer_->Dial(2000));
  ASSERT_TRUE(peer_->Negotiate(0, 20000));
  std::mt19937 random(1661);
  const std::uint16_t protocols[] = {0xC021, 0x8021, 0x0021, 0xC023, 0x80FD, 0x002B};
  for (int round = 0; round < 300; ++round) {
    const std::uint16_t protocol = protocols[random() % 6];
    std::vector<std::uint8_t> info(random() % 48);
    for (std::uint8_t &b : info)
      b = static_cast<std::uint8_t>(random());
    if (info.size() >= 4 && (protocol == 0xC021 || protocol == 0x8021)) {
      const std::uint8_t codes[] = {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 200};
      info[0] = codes[random() % 11];
      info[1] = static_cast<std::uint8_t>(0x80 | random()); // never the link's own id
      if (random() % 2)
        info[3] = static_cast<std::uint8_t>(info.size());
    }
    if (protocol == 0x0021 && info.size() >= 20 && random() % 2)
      info[0] = 0x45;
    peer_->Send(protocol, info);
    while (peer_->Receive(0)) {
    }
  }
  EXPECT_TRUE(peer_->Ping(9, "after the storm", 5000));
  EXPECT_EQ(Status().Phase, DWORD{host::net::kPppNetwork});
}

// In every phase the stop ends the link within the restart timer's bound;
// a port that is taken fails the bring-up at once.
TEST_F(PppLink, StopEndsTheLinkInEveryPhase) {
  EXPECT_LT(Stop(), 500u) << "waiting for CLIENT";
  EXPECT_EQ(result_, 0);

  struct Phase {
    const char *what;
    std::function<void(ppp_peer::Peer &)> reach;
    std::uint64_t bound;
  } const phases[] = {
      {"answered, peer silent: LCP requests unanswered",
       [](ppp_peer::Peer &p) { ASSERT_TRUE(p.Dial(2000)); }, 7000},
      {"under junk",
       [](ppp_peer::Peer &p) {
         ASSERT_TRUE(p.Dial(2000));
         for (int i = 0; i < 20; ++i)
           p.Write({0x7E, 0x7D, 0x7D, 'x', 0x11, 0x7E, 0xC0, 0x21});
       },
       7000},
      {"open, peer gone",
       [](ppp_peer::Peer &p) {
         ASSERT_TRUE(p.Dial(2000));
         ASSERT_TRUE(p.Negotiate(0, 20000));
       },
       7000},
  };
  for (const Phase &phase : phases) {
    StartLink();
    phase.reach(*peer_);
    EXPECT_LE(Stop(), phase.bound) << phase.what;
    EXPECT_EQ(result_, 0) << phase.what;
    EXPECT_EQ(Status().Common.Flags & kEtsDeviceUp, 0u) << phase.what;
  }

  DWORD error = 0;
  auto lease = host::ClaimSerialPort(1, error);
  ASSERT_NE(lease, nullptr);
  EXPECT_EQ(EtsTCPBringDeviceUp(device_), -1) << "COM1 is taken";
}

} // namespace
