// End to end: HMI.EXE opens the real plug-in on a drive that holds the demo
// program committed with its symbol file (DEFAULT.PRG, DEFAULT.CHK,
// BOOT.SDB); plcclient looks up, reads, writes, watches and forces its
// variables by name over link A on TCP, while HMI.EXE reads the same
// variables through the driver.
//
// plc_demo: QW0 = IW0 * 3 + IW2, MD0 counts cycles, MD8 the power-ups.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/kernel/program_starter.h"
#include "tests/plclink/plcclient_run.h"

namespace {

class VarEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/panel-vars-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "machine.ini")
        << "[Drives]\nC=.\n[PortMap]\n1200=0\n[NVRAM]\nFile=nvram.bin\n";
    std::ofstream(folder_ / "SERVICE.INI") << "[SoftPLC]\nDbgMode=ETH\nEthPort=1200\n";
    for (const char *file : {"DEFAULT.PRG", "DEFAULT.CHK", "BOOT.SDB"})
      std::filesystem::copy_file(Plc("plc_demo", file), folder_ / file);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  static std::string Plc(const std::string &program, const std::string &file) {
    return std::string(PLC_DIR) + "/" + program + "/" + file;
  }

  host::ChildProgram StartHmi() {
    host::ProgramStart start;
    start.program = HMI_EXE_PATH;
    start.arguments = {"--plugins",    PLCLINK_PLUGIN_DIR, "--config",     "can=2",   "--read",
                       "IW0=I:Word:0", "--read",           "QW0=Q:Word:0", "--watch", "20"};
    start.folder = folder_.string();
    start.environment = {"PANEL_MACHINE=" + (folder_ / "machine.ini").string()};
    start.captureOutput = true;
    return host::ChildProgram::Start(start);
  }

  // Runs plcclient with the words of `verb`.
  plcclientrun::Run Client(const std::string &verb) {
    const plcclientrun::Run run =
        plcclientrun::Plcclient(PLCCLIENT_PATH, plcclientrun::PublishedPort(folder_), verb);
    EXPECT_TRUE(run.ended) << verb;
    return run;
  }
  std::string Ok(const std::string &verb) {
    const plcclientrun::Run run = Client(verb);
    EXPECT_EQ(run.code, 0) << verb << ": " << run.errors;
    return run.output;
  }

  std::filesystem::path folder_;
};

TEST_F(VarEndToEnd, VariablesByNameAndForcingWhileHmiWatches) {
  host::ChildProgram hmi = StartHmi();
  ASSERT_TRUE(hmi.Started());
  ASSERT_TRUE(hmi.WaitForOutput("...Boot project loaded\n", 60000)) << hmi.Output() << hmi.Errors();

  // After power-up the boot project's symbol file is loaded.
  const std::string looked = Ok("lookup iw0 Start CYCLES");
  EXPECT_NE(looked.find("iw0 segment 1 offset 0 size 2\n"), std::string::npos) << looked;
  EXPECT_NE(looked.find("Start segment 1 offset 32 size 0\n"), std::string::npos) << looked;
  EXPECT_NE(looked.find("CYCLES segment 0 offset 0 size 4\n"), std::string::npos) << looked;
  EXPECT_NE(Ok("read PowerUps Cycles").find("PowerUps = 1\nCycles = "), std::string::npos);
  const plcclientrun::Run unknown = Client("read NoSuchThing");
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.errors.find("unknown symbol: NoSuchThing"), std::string::npos);

  EXPECT_EQ(Ok("write IW0=7 IW2=5"), "ok\n");
  EXPECT_TRUE(hmi.WaitForOutput("QW0 = 26\n", 60000)) << hmi.Output();
  EXPECT_EQ(Ok("watch QW0 Running 0:0:4 --count 2 --interval 50").substr(0, 9), "QW0 = 26\n");

  // A forced input is what the program and the HMI see.
  EXPECT_EQ(Ok("force IW0=100"), "ok\n");
  EXPECT_TRUE(hmi.WaitForOutput("IW0 = 100\n", 60000)) << hmi.Output();
  EXPECT_TRUE(hmi.WaitForOutput("QW0 = 305\n", 60000)) << hmi.Output();
  EXPECT_EQ(Ok("status"), "state run, forcing on, last error 0\n");
  // Also while stopped: a one-time write is overwritten by the next cycle.
  EXPECT_EQ(Ok("stop"), "ok\n");
  EXPECT_EQ(Ok("poke IW0=1"), "ok\n");
  EXPECT_EQ(Ok("read IW0"), "IW0 = 100\n");

  // Across a download: the new program's memory is forced too, and its
  // symbols are gone with the old file.
  EXPECT_EQ(Ok("download " + Plc("plc_demo", "image128.bin")), "status 0\n");
  EXPECT_EQ(Ok("start"), "ok\n");
  EXPECT_EQ(Ok("write 1:2:2=5"), "ok\n");
  EXPECT_EQ(Ok("read 1:0:2 2:0:2"), "1:0:2 = 100\n2:0:2 = 305\n");
  const plcclientrun::Run gone = Client("lookup IW0");
  EXPECT_EQ(gone.code, 1);
  EXPECT_NE(gone.errors.find("status 51"), std::string::npos) << gone.errors;

  // Released by unforce, and by logout.
  EXPECT_EQ(Ok("unforce"), "ok\n");
  EXPECT_EQ(Ok("poke 1:0:2=2"), "ok\n");
  EXPECT_EQ(Ok("read 1:0:2"), "1:0:2 = 2\n");
  EXPECT_EQ(Ok("force 1:0:2=9"), "ok\n");
  EXPECT_EQ(Ok("read 1:0:2"), "1:0:2 = 9\n");
  EXPECT_EQ(Ok("logout"), "ok\n");
  EXPECT_EQ(Ok("poke 1:0:2=3"), "ok\n");
  EXPECT_EQ(Ok("read 1:0:2"), "1:0:2 = 3\n");
  EXPECT_TRUE(hmi.WaitForOutput("IW0 = 3\n", 60000)) << hmi.Output();

  // Service 67 loads the symbol file sent beside the program. After an
  // online change the table belongs to another program: lookups answer 51
  // until 67 loads the new program's file.
  const std::string load67 = "request 43444f574e4c4f41442e53444200"; // "DOWNLOAD.SDB"
  const auto sendFile = [&](const char *program) {
    std::filesystem::copy_file(Plc(program, "DOWNLOAD.SDB"), folder_ / "DOWNLOAD.SDB",
                               std::filesystem::copy_options::overwrite_existing);
  };
  sendFile("plc_demo");
  EXPECT_EQ(Ok(load67), "00 00\n");
  EXPECT_EQ(Ok("read IW0"), "IW0 = 3\n");
  EXPECT_EQ(Ok("online-change " + Plc("plc_symbols", "image128.bin")), "status 0\n");
  const plcclientrun::Run stale = Client("lookup IW0");
  EXPECT_EQ(stale.code, 1);
  EXPECT_NE(stale.errors.find("status 51"), std::string::npos) << stale.errors;
  sendFile("plc_symbols");
  EXPECT_EQ(Ok(load67), "00 00\n");
  EXPECT_NE(Ok("lookup Level counter").find("Level segment 0 offset 0 size 4\n"),
            std::string::npos);
  EXPECT_TRUE(hmi.Running()) << hmi.Errors();
}

// The PLC browser and the trace through plcclient: every line of paged
// answers with its header, and a trace of the demo's cycle counter by name.
TEST_F(VarEndToEnd, BrowserAndTraceThroughPlcclient) {
  host::ChildProgram hmi = StartHmi();
  ASSERT_TRUE(hmi.Started());
  ASSERT_TRUE(hmi.WaitForOutput("...Boot project loaded\n", 60000)) << hmi.Output() << hmi.Errors();

  const std::string info = Ok("browser --headers pinf");
  EXPECT_EQ(info.substr(0, 29), "4 0|Address of Structure: 16#") << info;
  for (const char *line : {"\r\nProject Name: Demo\r\n", "\r\nProject Title: Counters\r\n",
                           "\r\nProject Version: 1.0\r\n", "\r\nProject Author: Panel\r\n",
                           "\r\nProject Description: \r\nCounters, Q from I, power-ups in "
                           "retain\r\nEnd of Project-info.\n"})
    EXPECT_NE(info.find(line), std::string::npos) << line << info;
  const std::string props = Ok("browser --headers getprgprop");
  EXPECT_EQ(props.substr(0, 39), "3 1|Name: Demo\n3 2|Title: Counters\n3 3|") << props;
  EXPECT_EQ(Ok("browser --headers reflect  a  b"), "4 0|reflect a b\n");
  EXPECT_EQ(Ok("browser --headers Mem"), "4 0|Keyword not found.\n");
  EXPECT_EQ(Ok("browser --headers mem 16#1000 16#1003"),
            "4 1|00001000  ??  ??  ??  ??  ??  ??  ??  ??   ........\n");

  const std::string help = Ok("browser --headers ?");
  EXPECT_EQ(help.substr(0, 47), "3 1|?              - show implemented commands\n");
  EXPECT_NE(help.find("3 23|delpwd\t\t\t- delete login password\n3 24|UserTest1\t"),
            std::string::npos)
      << help;
  EXPECT_EQ(help.substr(help.size() - 40), "4 26|UserTest3\t- Test of user command 3\n");
  const std::string ppt = Ok("browser --headers ppt");
  EXPECT_EQ(std::count(ppt.begin(), ppt.end(), '\n'), 513) << "the titles' line and 512 POUs";
  EXPECT_NE(ppt.find("\n4 512|  511    16#"), std::string::npos);
  const std::string aborted = Ok("browser --headers --abort-after 3 dpt");
  EXPECT_NE(aborted.find("\n3 3|  OUT  16#"), std::string::npos) << aborted;
  EXPECT_EQ(aborted.substr(aborted.size() - 22), "\n4 0|Command aborted.\n");
  const std::string user = Ok("browser UserTest1");
  EXPECT_EQ(std::count(user.begin(), user.end(), '\n'), 11);

  EXPECT_EQ(Ok("trace define --samples 5 Cycles Slow"), "ok\n");
  EXPECT_EQ(Client("trace upload --samples 5 Cycles Slow").code, 1) << "not started";
  EXPECT_EQ(Ok("trace start"), "ok\n");
  std::string status;
  for (int i = 0; i < 600 && status != "state 3, progress 100%\n"; ++i)
    status = Ok("trace status");
  EXPECT_EQ(status, "state 3, progress 100%\n");
  const std::string samples = Ok("trace upload --samples 5 Cycles Slow");
  unsigned long values[5] = {};
  ASSERT_EQ(std::sscanf(samples.c_str(), "complete\nCycles: %lu %lu %lu %lu %lu\nSlow:", &values[0],
                        &values[1], &values[2], &values[3], &values[4]),
            5)
      << samples;
  for (int i = 1; i < 5; ++i)
    EXPECT_EQ(values[i], values[i - 1] + 1) << samples;
  EXPECT_EQ(Ok("trace stop"), "ok\n");
  const plcclientrun::Run stopped = Client("trace upload --samples 5 Cycles Slow");
  EXPECT_EQ(stopped.code, 1);
  EXPECT_EQ(stopped.errors, "plcclient: trace not running (status 103)\n");
}

} // namespace
