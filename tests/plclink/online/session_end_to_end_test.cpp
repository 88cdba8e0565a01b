// The plcclient program logs in and drives the PLC through link A and the
// real dispatcher, over TCP and over a pseudo-terminal. The link is polled
// here on the manual clock while the program runs in real time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
#include "plclink/online/block_link.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/link_transport.h"
#include "plclink/online/online_session.h"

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

INSTANTIATE_TEST_SUITE_P(Wires, SessionEndToEnd, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Tcp" : "Serial");
                         });

} // namespace
