// The plcclient program logs in and drives the PLC through link A and the
// real dispatcher, over TCP and over a pseudo-terminal. The link is polled
// here on the manual clock while the program runs in real time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "host/kernel/program_starter.h"
#include "host/kernel/serial_ports.h"
#include "host/kernel/win32_files.h"
#include "host/net/port_map.h"
#include "plclink/kernel/plc_start_settings.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/links/block_link.h"
#include "plclink/online/online_session.h"
#include "plclink/online/transports/link_transport.h"
#include "tools/plcclient/link_a_client.h"
#include "tools/plcclient/session_verbs.h"

namespace {

struct Step {
  std::vector<std::string> arguments; // after the transport's options
  int exitCode;
  std::string output;
};

class SessionEndToEnd : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    tcp_ = GetParam();
    char pattern[] = "/tmp/panel-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    std::filesystem::create_directory(base_ / "flash");
    std::ofstream(base_ / "machine.ini") << "[PortMap]\n1200=0\n[Drives]\nC=flash\n";
    std::ofstream(base_ / "flash" / "PASSWORD.TXT", std::ios::binary)
        << std::string("\x02\0\0\0pw", 6);
    ASSERT_TRUE(host::MachineLoad((base_ / "machine.ini").string()));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    host::ClockSetManual(true);
    OnlineSessionInit();
    OnlineBuffersInit();
    PlcSetState(kPlcStop);
    EthLinkFlag = tcp_;
    ComPort = 1;
    ComSpeed = 38400;
    EthPort = 1200;
    BlockLinkReset(1);
    BlockLinkPoll();
  }
  void TearDown() override {
    LinkTransportClose();
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }

  void Run(const Step &step) {
    host::ProgramStart start;
    start.program = PLCCLIENT_PATH;
    if (tcp_)
      start.arguments = {"--tcp",
                         "127.0.0.1:" + std::to_string(host::net::PublishedPort(true, 1200))};
    else
      start.arguments = {"--serial", host::SerialPeerPath(1)};
    start.arguments.insert(start.arguments.end(), step.arguments.begin(), step.arguments.end());
    start.captureOutput = true;
    host::ChildProgram child = host::ChildProgram::Start(start);
    ASSERT_TRUE(child.Started());
    for (int i = 0; i < 30000 && !child.Wait(0); ++i) {
      host::ClockAdvance(2);
      BlockLinkPoll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(child.Wait(0)) << "plcclient did not end";
    EXPECT_EQ(child.ExitCode(), step.exitCode) << step.arguments.back() << child.Errors();
    EXPECT_EQ(child.Output(), step.output) << step.arguments.back();
  }

  // A client in this process; each wait polls the link on the manual clock.
  struct InProcessClient {
    std::unique_ptr<plcclient::Transport> transport;
    std::unique_ptr<plcclient::LinkAClient> link;
  };
  InProcessClient Connect() {
    InProcessClient c;
    std::string error;
    c.transport =
        tcp_ ? plcclient::TcpConnect("127.0.0.1", host::net::PublishedPort(true, 1200), error)
             : plcclient::SerialOpen(host::SerialPeerPath(1), 38400, error);
    EXPECT_TRUE(c.transport) << error;
    plcclient::Pacer pacer;
    pacer.now = [] { return host::ClockNowMs(); };
    pacer.waitInput = [this](int) {
      host::ClockAdvance(2);
      BlockLinkPoll();
      // The serial line's threads move bytes in real time between the steps.
      if (!tcp_)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    };
    if (c.transport)
      c.link = std::make_unique<plcclient::LinkAClient>(*c.transport, pacer);
    return c;
  }

  bool tcp_ = true;
  std::filesystem::path base_;
};

TEST_P(SessionEndToEnd, LoginThenStartAndStatus) {
  const Step steps[] = {
      {{"status"}, 1, ""},
      {{"--password", "px", "start"}, 1, ""},
      {{"--password", "pw", "start"}, 0, "ok\n"},
      {{"--password", "pw", "status"}, 0, "state run, forcing off, last error 0\n"},
  };
  for (const Step &step : steps)
    Run(step);
  EXPECT_EQ(PlcState.load(), kPlcRun);
}

// Whatever a client leaves behind when it goes (a request cut off after some
// of its blocks, an answer it never fetched or fetched in part), the next
// client's login and status are answered right, first time. A serial line
// does not tell when a client goes, and any frame fetches an answer there, so
// an answer left behind on it is the next client's first answer; a long
// request takes too long on it to be worth the wait.
TEST_P(SessionEndToEnd, NothingALostClientLeftReachesTheNext) {
  using Leave = std::function<void(plcclient::LinkAClient &)>;
  auto blocks = [](std::size_t size, std::size_t count) {
    return [size, count](plcclient::LinkAClient &c) {
      const std::vector<std::uint8_t> request(size, 0x21);
      for (std::size_t n = 1; n <= count; ++n) {
        ASSERT_TRUE(c.SendBlock(std::uint16_t(n), request.data() + (n - 1) * 128, 128, false));
        plcclient::Frame ack;
        ASSERT_TRUE(c.ReadFrame(ack)) << c.Error();
        ASSERT_EQ(ack.number, n);
      }
    };
  };
  auto unfetched = [](unsigned answerBlocks) {
    return [answerBlocks](plcclient::LinkAClient &c) {
      ASSERT_TRUE(c.SendRequest(plcclient::LoginRequest("pw"))) << c.Error();
      if (answerBlocks > 0) {
        ASSERT_TRUE(c.SendAckFrame(plcclient::kAck, 0));
      }
      plcclient::Frame block;
      for (unsigned n = 1; n <= answerBlocks; ++n) {
        ASSERT_TRUE(c.ReadFrame(block)) << c.Error();
        if (n < answerBlocks) {
          ASSERT_TRUE(c.SendAckFrame(plcclient::kAck, block.number));
        }
      }
    };
  };
  const struct {
    const char *what;
    Leave leave;
    bool serialToo;
  } cases[] = {
      {"block 1 of 3", blocks(300, 1), true},
      {"128 KB without the last block", blocks(0x20000, 1024), false},
      {"an answer never fetched", unfetched(0), false},
      {"an answer fetched in part", unfetched(1), false},
  };
  for (const auto &c : cases) {
    if (!tcp_ && !c.serialToo)
      continue;
    SCOPED_TRACE(c.what);
    {
      InProcessClient lost = Connect();
      ASSERT_TRUE(lost.link);
      ASSERT_NO_FATAL_FAILURE(c.leave(*lost.link));
    }
    InProcessClient next = Connect();
    ASSERT_TRUE(next.link);
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(next.link->Request(plcclient::LoginRequest("pw"), answer)) << next.link->Error();
    EXPECT_TRUE(plcclient::LoginAccepted(answer));
    std::vector<std::uint8_t> status;
    ASSERT_TRUE(plcclient::SessionRequest("status", "", status));
    ASSERT_TRUE(next.link->Request(status, answer)) << next.link->Error();
    std::string text;
    EXPECT_TRUE(plcclient::SessionAnswer("status", answer, text)) << text;
    for (const plcclient::Ack &ack : next.link->Acks())
      EXPECT_EQ(ack.code, plcclient::kAck) << "block " << ack.number;
  }
}

INSTANTIATE_TEST_SUITE_P(Wires, SessionEndToEnd, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Tcp" : "Serial");
                         });

} // namespace
