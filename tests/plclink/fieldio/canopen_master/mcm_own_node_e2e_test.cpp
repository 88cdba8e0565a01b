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
// segment's bytes 1-3. A request cut short of its 8 bytes is dropped, as a
// CiA 301 node drops it: no answer, no task.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/plclink/fieldio/can_hmi_fixture.h"
#include "tests/plclink/online/test_bytes.h"

namespace {

using Lines = std::vector<std::string>;
using testbytes::Bytes;

// A frame as the log writes it, e.g. Frame(0x620, {0x40, ...}) = "620#40...".
std::string Frame(unsigned id, const Bytes &data) {
  char text[8];
  std::snprintf(text, sizeof text, "%03X#", id);
  std::string frame = text;
  for (std::uint8_t b : data) {
    std::snprintf(text, sizeof text, "%02X", b);
    frame += text;
  }
  return frame;
}

class McmOwnNodeEndToEnd : public CanHmiTest {
protected:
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

  // Downloads a builder program with its task configuration and starts it;
  // one that counts its cycles in MD0 is waited for.
  void Run(const std::string &program, bool counting) {
    ASSERT_NO_FATAL_FAILURE(DownloadAndStart(program));
    EXPECT_EQ(Ok("status").substr(0, 10), "state run,");
    const std::string first = Ok("read 0:0:4");
    if (counting) {
      EXPECT_TRUE(WaitFor([&] { return Ok("read 0:0:4") != first; })) << program << " does not run";
    }
  }

  // Answers of the own node's two channels from the `from`th on; waits
  // until there are `count`.
  Lines Answers(std::size_t from, std::size_t count) {
    Lines answers;
    WaitFor([&] {
      answers.clear();
      for (const std::string &frame : LoggedFrames())
        if (frame.rfind("5A0#", 0) == 0 || frame.rfind("5E0#", 0) == 0)
          answers.push_back(frame);
      return answers.size() >= from + count;
    });
    return from < answers.size() ? Lines(answers.begin() + long(from), answers.end()) : Lines{};
  }
};

// A 12-byte entry of plc_sdo_server's request log.
void LogEntry(Bytes &log, std::uint8_t command, std::uint8_t size, std::uint16_t index,
              std::uint8_t sub, std::uint8_t task, std::uint32_t value) {
  log.insert(log.end(), {command, size});
  testbytes::Add16(testbytes::Add16(log, index), sub);
  log.insert(log.end(), {task, 0});
  testbytes::Add32(log, value);
}

// What HMI.EXE prints for a read of these bytes, as bytes or as
// little-endian double words.
std::string Values(const Bytes &bytes, unsigned width = 1) {
  std::string line;
  for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
    std::uint32_t value = 0;
    for (unsigned k = width; k-- > 0;)
      value = value << 8 | bytes[i + k];
    line += (line.empty() ? "" : " ") + std::to_string(value);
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
  // A request cut to each length from 0 to 7 bytes, then whole: only the
  // whole one is answered and reaches the task.
  const std::string request = "620#2300200188776655";
  Lines cut;
  for (std::size_t n = 0; n < 8; ++n)
    cut.push_back(request.substr(0, 4 + 2 * n));
  cut.push_back(request);
  Script("cut.log", cut);

  const char *can = "Board0 = window db000 irq=5\n"
                    "Node1 = script=untasked.log start=go-untasked\n"
                    "Node2 = script=taskless.log start=go-taskless\n"
                    "Node3 = script=tasked.log start=go-tasked\n"
                    "Node4 = script=toggle.log start=go-toggle\n"
                    "Node5 = script=stopped.log start=go-stopped\n"
                    "Node6 = script=cut.log start=go-cut\n";
  ASSERT_NO_FATAL_FAILURE(StartHmi(
      can, {"--read", "Requests=M:DWord:4:33", "--read", "Download=M:Byte:160:18", "--watch", "50"},
      kSteppingClock));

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
  // What the tasks saw: size and value of downloads only; the count, then
  // ten entries from MB16.
  Bytes log = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  constexpr std::size_t kNineEntries = 12 + 9 * 12, kTenEntries = kNineEntries + 12;
  {
    SCOPED_TRACE("SDO tasks");
    ASSERT_NO_FATAL_FAILURE(Run("plc_sdo_server", true));
    const std::size_t printed = hmi_.Output().size();
    Go("go-tasked");
    Lines expected = taskedAnswers;
    expected.insert(expected.end(), segmentedAnswers.begin(), segmentedAnswers.end());
    expected.insert(expected.end(), uploadAnswers.begin(), uploadAnswers.end());
    EXPECT_EQ(Answers(6, expected.size()), expected);

    LogEntry(log, 0x23, 4, 0x2000, 1, 1, 0x12345678);
    LogEntry(log, 0x2F, 1, 0x2000, 2, 1, 0x11);
    LogEntry(log, 0x2B, 2, 0x3000, 1, 1, 0x55AA);
    for (std::uint8_t sub : {1, 2, 3})
      LogEntry(log, 0x40, 0, 0x2001, sub, 1, 0);
    LogEntry(log, 0x40, 0, 0x2009, 1, 1, 0);
    LogEntry(log, 0x2B, 2, 0x2100, 1, 2, 0x1234);
    LogEntry(log, 0x40, 0, 0x2100, 1, 2, 0);
    log.resize(kTenEntries);
    EXPECT_TRUE(HmiPrints("Requests", Values(log, 4), printed));
    // Length 256, complete; the first and last bytes kept, none beyond.
    Bytes buffer = {0, 1, 0, 0, 1, 0, 0, 0};
    buffer.insert(buffer.end(), sent.begin(), sent.begin() + 4);
    buffer.insert(buffer.end(), sent.begin() + 252, sent.begin() + 256);
    buffer.insert(buffer.end(), {0, 0});
    EXPECT_TRUE(HmiPrints("Download", Values(buffer), printed));
  }
  {
    SCOPED_TRACE("toggle error");
    const std::size_t printed = hmi_.Output().size();
    const std::size_t before = Answers(0, 0).size();
    Go("go-toggle");
    EXPECT_EQ(Answers(before, 3),
              (Lines{"5A0#600D593100000000", "5A0#2000000000000000", "5A0#8011121300000305"}));
    // The buffer is emptied again; what the first segment wrote stays.
    EXPECT_TRUE(HmiPrints("Download",
                          Values({0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0}), printed));
  }
  {
    SCOPED_TRACE("PLC stopped");
    EXPECT_EQ(Ok("stop"), "ok\n");
    const std::size_t before = Answers(0, 0).size();
    Go("go-stopped");
    EXPECT_EQ(Answers(before, 1), (Lines{"5A0#8000200100000206"}));
    EXPECT_EQ(Ok("read 0:4:4"), "0:4:4 = 9\n");
  }
  {
    SCOPED_TRACE("cut requests");
    EXPECT_EQ(Ok("start"), "ok\n");
    const std::size_t printed = hmi_.Output().size();
    const std::size_t before = Answers(0, 0).size();
    Go("go-cut");
    EXPECT_EQ(Answers(before, 1), (Lines{"5A0#6000200188776655"}));
    log[0] = 10;
    log.resize(kNineEntries);
    LogEntry(log, 0x23, 4, 0x2000, 1, 1, 0x55667788);
    EXPECT_TRUE(HmiPrints("Requests", Values(log, 4), printed));
  }
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

} // namespace
