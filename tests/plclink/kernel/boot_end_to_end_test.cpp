// End to end: HMI.EXE opens the real plug-in on a drive that holds a
// committed builder program (DEFAULT.PRG and DEFAULT.CHK of plc_counter);
// the soft PLC boots it and runs it, its retain count survives a killed
// process, and plcclient resets it through link A over TCP.
//
// plc_counter: MD0 counts cycles, MD4 the starts seen by a retain variable
// (counted on the first cycle after each start or reset).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/program_starter.h"
#include "tests/plclink/plcclient_run.h"

namespace {

using namespace std::chrono_literals;

const char *const kProjectFiles[] = {"DEFAULT.PRG", "DEFAULT.CHK",  "persist.dat",
                                     "source.dat",  "DOWNLOAD.SDB", "BOOT.SDB"};

class BootEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/panel-boot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "machine.ini")
        << "[Drives]\nC=.\n[PortMap]\n1200=0\n[NVRAM]\nFile=nvram.bin\n";
    std::ofstream(folder_ / "SERVICE.INI") << "[SoftPLC]\nDbgMode=ETH\nEthPort=1200\n";
    for (const char *file : {"DEFAULT.PRG", "DEFAULT.CHK"})
      std::filesystem::copy_file(std::string(PLC_DIR) + "/plc_counter/" + file, folder_ / file);
    for (const char *file : {"persist.dat", "source.dat", "BOOT.SDB"})
      std::ofstream(folder_ / file) << "x";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  host::ChildProgram StartHmi() {
    std::filesystem::remove(folder_ / "port-tcp-1200");
    host::ProgramStart start;
    start.program = HMI_EXE_PATH;
    start.arguments = {
        "--plugins", PLCLINK_PLUGIN_DIR, "--config", "can=2", "--read",      "Cycles=M:DWord:0",
        "--read",    "Starts=M:DWord:4", "--watch",  "20",    "--keep-going"};
    start.folder = folder_.string();
    start.environment = {"PANEL_MACHINE=" + (folder_ / "machine.ini").string()};
    start.captureOutput = true;
    return host::ChildProgram::Start(start);
  }

  // Runs one plcclient verb against the running PLC; its output.
  std::string Client(const std::string &verb) {
    const plcclientrun::Run run =
        plcclientrun::Plcclient(PLCCLIENT_PATH, plcclientrun::PublishedPort(folder_), verb);
    EXPECT_TRUE(run.ended) << verb;
    EXPECT_EQ(run.code, 0) << verb << ": " << run.errors;
    return run.output;
  }

  // Lines of the output that start with `prefix`.
  static int Count(host::ChildProgram &child, const std::string &prefix) {
    std::istringstream lines(child.Output());
    int count = 0;
    for (std::string line; std::getline(lines, line);)
      count += line.rfind(prefix, 0) == 0;
    return count;
  }

  bool Exists(const char *file) const { return std::filesystem::exists(folder_ / file); }

  std::filesystem::path folder_;
};

TEST_F(BootEndToEnd, BootProjectRunsKeepsItsRetainCountAndResets) {
  {
    host::ChildProgram first = StartHmi();
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForOutput("Starts = 1\n", 60000)) << first.Output() << first.Errors();
    EXPECT_NE(first.Output().find("Try to open boot project...\nLoading boot project...\n"
                                  "...Boot project loaded\n"),
              std::string::npos)
        << first.Output();
    // The program runs: its cycle count changes from one read to the next,
    // and the start was saved into the window many cycles ago.
    const auto giveUp = std::chrono::steady_clock::now() + 60s; // a watchdog
    while (Count(first, "Cycles = ") < 4 && first.Running() &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(10ms);
    ASSERT_GE(Count(first, "Cycles = "), 4) << first.Output() << first.Errors();
    first.Kill();
  }
  host::ChildProgram second = StartHmi();
  ASSERT_TRUE(second.Started());
  ASSERT_TRUE(second.WaitForOutput("Starts = 2\n", 60000)) << second.Output() << second.Errors();

  // A warm reset stops the PLC and keeps the retain data: the next start is
  // the third. A cold reset clears them.
  EXPECT_EQ(Client("reset warm"), "ok\n");
  EXPECT_EQ(Client("status"), "state stop, forcing off, last error 0\n");
  EXPECT_EQ(Client("start"), "ok\n");
  EXPECT_TRUE(second.WaitForOutput("Starts = 3\n", 60000)) << second.Output();
  EXPECT_EQ(Client("reset cold"), "ok\n");
  EXPECT_EQ(Client("start"), "ok\n");
  EXPECT_TRUE(second.WaitForOutput("Starts = 1\n", 60000)) << second.Output();
  for (const char *file : kProjectFiles)
    EXPECT_TRUE(Exists(file)) << file;

  // The original reset takes the program and the project's files; without
  // a program there are no segments, and the HMI's reads fail. (It keeps
  // reading: ended at its first failed read, it could close the link before
  // the reset's answer has left.)
  EXPECT_EQ(Client("reset original"), "ok\n");
  for (const char *file : kProjectFiles)
    EXPECT_FALSE(Exists(file)) << file;
  const auto giveUp = std::chrono::steady_clock::now() + 60s; // a watchdog
  while (second.Errors().find(" failed (-12)") == std::string::npos && second.Running() &&
         std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(10ms);
  EXPECT_NE(second.Errors().find("=M:DWord:"), std::string::npos) << second.Errors();
  EXPECT_NE(second.Errors().find(" failed (-12)"), std::string::npos) << second.Errors();
  kill(second.Id(), SIGTERM);
  EXPECT_TRUE(second.Wait(60000));
  EXPECT_EQ(second.Exited() ? second.ExitCode() : -1, 1) << "a run with failed reads";
}

} // namespace
