// The frame log: read back by python3-can (the Linux CAN tools' log
// reader of Debian's python3-can) exactly as the frames went, time stamps
// rising; its line parser against cut and scrambled lines; and a raw node
// that plays a script in a child process described by [CAN].
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/hw/can/can_log.h"
#include "host/hw/can/can_machine.h"
#include "host/hw/can/can_raw_node.h"
#include "host/hw/memory_window.h"
#include "host/hw/pci.h"
#include "host/hw/port_bus.h"
#include "host/kernel/machine.h"
#include "host/kernel/program_starter.h"
#include "tests/host/can/can_fixture.h"
#include "tests/host/hw/machine_file.h"

namespace {

// What python3-can makes of each line: error flag, identifier, remote flag,
// length and data, then the time stamp.
const char kReader[] = R"(
import sys
from can.io.canutils import CanutilsLogReader
for m in CanutilsLogReader(sys.argv[1]):
    if m.is_error_frame:
        print("error", "%.6f" % m.timestamp)
    else:
        print("%03x" % m.arbitration_id, int(m.is_remote_frame), m.dlc,
              bytes(m.data).hex(), m.channel, "%.6f" % m.timestamp)
)";

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

class CanLogTest : public CanFixture {};

TEST_F(CanLogTest, Python3CanReadsEveryFrameBackWithRisingTimeStamps) {
  host::CanRawNode a(kBus), b(kBus);
  host::CanBusFrame remote = Frame(0x705, {});
  remote.remote = true;
  remote.dlc = 1;
  host::CanBusFrame remoteEmpty = Frame(0x010, {});
  remoteEmpty.remote = true;
  host::CanBusFrame long8 = Frame(0x181, {1, 2, 3, 4, 5, 6, 7, 8});
  long8.dlc = 12; // a length field above 8 carries 8 bytes
  for (const host::CanBusFrame &f :
       {Frame(0x123, {0xDE, 0xAD, 0xBE, 0xEF}), Frame(0x7FF, {}), remote, remoteEmpty, long8})
    a.Send(f);
  host::ClockAdvance(2);
  b.Disturb(1);
  a.Send(Frame(0x000, {0x01, 0x20}));
  host::ClockAdvance(2);
  b.SetSilent(true);
  a.Send(Frame(0x080, {}));
  host::ClockAdvance(2);

  host::ProgramStart start;
  start.program = "/usr/bin/python3";
  start.arguments = {"-c", kReader, logPath_};
  start.captureOutput = true;
  host::ChildProgram python = host::ChildProgram::Start(start);
  ASSERT_TRUE(python.Started());
  ASSERT_TRUE(python.Wait(60000));
  ASSERT_EQ(python.ExitCode(), 0) << python.Errors();
  std::vector<std::string> got = Lines(python.Output());

  // Time stamps come from the log itself, as "(seconds.micros)".
  const std::vector<std::string> log = Log(true);
  ASSERT_EQ(got.size(), log.size());
  std::vector<std::string> stamps;
  for (const std::string &line : log)
    stamps.push_back(line.substr(1, line.find(')') - 1));
  const std::vector<std::string> expected = {"123 0 4 deadbeef can1 " + stamps[0],
                                             "7ff 0 0  can1 " + stamps[1],
                                             "705 1 1  can1 " + stamps[2],
                                             "010 1 0  can1 " + stamps[3],
                                             "181 0 8 0102030405060708 can1 " + stamps[4],
                                             "error " + stamps[5],
                                             "000 0 2 0120 can1 " + stamps[6],
                                             "error " + stamps[7]};
  EXPECT_EQ(got, expected);
  for (std::size_t i = 1; i < stamps.size(); ++i)
    EXPECT_LT(std::stod(stamps[i - 1]), std::stod(stamps[i])) << i;
}

// A controller that comes on line after it joined, as a board does when
// its driver takes it out of reset.
class LateController final : public host::CanNode {
public:
  explicit LateController(unsigned bus) { Attach(bus); }
  ~LateController() override { Detach(); }
  void GoOnline() {
    host::CanBus::Guard guard(*Bus());
    SetOnline(true);
  }
};

// A script with a start file waits for the file as well as for a peer on
// line, then plays at its offsets from then on.
TEST_F(CanLogTest, AStartFileHoldsTheScriptUntilItExists) {
  const std::string start = logPath_ + ".go";
  std::remove(start.c_str());
  host::CanRawNode player(kBus);
  LateController controller(kBus);
  std::vector<host::CanLogLine> script(2);
  ASSERT_TRUE(host::CanLogParseLine("(5.000000) can0 601#40", &script[0]));
  ASSERT_TRUE(host::CanLogParseLine("(5.020000) can0 601#60", &script[1]));
  player.Play(script, start);
  controller.GoOnline();
  host::ClockAdvance(100);
  EXPECT_TRUE(Log().empty());
  std::ofstream(start) << "";
  host::ClockAdvance(15); // the next look finds it
  EXPECT_EQ(Log(), (std::vector<std::string>{"can1 601#40"}));
  host::ClockAdvance(20);
  EXPECT_EQ(Log(), (std::vector<std::string>{"can1 601#40", "can1 601#60"}));
  std::remove(start.c_str());
}

TEST(CanLogLine, ParsesWhatItWritesAndRefusesTheRest) {
  const struct {
    const char *line;
    bool ok;
  } cases[] = {
      {"(1690000000.123456) can0 123#11223344", true},
      {"(0.000000) vcan0 705#R1", true},
      {"(0.000001) can3 705#R", true},
      {"(12.500000) can0 000#", true},
      {"(1.000000) can0 20000080#0000000000000000", true},
      {"(1.000000) can0 123#112233445566778899", false}, // nine bytes
      {"(1.000000) can0 800#00", false},                 // not 11 bits
      {"(1.000000) can0 12345678#00", false},            // extended identifiers
      {"(1.000000) can0 123#1", false},
      {"(1.000000) can0 123#R9", false},
      {"(1.00000) can0 123#00", false},
      {"1.000000 can0 123#00", false},
      {"(1.000000) can0", false},
      {"(1.000000)  can0 123#00", false},
      {"(1.000000) can0 123#00 extra", false},
      {"", false},
  };
  for (const auto &c : cases) {
    host::CanLogLine parsed;
    EXPECT_EQ(host::CanLogParseLine(c.line, &parsed), c.ok) << c.line;
  }
  host::CanLogLine parsed;
  ASSERT_TRUE(host::CanLogParseLine("(1690000000.123456) can2 7FF#0102\r\n", &parsed));
  EXPECT_EQ(parsed.timeUs, 1690000000123456u);
  EXPECT_EQ(parsed.interface, "can2");
  EXPECT_EQ(parsed.frame, Frame(0x7FF, {1, 2}));
  EXPECT_EQ(host::CanLogFrameText(parsed.frame), "7FF#0102");
}

// Every prefix of good lines and a few thousand scrambled ones: nothing is
// read past the text (ASan watches the exact-size copies), and whatever is
// accepted writes back to a line that parses to the same frame.
TEST(CanLogLine, CutAndScrambledLines) {
  const std::vector<std::string> good = {"(1690000000.123456) can0 123#1122334455667788",
                                         "(0.000000) can1 705#R8",
                                         "(1.000000) can0 20000088#0000020000000000"};
  std::mt19937 random(7);
  const char alphabet[] = "()#.Rr 0123456789abcdefABCDEFxcan\r\n\t";
  auto check = [](const std::string &text) {
    std::vector<char> exact(text.begin(), text.end());
    host::CanLogLine parsed;
    if (!host::CanLogParseLine(std::string_view(exact.data(), exact.size()), &parsed) ||
        parsed.error)
      return;
    host::CanLogLine again;
    ASSERT_TRUE(
        host::CanLogParseLine("(0.000000) can0 " + host::CanLogFrameText(parsed.frame), &again))
        << text;
    EXPECT_EQ(again.frame, parsed.frame) << text;
  };
  for (const std::string &line : good)
    for (std::size_t n = 0; n <= line.size(); ++n)
      check(line.substr(0, n));
  for (int round = 0; round < 5000; ++round) {
    std::string text = good[random() % good.size()];
    for (int edits = 1 + random() % 4; edits > 0; --edits) {
      const std::size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % (sizeof alphabet - 1)];
      switch (random() % 3) {
      case 0:
        text.insert(at, 1, c);
        break;
      case 1:
        if (at < text.size())
          text[at] = c;
        break;
      default:
        if (at < text.size())
          text.erase(at, 1);
        break;
      }
    }
    check(text);
  }
}

// [CAN] read again in this process: the boards it names answer at their
// addresses, and lines it does not understand are left out.
TEST(CanMachine, DescribedBoardsAnswerAfterAReload) {
  MachineFile machine("[PCI]\n00:0a.0 = 10b5:9050 subsystem=1971:3455 irq=11 bar0=f9a00000 "
                      "bar2=f9b00000 bar4=f9c00000\n"
                      "[CAN]\n"
                      "Bus3 = 125000\n"
                      "Board0 = window dc000 irq=5 bus=2\n"
                      "Board1 = parallel 278 irq=7 bus=2\n"
                      "Board2 = pci bus=3 bus2=4\n"
                      "Board3 = window\n"
                      "Node0 = bus=9\n"
                      "Bus9 = 10\n");
  host::PciReload();
  testing::internal::CaptureStderr();
  host::CanMachineReload();
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(host::PhysRead(0xDC000, 1), 0x01u);       // a controller in reset mode
  EXPECT_EQ(host::PortRead(0x278 + 0x402, 1), 0x15u); // the port's extended control
  EXPECT_EQ(host::PhysRead(0xF9A0004C, 4), 0x49u);    // the bridge
  EXPECT_EQ(host::PhysRead(0xF9C00000, 1), 0x01u);    // its second controller
  EXPECT_EQ(host::CanBus::Number(3).BitRate(), 125000u);
  for (const char *bad : {"Board3", "Node0", "Bus9"})
    EXPECT_NE(warnings.find(std::string("[CAN] ") + bad), std::string::npos) << warnings;

  std::ofstream(machine.Path()) << "";
  host::MachineLoad(machine.Path());
  host::PciReload();
  host::CanMachineReload();
  EXPECT_EQ(host::PhysRead(0xDC000, 1), 0xFFu);
  EXPECT_EQ(host::CanBus::Number(3).BitRate(), host::kCanDefaultBitRate);
}

// A child process with a memory-window board and a script node from [CAN]:
// the script starts when the child's controller leaves reset mode, and its
// frames reach the controller at their offsets.
TEST(CanMachine, AScriptNodePlaysToAChildProcessesController) {
  char folder[] = "/tmp/can-script-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  std::ofstream(dir + "/frames.log") << "(100.000000) can0 220#0102\n"
                                        "(100.020000) can0 121#R2\n"
                                        "not a frame\n"
                                        "(100.050000) can0 440#AABBCCDD\n";
  std::ofstream(dir + "/machine.ini") << "[CAN]\n"
                                         "Bus0 = 500000\n"
                                         "Log = can.log\n"
                                         "Board0 = window d8000 irq=5\n"
                                         "Node0 = bus=0 script=frames.log\n";
  host::ProgramStart start;
  start.program = CAN_SCRIPT_CHILD;
  start.environment = {"PANEL_MACHINE=" + dir + "/machine.ini"};
  start.captureOutput = true;
  host::ChildProgram child = host::ChildProgram::Start(start);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.Wait(60000));
  EXPECT_EQ(child.ExitCode(), 0) << child.Errors();
  EXPECT_EQ(Lines(child.Output()),
            (std::vector<std::string>{"220 0 2 0102", "121 1 2", "440 0 4 aabbccdd"}));
  EXPECT_NE(child.Errors().find("frames.log:3 not understood"), std::string::npos);

  std::ifstream in(dir + "/can.log");
  std::vector<host::CanLogLine> logged;
  for (std::string line; std::getline(in, line);) {
    host::CanLogLine parsed;
    ASSERT_TRUE(host::CanLogParseLine(line, &parsed)) << line;
    logged.push_back(parsed);
  }
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].interface, "can0");
  EXPECT_GE(logged[1].timeUs - logged[0].timeUs, 19000u); // 20 ms apart, less one frame
  EXPECT_GE(logged[2].timeUs - logged[0].timeUs, 49000u);
  std::system(("rm -rf " + dir).c_str());
}

} // namespace
