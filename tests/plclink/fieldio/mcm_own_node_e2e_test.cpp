// The SDO server of the CANopen master's own node, end to end: HMI.EXE
// opens the real plug-in with its default CAN board (the memory window at
// 0xDB000, line 0 at 1 Mbit/s, own node 32: requests on 0x620 and 0x660,
// answers on 0x5A0 and 0x5E0). Raw nodes of [CAN] play request scripts in
// the frame log's format, each once the test drops its start file; the
// frame log shows the answers, HMI.EXE reads what the SDO tasks of
// plc_sdo_server logged in M and the download buffer they mirror there.
//
// Expected answers follow CiA 301 (SDO protocols and abort codes
// 0x06020000, 0x08000000, 0x05030000). Two places follow this server's own
// rule that an answer reuses the request frame, where CiA 301 has zeros or
// the transfer's index: a confirmed expedited download echoes the value in
// bytes 4-7, and an abort inside a segmented transfer repeats the
// segment's bytes 1-3.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/program_starter.h"
#include "tests/plclink/online/test_bytes.h"
#include "tests/plclink/plcclient_run.h"

namespace {

using Lines = std::vector<std::string>;
using testbytes::Bytes;
using Clock = std::chrono::steady_clock;

constexpr auto kWatchdog = std::chrono::seconds(60); // never a timing goal

std::string Hex(const Bytes &bytes) {
  std::string text;
  char digits[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
  }
  return text;
}

// A frame as the log writes it, e.g. Frame(0x620, {0x40, ...}) = "620#40...".
std::string Frame(unsigned id, const Bytes &data) {
  char head[8];
  std::snprintf(head, sizeof head, "%03X#", id);
  return head + Hex(data);
}

// HMI.EXE with the plug-in in a panel folder whose machine description
// places CAN hardware; plcclient on its link A; the frame log.
class CanHmiRun : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/panel-own-node-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "SERVICE.INI")
        << "[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=0\n";
  }
  void TearDown() override {
    if (hmi_.Started() && hmi_.Running()) {
      kill(hmi_.Id(), SIGTERM);
      EXPECT_TRUE(hmi_.Wait(60000)); // a watchdog
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Writes machine.ini with these [CAN] lines after the log's.
  void Machine(const std::string &canLines) {
    std::ofstream(folder_ / "machine.ini")
        << "[Drives]\nC=.\n[PortMap]\n1200=0\n[RTC]\nStepPerRead=1\n[CAN]\nLog=can.log\n"
        << canLines;
  }

  // A script for a raw node: the frames 10 ms apart.
  void Script(const std::string &name, const Lines &frames) {
    std::ofstream out(folder_ / name);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const unsigned long us = 1000000 + 10000 * i;
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "(%lu.%06lu)", us / 1000000, us % 1000000);
      out << stamp << " can0 " << frames[i] << "\n";
    }
  }

  void StartHmi(const std::vector<std::string> &options) {
    host::ProgramStart start;
    start.program = HMI_EXE_PATH;
    start.arguments = {"--plugins", PLUGIN_DIR};
    start.arguments.insert(start.arguments.end(), options.begin(), options.end());
    start.folder = folder_.string();
    start.environment = {"PANEL_MACHINE=" + (folder_ / "machine.ini").string()};
    start.captureOutput = true;
    hmi_ = host::ChildProgram::Start(start);
    ASSERT_TRUE(hmi_.Started());
    port_ = plcclientrun::PublishedPort(folder_);
    ASSERT_FALSE(port_.empty()) << hmi_.Errors();
  }

  // Reads what HMI.EXE wrote so far: a full pipe would stop it. Without a
  // program its reads fail on standard error at every watch round.
  void Drain() {
    hmi_.Output();
    hmi_.Errors();
  }

  std::string Ok(const std::string &verb) {
    Drain();
    const plcclientrun::Run run = plcclientrun::Plcclient(PLCCLIENT_PATH, port_, verb);
    Drain();
    EXPECT_TRUE(run.ended && run.code == 0) << verb << ": " << run.errors;
    return run.output;
  }

  // Lets the raw node waiting for this file play its script.
  void Go(const std::string &startFile) { std::ofstream(folder_ / startFile) << ""; }

  // The frames of the log on these identifiers, without time stamps and
  // interface, from the `from`th on; waits until there are `count`.
  Lines Logged(const std::vector<std::string> &ids, std::size_t from, std::size_t count) {
    Lines lines;
    for (const auto giveUp = Clock::now() + kWatchdog; Clock::now() < giveUp;) {
      lines.clear();
      std::ifstream in(folder_ / "can.log");
      // A line still being written has no line end yet: it counts later.
      for (std::string line; std::getline(in, line) && !in.eof();) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos)
          continue;
        const std::string frame = line.substr(line.find(' ', space + 1) + 1);
        for (const std::string &id : ids)
          if (frame.rfind(id + "#", 0) == 0)
            lines.push_back(frame);
      }
      if (lines.size() >= from + count)
        break;
      Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return from < lines.size() ? Lines(lines.begin() + long(from), lines.end()) : Lines{};
  }

  // Whether HMI.EXE printed this line after the first `from` bytes; what it
  // printed when not.
  ::testing::AssertionResult HmiPrints(const std::string &line, std::size_t from) {
    for (const auto giveUp = Clock::now() + kWatchdog; Clock::now() < giveUp && hmi_.Running();) {
      Drain();
      // Position from of "\n" + output is the line end before output[from].
      if (("\n" + hmi_.Output()).find("\n" + line + "\n", from) != std::string::npos)
        return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string &errors = hmi_.Errors();
    return ::testing::AssertionFailure()
           << "no line \"" << line << "\" in\n"
           << hmi_.Output().substr(from)
           << errors.substr(errors.size() - std::min<std::size_t>(errors.size(), 2000));
  }

  static std::string Plc(const std::string &program, const std::string &file) {
    return std::string(PLC_DIR) + "/" + program + "/" + file;
  }

  std::filesystem::path folder_;
  host::ChildProgram hmi_;
  std::string port_;
};

class McmOwnNodeEndToEnd : public CanHmiRun {
protected:
  // Downloads a builder program with its task configuration (service 55)
  // and starts it; one that counts its cycles in MD0 is waited for.
  void Run(const std::string &program, bool counting) {
    EXPECT_EQ(Ok("download " + Plc(program, "image128.bin")), "status 0\n");
    std::ifstream in(Plc(program, "tasks.bin"), std::ios::binary);
    const Bytes tasks((std::istreambuf_iterator<char>(in)), {});
    // The section's first byte stands where the request has its code.
    if (tasks.size() > 1) {
      EXPECT_EQ(Ok("request 37" + Hex(Bytes(tasks.begin() + 1, tasks.end()))), "00 00\n");
    }
    EXPECT_EQ(Ok("start"), "ok\n");
    EXPECT_EQ(Ok("status").substr(0, 10), "state run,");
    const std::string first = Ok("read 0:0:4");
    for (const auto giveUp = Clock::now() + kWatchdog; counting && Clock::now() < giveUp;)
      if (Ok("read 0:0:4") != first)
        return;
    EXPECT_FALSE(counting) << program << " does not run";
  }

  // Answers of the own node's two channels.
  Lines Answers(std::size_t from, std::size_t count) { return Logged({"5A0", "5E0"}, from, count); }
};

// A 12-byte entry of plc_sdo_server's request log.
void LogEntry(Bytes &log, std::uint8_t command, std::uint8_t size, std::uint16_t index,
              std::uint8_t sub, std::uint8_t task, std::uint32_t value) {
  log.insert(log.end(), {command, size});
  testbytes::Add16(testbytes::Add16(log, index), sub);
  log.insert(log.end(), {task, 0});
  testbytes::Add32(log, value);
}

// HMI.EXE's line for a read of these bytes, as bytes or as little-endian
// double words.
std::string Values(const std::string &label, const Bytes &bytes, unsigned width = 1) {
  std::string line = label + " =";
  for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
    std::uint32_t value = 0;
    for (unsigned k = width; k-- > 0;)
      value = value << 8 | bytes[i + k];
    line += " " + std::to_string(value);
  }
  return line;
}

TEST_F(McmOwnNodeEndToEnd, RequestsFromTheBusReachTheSdoTasksAndThePlcBuffers) {
  // Without a program and with one that has no SDO task: downloads refused,
  // uploads answered with 0 in 4 bytes, then refused.
  const Lines untasked = {"620#2300200101020304", "620#4000200100000000", "660#2F00210105000000"};
  Script("untasked.log", untasked);
  Script("taskless.log", untasked);

  // The SDO tasks: accepted and refused expedited downloads and uploads on
  // both channels.
  Lines tasked = {"620#2300200178563412", "620#2F00200211000000", "620#2B003001AA550000",
                  "620#4001200100000000", "620#4001200200000000", "620#4001200300000000",
                  "620#4009200100000000", "660#2B00210134120000", "660#4000210100000000"};
  const Lines taskedAnswers = {
      "5A0#6000200178563412", "5A0#6000200211000000", "5A0#8000300100000206",
      "5A0#4301200178563412", "5A0#4B012002EFBE0000", "5A0#4F0120035A000000",
      "5A0#8009200100000206", "5E0#6000210134120000", "5E0#8000210100000206"};
  // 300 bytes into the download buffer (0x590D sub 0x31, size indicated):
  // 42 segments of 7 and a last one of 6; the buffer keeps 256 bytes and
  // the last answer goes to the PLC block instead of the bus.
  Bytes sent(300);
  for (std::size_t i = 0; i < sent.size(); ++i)
    sent[i] = std::uint8_t(i * 7 + 1);
  Lines segmented = {"620#210D59312C010000"};
  Lines segmentedAnswers = {"5A0#600D593100000000"};
  for (unsigned k = 0; k < 43; ++k) {
    const unsigned n = k < 42 ? 7 : 6;
    const std::uint8_t toggle = (k & 1) ? 0x10 : 0x00;
    Bytes segment = {std::uint8_t(toggle | (7 - n) << 1 | (k == 42 ? 1 : 0))};
    segment.insert(segment.end(), sent.begin() + 7 * k, sent.begin() + 7 * k + n);
    segment.resize(8);
    segmented.push_back(Frame(0x620, segment));
    if (k < 42)
      segmentedAnswers.push_back(Frame(0x5A0, {std::uint8_t(0x20 | toggle), 0, 0, 0, 0, 0, 0, 0}));
  }
  // 20 bytes out of the upload buffer (0x590D sub 0x41) that the program
  // filled with 0xA0, 0xA1, ...: 7, 7 and a last segment of 6.
  const Lines upload = {"620#400D594100000000", "620#6000000000000000", "620#7000000000000000",
                        "620#6000000000000000"};
  const Lines uploadAnswers = {"5A0#410D594114000000", "5A0#00A0A1A2A3A4A5A6",
                               "5A0#10A7A8A9AAABACAD", "5A0#03AEAFB0B1B2B300"};
  tasked.insert(tasked.end(), segmented.begin(), segmented.end());
  tasked.insert(tasked.end(), upload.begin(), upload.end());
  Script("tasked.log", tasked);
  // A segment that repeats the toggle bit ends the next download.
  Script("toggle.log", {"620#210D593100000000", "620#0001020304050607", "620#0011121314151617"});
  // With the PLC stopped the task does not run: a request it would accept
  // is refused.
  Script("stopped.log", {"620#2300200178563412"});

  Machine("Board0 = window db000 irq=5\n"
          "Node1 = script=untasked.log start=go-untasked\n"
          "Node2 = script=taskless.log start=go-taskless\n"
          "Node3 = script=tasked.log start=go-tasked\n"
          "Node4 = script=toggle.log start=go-toggle\n"
          "Node5 = script=stopped.log start=go-stopped\n");
  ASSERT_NO_FATAL_FAILURE(StartHmi({"--keep-going", "--read", "Requests=M:DWord:4:31", "--read",
                                    "Download=M:Byte:160:18", "--watch", "50"}));

  {
    SCOPED_TRACE("no program");
    Go("go-untasked");
    EXPECT_EQ(Answers(0, 3),
              (Lines{"5A0#8000200100000206", "5A0#4300200100000000", "5E0#8000210100000206"}));
  }
  {
    SCOPED_TRACE("no SDO task");
    ASSERT_NO_FATAL_FAILURE(Run("plc_empty", false));
    Go("go-taskless");
    EXPECT_EQ(Answers(3, 3),
              (Lines{"5A0#8000200100000206", "5A0#8000200100000206", "5E0#8000210100000206"}));
  }
  {
    SCOPED_TRACE("SDO tasks");
    ASSERT_NO_FATAL_FAILURE(Run("plc_sdo_server", true));
    const std::size_t printed = hmi_.Output().size();
    Go("go-tasked");
    Lines expected = taskedAnswers;
    expected.insert(expected.end(), segmentedAnswers.begin(), segmentedAnswers.end());
    expected.insert(expected.end(), uploadAnswers.begin(), uploadAnswers.end());
    EXPECT_EQ(Answers(6, expected.size()), expected);

    // What the tasks saw: size and value of downloads only.
    Bytes log = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // the count, then entries from MB16
    LogEntry(log, 0x23, 4, 0x2000, 1, 1, 0x12345678);
    LogEntry(log, 0x2F, 1, 0x2000, 2, 1, 0x11);
    LogEntry(log, 0x2B, 2, 0x3000, 1, 1, 0x55AA);
    for (std::uint8_t sub : {1, 2, 3})
      LogEntry(log, 0x40, 0, 0x2001, sub, 1, 0);
    LogEntry(log, 0x40, 0, 0x2009, 1, 1, 0);
    LogEntry(log, 0x2B, 2, 0x2100, 1, 2, 0x1234);
    LogEntry(log, 0x40, 0, 0x2100, 1, 2, 0);
    log.resize(124);
    EXPECT_TRUE(HmiPrints(Values("Requests", log, 4), printed));
    // Length 256, complete; the first and last bytes kept, none beyond.
    Bytes buffer = {0, 1, 0, 0, 1, 0, 0, 0};
    buffer.insert(buffer.end(), sent.begin(), sent.begin() + 4);
    buffer.insert(buffer.end(), sent.begin() + 252, sent.begin() + 256);
    buffer.insert(buffer.end(), {0, 0});
    EXPECT_TRUE(HmiPrints(Values("Download", buffer), printed));
  }
  {
    SCOPED_TRACE("toggle error");
    const std::size_t printed = hmi_.Output().size();
    const std::size_t before = Answers(0, 0).size();
    Go("go-toggle");
    EXPECT_EQ(Answers(before, 3),
              (Lines{"5A0#600D593100000000", "5A0#2000000000000000", "5A0#8011121300000305"}));
    // The buffer is emptied again; what the first segment wrote stays.
    EXPECT_TRUE(HmiPrints(
        Values("Download", {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0}), printed));
  }
  {
    SCOPED_TRACE("PLC stopped");
    EXPECT_EQ(Ok("stop"), "ok\n");
    const std::size_t before = Answers(0, 0).size();
    Go("go-stopped");
    EXPECT_EQ(Answers(before, 1), (Lines{"5A0#8000200100000206"}));
    EXPECT_EQ(Ok("read 0:4:4"), "0:4:4 = 9\n");
  }
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

} // namespace
