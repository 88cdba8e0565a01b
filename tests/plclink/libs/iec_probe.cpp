/*
 * Lets a test call functions inside downloaded PLC code: arguments are laid out in M memory, a
 * request number is raised there, and the answers are read back once the running program echoes
 * that number. Byte-level reads and writes of M go through the runtime's variable access, and Run
 * builds the whole exchange on them. Before that, the fixture has to open the runtime, wait for
 * its port, then download and start the program through the client, because Run depends on a
 * program that answers.
 */
#include "tests/plclink/libs/iec_probe.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "host/kernel/program_starter.h"
#include "host/net/port_map.h"

namespace iecprobe {

namespace {

constexpr std::uint16_t kAreaM = 2;
constexpr std::uint16_t kFormatByte = 1;
constexpr std::uint16_t kFormatDWord = 5;
constexpr std::size_t kValuesPerRequest = 120;

hmi::VarSpec Spec(std::uint16_t format, std::uint32_t offset, std::size_t count) {
  hmi::VarSpec spec;
  spec.var.area = kAreaM;
  spec.var.format = format;
  spec.var.offset = offset;
  spec.count = static_cast<std::uint16_t>(count);
  return spec;
}

// Little-endian. The bytes are widened before shifting, as a promoted int would take the top byte
// into its sign bit.
std::uint32_t Word(const Bytes &bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
         std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

void PutWord(Bytes &bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = std::uint8_t(value >> (8 * i));
}

} // namespace

// Sends as many double words as fit, then the last one to three bytes singly: 1003 bytes go as
// 120, 120 and 10 double words and 3 bytes, four requests. An empty vector succeeds without a
// request; a failure midway leaves the earlier pieces written.
bool Probe::Write(std::uint32_t offset, const Bytes &bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t left = bytes.size() - at;
    const bool words = left >= 4;
    const std::size_t count = words ? std::min(left / 4, kValuesPerRequest) : left;
    hmi::VarSpec spec = Spec(words ? kFormatDWord : kFormatByte, offset + std::uint32_t(at), count);
    for (std::size_t i = 0; i < count; ++i)
      spec.values.push_back(words ? Word(bytes, at + 4 * i) : bytes[at + i]);
    const hmi::RequestResult result = runtime_.Write(spec);
    EXPECT_EQ(result.code, 0) << "write of M at " << offset + at;
    if (result.code != 0)
      return false;
    at += words ? 4 * count : count;
  }
  return true;
}

// Splits the range as Write does. A failure drops what was read so far and gives an empty vector,
// so callers check the size.
Bytes Probe::Read(std::uint32_t offset, std::size_t size) {
  Bytes bytes;
  while (bytes.size() < size) {
    const std::size_t left = size - bytes.size();
    const bool words = left >= 4;
    const std::size_t count = words ? std::min(left / 4, kValuesPerRequest) : left;
    const hmi::RequestResult result = runtime_.Read(
        Spec(words ? kFormatDWord : kFormatByte, offset + std::uint32_t(bytes.size()), count));
    EXPECT_EQ(result.code, 0) << "read of M at " << offset + bytes.size();
    if (result.code != 0 || result.values.size() != count)
      return {};
    for (double value : result.values) {
      // A double holds every 32-bit value exactly, so no bits are lost on the way.
      const auto v = static_cast<std::uint32_t>(value);
      for (int i = 0; i < (words ? 4 : 1); ++i)
        bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
  }
  return bytes;
}

std::vector<Result> Probe::Run(const std::vector<Call> &calls) {
  if (calls.size() > kMaxCalls) {
    ADD_FAILURE() << "more calls than the probe takes";
    return {};
  }
  Bytes records(calls.size() * kCallSize);
  Bytes texts;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call &call = calls[i];
    PutWord(records, i * kCallSize, call.op);
    // Arguments past the fourth are dropped, and absent ones stay 0 from the cleared records.
    for (std::size_t a = 0; a < call.args.size() && a < 4; ++a) {
      std::uint32_t word = call.args[a].word;
      if (call.args[a].isText) {
        // A text is passed as its offset in M. With "ab" first, the next text starts at kTexts +
        // 3, after the terminator.
        word = kTexts + std::uint32_t(texts.size());
        texts.insert(texts.end(), call.args[a].text.begin(), call.args[a].text.end());
        texts.push_back(0);
      }
      PutWord(records, i * kCallSize + 4 + 4 * a, word);
    }
  }
  // Longer texts would run into kRecords, where the block tests keep their instance records.
  if (texts.size() > kRecords - kTexts) {
    ADD_FAILURE() << "more text than the probe takes";
    return {};
  }
  Bytes head(12);
  PutWord(head, 8, std::uint32_t(calls.size()));
  PutWord(head, 0, ++request_);
  // The request number goes last, so the program finds texts, records and count complete when it
  // sees the number change. The words at 4 and 12 are left out because the answer arrives in them.
  if (!Write(kTexts, texts) || !Write(kCalls, records) ||
      !Write(8, Bytes(head.begin() + 8, head.end())) ||
      !Write(0, Bytes(head.begin(), head.begin() + 4)))
    return {};
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a watchdog
  for (;;) {
    const Bytes done = Read(4, 4);
    if (done.size() == 4 && Word(done, 0) == request_)
      break;
    if (done.size() != 4 || std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "the probe did not run request " << request_;
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Offset just past the last result text; equal to kResults when there is none, which makes the
  // read below empty.
  const Bytes end = Read(12, 4);
  const Bytes out = Read(kCalls, records.size());
  if (end.size() != 4 || out.size() != records.size())
    return {};
  const Bytes resultTexts = Read(kResults, Word(end, 0) - kResults);
  std::vector<Result> results(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::size_t at = i * kCallSize;
    Result &r = results[i];
    r.eax = Word(out, at + 20);
    // The address the call returned, which tests compare to see buffers reused; the text itself is
    // read from a copy in the results area, whose offset is 0 if there is none.
    r.address = Word(out, at + 24);
    if (const std::uint32_t text = Word(out, at + 28))
      r.text = reinterpret_cast<const char *>(resultTexts.data() + (text - kResults));
    r.byte255 = out[at + 32];
    std::memcpy(&r.real, out.data() + at + 40, sizeof r.real);
  }
  return results;
}

Result Probe::RunCall(const Call &call) {
  std::vector<Result> results = Run(std::vector<Call>{call});
  return results.empty() ? Result{} : results[0];
}

void ProbeFixture::SetUp() {
  Folder::SetUp();
  host::ClockSetManual(ManualClock());
  std::ofstream(folder_ + "/machine.ini") << "[Drives]\nC=.\n[PortMap]\n1200=0\n";
  ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
  WriteServiceIni("[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=0\n");
  host::net::PortMapPublish(true, 1200, 0); // an earlier test's port is gone
  std::string error;
  ASSERT_TRUE(runtime_.Load(PLUGIN_DIR, error)) << error;
  DriverConfig config = runtime_test::NoCanConfig();
  ASSERT_EQ(runtime_.Open(config, 0, 0), 0);
  // Set before the remaining assertions, so that TearDown closes the runtime even if one of them
  // fails.
  opened_ = true;
  ASSERT_TRUE(runtime_test::Eventually([] { return host::net::PublishedPort(true, 1200) != 0; }));
  port_ = host::net::PublishedPort(true, 1200);
  // A fatal assertion in Start returns from Start alone; this wrapper ends SetUp as well.
  ASSERT_NO_FATAL_FAILURE(Start(Program()));
}

void ProbeFixture::TearDown() {
  // Closing waits on the clock (time-outs, pauses): in real time again.
  host::ClockSetManual(false);
  if (opened_)
    runtime_.Close();
  Folder::TearDown();
}

// Runs the client as a child process and returns its exit code, or -1 if it has not ended. Needs
// at least one argument, as the failure message prints the first.
int ProbeFixture::Client(const std::vector<std::string> &arguments) {
  host::ProgramStart start;
  start.program = PLCCLIENT_PATH;
  start.arguments = {"--tcp", "127.0.0.1:" + std::to_string(port_), "--timeout", "5000"};
  start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
  start.captureOutput = true;
  host::ChildProgram client = host::ChildProgram::Start(start);
  EXPECT_TRUE(client.Started());
  EXPECT_TRUE(client.Wait(120000)) << "plcclient did not end"; // a watchdog
  EXPECT_EQ(client.ExitCode(), 0) << arguments[0] << ": " << client.Output() << client.Errors();
  return client.Exited() ? client.ExitCode() : -1;
}

void ProbeFixture::ExpectTexts(const std::vector<TextCase> &cases) {
  // Must not exceed kMaxCalls. 250 cases run as 100, 100 and 50, and first + i stays the index in
  // the whole table.
  constexpr std::size_t kBatch = 100;
  for (std::size_t first = 0; first < cases.size(); first += kBatch) {
    std::vector<Call> calls;
    for (std::size_t i = first; i < cases.size() && i < first + kBatch; ++i)
      calls.push_back(cases[i].call);
    const std::vector<Result> results = probe_.Run(calls);
    ASSERT_EQ(results.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(results[i].text, cases[first + i].expected) << "case " << first + i;
      // Tells an empty text from a call that returned no pointer.
      EXPECT_NE(results[i].address, 0u) << "case " << first + i;
      EXPECT_EQ(results[i].byte255, 0) << "case " << first + i;
    }
  }
}

void ProbeFixture::Start(const std::string &program) {
  const std::string folder = std::string(PLC_DIR) + "/" + program + "/";
  ASSERT_EQ(Client({"download", folder + "image128.bin"}), 0);
  // The task configuration, as the programming system sends it: the
  // service code in place of the section's first byte.
  std::ifstream file(folder + "tasks.bin", std::ios::binary);
  const std::string tasks((std::istreambuf_iterator<char>(file)), {});
  // A missing file reads as an empty string, so nothing is sent for it. Bytes 01 0a ff become
  // "370aff".
  if (tasks.size() > 2 && tasks[1] != 0) {
    std::string hex = "37";
    for (std::size_t i = 1; i < tasks.size(); ++i) {
      static const char digits[] = "0123456789abcdef";
      // Without the cast, a byte from 0x80 up could be a negative char and index before the
      // digits.
      hex += digits[std::uint8_t(tasks[i]) >> 4];
      hex += digits[std::uint8_t(tasks[i]) & 15];
    }
    ASSERT_EQ(Client({"request", hex}), 0);
  }
  ASSERT_EQ(Client({"start"}), 0);
}

} // namespace iecprobe
