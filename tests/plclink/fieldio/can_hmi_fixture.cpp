/*
 * Runs HMI.EXE as a child process in a temporary folder and watches it from outside, through its
 * output and the CAN frame log. BootProject, where used, has to come before StartHmi, which writes
 * the configuration, starts the program and finds the port that Client then uses. Waiting for a
 * result goes through WaitFor, which keeps reading the child's output meanwhile. TearDown ends the
 * child before it removes the folder the child works in.
 */
#include "tests/plclink/fieldio/can_hmi_fixture.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

void CanHmiTest::SetUp() {
  char pattern[] = "/tmp/panel-can-XXXXXX";
  // mkdtemp writes the name it chose into pattern, which therefore has to be a writable array.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
}

void CanHmiTest::TearDown() {
  if (hmi_.Started() && hmi_.Running()) {
    kill(hmi_.Id(), SIGTERM);
    EXPECT_TRUE(hmi_.Wait(60000)) << "HMI.EXE did not end"; // a watchdog
  }
  // Comes after the wait, so a program that did not end in time has its output printed too.
  if (HasFailure())
    std::fprintf(stderr, "HMI.EXE said:\n%s%s\n", hmi_.Output().c_str(), hmi_.Errors().c_str());
  // With an error code, remove_all reports a failure there instead of throwing out of TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void CanHmiTest::BootProject(const std::string &program) {
  for (const char *file : {"DEFAULT.PRG", "DEFAULT.CHK"})
    std::filesystem::copy_file(PlcFile(program, file), folder_ / file,
                               std::filesystem::copy_options::overwrite_existing);
  bootProject_ = true;
}

void CanHmiTest::StartHmi(const std::string &can, const std::vector<std::string> &hmiOptions,
                          const std::string &more) {
  // The text of can directly follows the Log line and so belongs to [CAN]. It has to end with a
  // line break, and more has to open with a section header of its own.
  std::ofstream(folder_ / "machine.ini") << "[Drives]\nC=.\n[PortMap]\n1200=0\n[CAN]\nLog=can.log\n"
                                         << can << more;
  std::ofstream(folder_ / "SERVICE.INI") << "[SoftPLC]\nDbgMode=ETH\nEthPort=1200\n"
                                         << (bootProject_ ? "" : "BootProject=0\n");
  host::ProgramStart start;
  start.program = HMI_EXE_PATH;
  start.arguments = {"--plugins", PLCLINK_PLUGIN_DIR, "--keep-going", "--watch", "20"};
  start.arguments.insert(start.arguments.end(), hmiOptions.begin(), hmiOptions.end());
  start.folder = folder_.string();
  start.environment = {"PANEL_MACHINE=" + (folder_ / "machine.ini").string()};
  start.captureOutput = true;
  hmi_ = host::ChildProgram::Start(start);
  // A fatal failure leaves only this function; the calling test goes on unless it checks for it.
  ASSERT_TRUE(hmi_.Started());
  port_ = plcclientrun::PublishedPort(folder_);
  ASSERT_FALSE(port_.empty()) << hmi_.Errors();
  if (bootProject_) {
    ASSERT_TRUE(WaitFor(
        [&] { return hmi_.Output().find("...Boot project loaded\n") != std::string::npos; }));
  }
}

void CanHmiTest::Drain() {
  hmi_.Output();
  hmi_.Errors();
}

bool CanHmiTest::WaitFor(const std::function<bool()> &done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // Drained first, so done sees the newest output. It is asked before Running, so a program that
    // printed the line and then ended still counts.
    Drain();
    if (done())
      return true;
    if (!hmi_.Running() || std::chrono::steady_clock::now() > giveUp)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

plcclientrun::Run CanHmiTest::Client(const std::string &verb) {
  // Drained on both sides, as the fixture does not read HMI.EXE's output while plcclient runs.
  Drain();
  const plcclientrun::Run run = plcclientrun::Plcclient(PLCCLIENT_PATH, port_, verb);
  Drain();
  EXPECT_TRUE(run.ended) << verb;
  return run;
}

std::string CanHmiTest::Ok(const std::string &verb) {
  const plcclientrun::Run run = Client(verb);
  EXPECT_EQ(run.code, 0) << verb << ": " << run.errors;
  return run.output;
}

void CanHmiTest::DownloadAndStart(const std::string &program) {
  ASSERT_EQ(Ok("download " + PlcFile(program, "image128.bin")), "status 0\n");
  // The task configuration (service 55) goes with the program: the service
  // code takes the section's first byte, as a programming system sends it.
  std::ifstream in(PlcFile(program, "tasks.bin"), std::ios::binary);
  const std::string section((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(section.empty());
  // 37 is 55 in hexadecimal and stands in for the section's first byte, so the loop begins at
  // index 1.
  std::string request = "request 37";
  char digits[3];
  for (std::size_t i = 1; i < section.size(); ++i) {
    // Without the cast to an unsigned byte, a negative char such as 0x80 would print as ffffff80
    // and be cut to ff.
    std::snprintf(digits, sizeof digits, "%02x", unsigned(std::uint8_t(section[i])));
    request += digits;
  }
  ASSERT_EQ(Ok(request), "00 00\n");
  ASSERT_EQ(Ok("start"), "ok\n");
}

::testing::AssertionResult CanHmiTest::HmiPrints(const std::string &label, const std::string &value,
                                                 std::size_t from) {
  // Position `from` of "\n" + output is the line end before output[from].
  const std::string line = "\n" + label + " = " + value + "\n";
  // The line break put in front lets the first line match too, and the one at the end keeps a
  // value of 1 from matching 12.
  if (WaitFor([&] { return ("\n" + hmi_.Output()).find(line, from) != std::string::npos; }))
    return ::testing::AssertionSuccess();
  const std::string &out = hmi_.Output();
  const std::string &errors = hmi_.Errors();
  // substr throws for a start beyond the end, hence the limit on from. Of the errors, the last
  // 2000 bytes are shown.
  return ::testing::AssertionFailure()
         << "no line \"" << label << " = " << value << "\" in\n"
         << out.substr(std::min(from, out.size()))
         << errors.substr(errors.size() - std::min<std::size_t>(errors.size(), 2000));
}

std::vector<std::string> CanHmiTest::LoggedFrames(std::size_t from) {
  std::ifstream log(folder_ / "can.log");
  std::vector<std::string> frames;
  std::size_t seen = 0;
  // A line still being written has no line end yet: it counts later.
  for (std::string line; std::getline(log, line) && !log.eof();) {
    std::istringstream words(line);
    std::string time, bus, frame;
    // Only lines of can0 advance seen, so from counts frames of that bus, not lines of the log.
    if (words >> time >> bus >> frame && bus == "can0" && seen++ >= from)
      frames.push_back(frame);
  }
  return frames;
}

std::size_t CanHmiTest::LoggedCount(const std::string &frame) {
  const std::vector<std::string> frames = LoggedFrames();
  return std::size_t(std::count(frames.begin(), frames.end(), frame));
}

bool CanHmiTest::Logged(const std::string &frame) {
  // Searches the log from its beginning, so a frame sent before this call counts as well.
  return WaitFor([&] { return LoggedCount(frame) > 0; });
}

void CanHmiTest::Go(const std::string &startFile) {
  // The file's existence is the signal; it stays empty.
  std::ofstream(folder_ / startFile) << "";
}

std::string CanHmiTest::PlcFile(const std::string &program, const std::string &file) {
  return std::string(PLC_DIR) + "/" + program + "/" + file;
}
