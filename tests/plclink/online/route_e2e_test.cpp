// Link B end to end: HMI.EXE with the real plug-in listening on link A (TCP
// 1200) and link B (TCP 1202), both remapped; plcclient as the programming
// system over either link, and the two clients of the library on both links
// at once.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/kernel/program_starter.h"
#include "tests/plclink/driver/runtime_fixture.h"
#include "tests/plclink/online/plc_images.h"
#include "tests/plclink/online/plcclient_run.h"
#include "tools/plcclient/file_verbs.h"
#include "tools/plcclient/link_a_client.h"
#include "tools/plcclient/link_b_client.h"
#include "tools/plcclient/session_verbs.h"

namespace {

using runtime_test::Eventually;
using Bytes = std::vector<std::uint8_t>;

class RouteEndToEnd : public runtime_test::Folder {
protected:
  void SetUp() override {
    Folder::SetUp();
    std::ofstream(folder_ + "/machine.ini")
        << "[Drives]\nC=.\n[PortMap]\n1200=0\n1202=0\n[NVRAM]\nFile=nvram.bin\n";
    WriteServiceIni("[SoftPLC]\nDbgMode=ETH\nEthPort=1200\n");
  }
  void TearDown() override {
    StopHmi();
    Folder::TearDown();
  }

  void StartHmi() {
    for (const char *port : {"/port-tcp-1200", "/port-tcp-1202"})
      std::filesystem::remove(folder_ + port);
    host::ProgramStart start;
    start.program = HMI_EXE_PATH;
    start.arguments = {"--plugins", PLCLINK_PLUGIN_DIR, "--config", "can=2", "--watch", "100"};
    start.folder = folder_;
    start.environment = {"PANEL_MACHINE=" + folder_ + "/machine.ini"};
    start.captureOutput = true;
    hmi_ = host::ChildProgram::Start(start);
    ASSERT_TRUE(hmi_.Started());
    // A restarted HMI.EXE gets new ports: until its files appear, the
    // previous run's numbers must not pass for them.
    portA_ = portB_ = 0;
    ASSERT_TRUE(Eventually([&] {
      std::ifstream(folder_ + "/port-tcp-1200") >> portA_;
      std::ifstream(folder_ + "/port-tcp-1202") >> portB_;
      return (portA_ != 0 && portB_ != 0) || !hmi_.Running();
    }));
    ASSERT_TRUE(hmi_.Running()) << hmi_.Errors();
  }
  void StopHmi() {
    if (hmi_.Started() && hmi_.Running()) {
      kill(hmi_.Id(), SIGTERM);
      EXPECT_TRUE(hmi_.Wait(60000)); // a watchdog, not a timing goal
    }
  }

  std::vector<std::string> Link(bool b) const {
    return {b ? "--route" : "--tcp", "127.0.0.1:" + std::to_string(b ? portB_ : portA_)};
  }
  plcclient_run::ClientResult Client(bool b, std::vector<std::string> args) {
    return plcclient_run::RunClient(Link(b), std::move(args));
  }
  std::string Ok(bool b, std::vector<std::string> args) {
    const plcclient_run::ClientResult r = Client(b, args);
    EXPECT_EQ(r.exitCode, 0) << args.front() << ": " << r.err << "\nHMI:\n" << hmi_.Output();
    return r.out;
  }

  std::string Path(const std::string &name) const { return folder_ + "/" + name; }
  void Write(const std::string &name, const Bytes &bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  Bytes Read(const std::string &path) const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static Bytes Content(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = std::uint8_t(i * 13 + (i >> 9));
    return bytes;
  }

  host::ChildProgram hmi_;
  unsigned portA_ = 0, portB_ = 0;
};

// The same verbs over link A and link B give the same output and exit codes,
// the login gate included.
TEST_F(RouteEndToEnd, EveryVerbGivesTheSameResultsOverBothLinks) {
  std::ofstream(Path("PASSWORD.TXT"), std::ios::binary) << std::string("\x02\0\0\0pw", 6);
  ASSERT_NO_FATAL_FAILURE(StartHmi());
  Write("local.bin", Content(3000));
  const std::string image = plcimages::File("plc_counter", "image128.bin");
  const std::vector<std::vector<std::string>> verbs = {
      {"status"},
      {"--password", "px", "login"},
      {"--password", "pw", "login"},
      {"--password", "pw", "download", image},
      {"--password", "pw", "stop"},
      {"--password", "pw", "write", "0:4:4=1234"},
      {"--password", "pw", "watch", "0:4:4", "--count", "2", "--interval", "10"},
      {"--password", "pw", "put", Path("local.bin"), "REMOTE.BIN"},
      {"--password", "pw", "get", "remote.bin", Path("back.bin")},
      {"--password", "pw", "info", "NONE.BIN"},
      {"--password", "pw", "status"},
  };
  std::vector<std::pair<int, std::string>> results[2];
  for (bool b : {false, true}) {
    for (const auto &verb : verbs) {
      const plcclient_run::ClientResult r = Client(b, verb);
      results[b].push_back({r.exitCode, r.out});
    }
    EXPECT_EQ(Read(Path("back.bin")), Content(3000));
    std::filesystem::remove(Path("back.bin"));
  }
  EXPECT_EQ(results[0], results[1]);
  const std::vector<std::pair<int, std::string>> expected = {
      {1, ""},
      {1, ""},
      {0, "logged in\n"},
      {0, "status 0\n"},
      {0, "ok\n"},
      {0, "ok\n"},
      {0, "0:4:4 = 1234\n0:4:4 = 1234\n"},
      {0, "put 3000 bytes\n"},
      {0, "got 3000 bytes\n"},
      {1, ""},
      {0, "state stop, forcing off, last error 0\n"},
  };
  EXPECT_EQ(results[1], expected);
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

// Two programming systems at once, one on each link: each link has its own
// session, and each client gets its own answers however their requests
// interleave.
TEST_F(RouteEndToEnd, ClientsOnBothLinksGetTheirOwnAnswers) {
  std::ofstream(Path("PASSWORD.TXT"), std::ios::binary) << std::string("\x02\0\0\0pw", 6);
  ASSERT_NO_FATAL_FAILURE(StartHmi());
  std::string error;
  auto ta = plcclient::TcpConnect("127.0.0.1", std::uint16_t(portA_), error);
  auto tb = plcclient::TcpConnect("127.0.0.1", std::uint16_t(portB_), error);
  ASSERT_TRUE(ta && tb) << error;
  plcclient::LinkAClient a(*ta, plcclient::RealTimePacer());
  plcclient::LinkBClient b(*tb, plcclient::RealTimePacer());
  a.SetTimeout(10000);
  b.SetTimeout(10000);
  Bytes answer;
  ASSERT_TRUE(a.Request(plcclient::LoginRequest("pw"), answer)) << a.Error();
  EXPECT_TRUE(plcclient::LoginAccepted(answer));
  // Link B has not logged in: refused, while link A is served.
  ASSERT_TRUE(b.Request({16}, answer)) << b.Error();
  EXPECT_EQ(answer, (Bytes{50, 0}));
  ASSERT_TRUE(b.Request(plcclient::LoginRequest("pw"), answer)) << b.Error();
  EXPECT_TRUE(plcclient::LoginAccepted(answer));

  const Bytes info = plcclient::NamedFileRequest(52, "NONE.BIN");
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    Bytes answerA, answerB;
    // Link B's request arrives while link A's answer waits to be fetched.
    ASSERT_TRUE(a.SendRequest({16}));
    ASSERT_TRUE(b.SendRequest(info));
    ASSERT_TRUE(a.FetchAnswer(answerA)) << a.Error();
    ASSERT_TRUE(b.FetchAnswer(answerB)) << b.Error();
    EXPECT_EQ(answerA.size(), 18u) << "the status record";
    EXPECT_EQ(answerB, (Bytes{80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
}

// What the programming system does over link B to leave a boot project:
// download, the boot project written in pieces, the symbol files, the
// symbols loaded and looked up, the commit; a new HMI.EXE boots the program
// and finds its symbols.
TEST_F(RouteEndToEnd, ProgrammingSystemRoundOverLinkB) {
  ASSERT_NO_FATAL_FAILURE(StartHmi());
  const std::string program = plcimages::File("plc_demo", "DEFAULT.PRG");
  const std::string symbols = plcimages::File("plc_demo", "DOWNLOAD.SDB");
  ASSERT_GT(std::filesystem::file_size(program), 2 * 256u) << "written in pieces";
  std::ofstream(Path("DEFAULT.CHK")) << "stale";
  EXPECT_EQ(Ok(true, {"download", plcimages::File("plc_demo", "image128.bin")}), "status 0\n");
  Ok(true, {"put", program, "DEFAULT.PRG", "--piece", "256"});
  EXPECT_FALSE(std::filesystem::exists(Path("DEFAULT.CHK")));
  Ok(true, {"put", symbols, "DOWNLOAD.SDB"});
  EXPECT_EQ(Ok(true, {"request", "43 444f574e4c4f41442e534442 00"}), "00 00\n");
  EXPECT_NE(Ok(true, {"lookup", "CYCLES"}).find("CYCLES segment 0 offset 0 size 4\n"),
            std::string::npos);
  // The boot project keeps its own copy, which the boot load restores.
  Ok(true, {"put", symbols, "BOOT.SDB"});
  EXPECT_EQ(Ok(true, {"commit", program}), "status 0\n");
  EXPECT_EQ(Read(Path("DEFAULT.PRG")), Read(program));

  StopHmi();
  ASSERT_NO_FATAL_FAILURE(StartHmi());
  ASSERT_TRUE(hmi_.WaitForOutput("...Boot project loaded\n", 60000)) << hmi_.Output();
  EXPECT_NE(Ok(true, {"lookup", "CYCLES"}).find("CYCLES segment 0 offset 0 size 4\n"),
            std::string::npos);
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

// Files of every size around the read piece go both ways byte-exact over
// link B; the information of "abc" carries its byte sum.
TEST_F(RouteEndToEnd, FilesGoBothWaysOverLinkB) {
  ASSERT_NO_FATAL_FAILURE(StartHmi());
  for (std::size_t size : {0, 1, 1023, 1024, 1025, 2048, 100 * 1024}) {
    SCOPED_TRACE(size);
    Write("out.bin", Content(size));
    EXPECT_EQ(Ok(true, {"put", Path("out.bin"), "DATA\\IN.BIN"}),
              "put " + std::to_string(size) + " bytes\n");
    EXPECT_EQ(Read(Path("DATA/IN.BIN")), Content(size));
    EXPECT_EQ(Ok(true, {"get", "data\\in.bin", Path("back.bin")}),
              "got " + std::to_string(size) + " bytes\n");
    EXPECT_EQ(Read(Path("back.bin")), Content(size));
  }
  std::ofstream(Path("ABC.TXT")) << "abc";
  const std::string info = Ok(true, {"info", "abc.txt"});
  EXPECT_EQ(info.rfind("status 0 size 3 sum 294 created ", 0), 0u) << info;
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

} // namespace
