// The plcclient program against link A: the link polled here on the manual
// clock while the program runs in real time.
#include <chrono>
#include <thread>

#include "host/kernel/program_starter.h"
#include "host/kernel/serial_ports.h"
#include "host/net/port_map.h"
#include "plclink/online/links/block_link.h"
#include "tests/plclink/online/links/link_fixture.h"

namespace {

struct Case {
  // Becomes the suffix of the test's name, so it must be unique and hold no spaces.
  const char *name;
  Wire wire;
  std::vector<std::string> arguments; // after the transport's options
  int exitCode;
  std::string output;
};

class PlcclientCli : public LinkFixture, public ::testing::WithParamInterface<Case> {
protected:
  void SetUp() override { Start(GetParam().wire); }
};

const Case kCases[] = {
    {"Tcp", Wire::kTcp, {"request", "05 0a"}, 0, "00 00 2a\n"},
    {"Serial", Wire::kSerial, {"request", "050A"}, 0, "00 00 2a\n"},
    {"OddHex", Wire::kTcp, {"request", "5"}, 2, ""},
    {"UnknownVerb", Wire::kTcp, {"frobnicate"}, 2, ""},
    // A folder opens like a file and fails on the first read.
    {"CommitOfAFolder", Wire::kTcp, {"commit", "/"}, 2, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, PlcclientCli, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

// Runs the real program once per case and checks its exit code and output, and for the successful
// cases also the bytes that reached the dispatcher.
TEST_P(PlcclientCli, Request) {
  const Case &c = GetParam();
  Disconnect();
  // The client prints these bytes in hex, hence "00 00 2a" in the table.
  Dispatcher.answer = {0, 0, 42};
  host::ProgramStart start;
  start.program = PLCCLIENT_PATH;
  if (c.wire == Wire::kTcp)
    start.arguments = {"--tcp",
                       "127.0.0.1:" + std::to_string(host::net::PublishedPort(true, 1200))};
  else
    start.arguments = {"--serial", host::SerialPeerPath(1)};
  start.arguments.insert(start.arguments.end(), c.arguments.begin(), c.arguments.end());
  start.captureOutput = true;
  host::ChildProgram child = host::ChildProgram::Start(start);
  ASSERT_TRUE(child.Started());
  // The link is served by this same thread, so waiting for the child without calling Run would
  // leave its request unanswered. With at least 1 ms of sleep a turn, a hanging client is given up
  // after 30 seconds or more.
  for (int i = 0; i < 30000 && !child.Wait(0); ++i) {
    Run(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(child.Wait(0)) << "plcclient did not end";
  EXPECT_EQ(child.ExitCode(), c.exitCode) << child.Errors();
  EXPECT_EQ(child.Output(), c.output);
  // Both spellings, "05 0a" and "050A", must arrive as the bytes 5 and 10, in a single request.
  if (c.exitCode == 0) {
    ASSERT_EQ(Dispatcher.requests.size(), 1u);
    EXPECT_EQ(Dispatcher.requests[0], (std::vector<std::uint8_t>{5, 10}));
  }
}

} // namespace
