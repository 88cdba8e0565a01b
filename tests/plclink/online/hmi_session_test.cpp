// plcclient against the soft PLC inside HMI.EXE with the real plug-in: the
// PLC cycle polls link A, over TCP (port 1200, remapped) or a
// pseudo-terminal (COM1), and the dispatcher checks the password.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/kernel/program_starter.h"
#include "tests/plclink/driver/runtime_fixture.h"

namespace {

using runtime_test::Eventually;

// One call of plcclient with the exit code and exact standard output it must give.
struct Step {
  std::vector<std::string> arguments; // after the transport's options
  int exitCode;
  std::string output;
};

// The parameter chooses the wire: true for TCP, false for the pseudo-terminal.
class HmiSession : public runtime_test::Folder, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    Folder::SetUp();
    tcp_ = GetParam();
    // Port 1200 is mapped to 0, which lets the system choose a free port, so a port in use on the
    // host does no harm. The chosen number is read back from a file below.
    std::ofstream(folder_ + "/machine.ini") << "[Drives]\nC=.\n[PortMap]\n1200=0\n";
    WriteServiceIni(std::string("[SoftPLC]\nBootProject=0\n") +
                    (tcp_ ? "DbgMode=ETH\nEthPort=1200\n" : "DbgMode=COM\nComPort=1\n"));
    // A four-byte length, low byte first, then the password. The explicit count of 6 is needed
    // because the zeros would otherwise end the string after its first byte.
    std::ofstream(folder_ + "/PASSWORD.TXT", std::ios::binary) << std::string("\x02\0\0\0pw", 6);
    host::ProgramStart start;
    start.program = HMI_EXE_PATH;
    start.arguments = {"--plugins", PLCLINK_PLUGIN_DIR, "--config", "can=2", "--watch", "100"};
    start.folder = folder_;
    start.environment = {"PANEL_MACHINE=" + folder_ + "/machine.ini"};
    start.captureOutput = true;
    hmi_ = host::ChildProgram::Start(start);
    ASSERT_TRUE(hmi_.Started());
    // The link is there once the port is published or the terminal made.
    const std::string mark = folder_ + (tcp_ ? "/port-tcp-1200" : "/COM1");
    // The wait also ends when the program exits, so a failed start is reported at once, with its
    // error output, by the next assertion.
    ASSERT_TRUE(Eventually([&] { return std::ifstream(mark).good() || !hmi_.Running(); }));
    ASSERT_TRUE(hmi_.Running()) << hmi_.Errors();
    if (tcp_) {
      unsigned port = 0;
      std::ifstream(mark) >> port;
      transport_ = {"--tcp", "127.0.0.1:" + std::to_string(port)};
    } else {
      transport_ = {"--serial", mark};
    }
  }
  void TearDown() override {
    // The program works in the test's folder, so it has to end before the folder is removed.
    if (hmi_.Started() && hmi_.Running()) {
      kill(hmi_.Id(), SIGTERM);
      EXPECT_TRUE(hmi_.Wait(60000)); // a watchdog, not a timing goal
    }
    Folder::TearDown();
  }

  // Starts a new client process for each step, so anything that carries over from one step to the
  // next is kept by the PLC and not by the client.
  void Run(const Step &step) {
    host::ProgramStart start;
    start.program = PLCCLIENT_PATH;
    start.arguments = transport_;
    start.arguments.insert(start.arguments.end(), {"--timeout", "5000"});
    start.arguments.insert(start.arguments.end(), step.arguments.begin(), step.arguments.end());
    start.captureOutput = true;
    host::ChildProgram client = host::ChildProgram::Start(start);
    ASSERT_TRUE(client.Started());
    // The exit code and the output are complete only once the client has ended.
    ASSERT_TRUE(client.Wait(60000)) << "plcclient did not end"; // a watchdog
    EXPECT_EQ(client.ExitCode(), step.exitCode) << step.arguments.back() << client.Errors();
    EXPECT_EQ(client.Output(), step.output) << step.arguments.back();
  }

  bool tcp_ = true;
  host::ChildProgram hmi_;
  std::vector<std::string> transport_;
};

TEST_P(HmiSession, LogsInAndReadsTheStatusOfThePlc) {
  // The order matters, as all steps talk to the same PLC. A missing and a wrong password both fail
  // with exit code 1 and print nothing. The PLC then reports stop, is started, and reports run to
  // a later client.
  const Step steps[] = {
      {{"status"}, 1, ""},
      {{"--password", "px", "status"}, 1, ""},
      {{"--password", "pw", "status"}, 0, "state stop, forcing off, last error 0\n"},
      {{"--password", "pw", "start"}, 0, "ok\n"},
      {{"--password", "pw", "status"}, 0, "state run, forcing off, last error 0\n"},
  };
  for (const Step &step : steps)
    Run(step);
}

INSTANTIATE_TEST_SUITE_P(Wires, HmiSession, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           // Becomes the end of the test's name, as in
                           // Wires/HmiSession.LogsInAndReadsTheStatusOfThePlc/Tcp.
                           return std::string(info.param ? "Tcp" : "Serial");
                         });

} // namespace
