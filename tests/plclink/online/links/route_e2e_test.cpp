// Link B end to end: HMI.EXE with the real plug-in listening on link A (TCP
// 1200) and link B (TCP 1202), both remapped; plcclient as the programming
// system over either link, and the two clients of the library on both links
// at once.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "host/kernel/program_starter.h"
#include "tests/plclink/driver/runtime_fixture.h"
#include "tests/plclink/online/links/frame_recorder.h"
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

  // Every path in the panel's folder.
  std::set<std::string> Listing() const {
    std::set<std::string> paths;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder_))
      paths.insert(entry.path().string());
    return paths;
  }

  // A client on each link, waiting long enough for a busy emulator.
  struct Clients {
    std::unique_ptr<plcclient::Transport> ta, tb;
    std::unique_ptr<plcclient::LinkAClient> a;
    std::unique_ptr<plcclient::LinkBClient> b;
  };
  void Connect(Clients &c) {
    std::string error;
    c.ta = plcclient::TcpConnect("127.0.0.1", std::uint16_t(portA_), error);
    c.tb = plcclient::TcpConnect("127.0.0.1", std::uint16_t(portB_), error);
    ASSERT_TRUE(c.ta && c.tb) << error;
    c.a = std::make_unique<plcclient::LinkAClient>(*c.ta, plcclient::RealTimePacer());
    c.b = std::make_unique<plcclient::LinkBClient>(*c.tb, plcclient::RealTimePacer());
    c.a->SetTimeout(10000);
    c.b->SetTimeout(10000);
  }

  host::ChildProgram hmi_;
  unsigned portA_ = 0, portB_ = 0;
};

// The status word of an answer.
std::uint16_t StatusOf(const Bytes &answer) {
  return answer.size() >= 2 ? std::uint16_t(answer[0] | answer[1] << 8) : 0xFFFF;
}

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

// Two programming systems move files at once, one on each link: each gets
// its own file's bytes however their pieces interleave, and names the panel
// refuses leave its drive as it was on either link.
TEST_F(RouteEndToEnd, ClientsOnBothLinksMoveTheirOwnFiles) {
  ASSERT_NO_FATAL_FAILURE(StartHmi());
  Clients c;
  ASSERT_NO_FATAL_FAILURE(Connect(c));
  plcclient::LinkClient *clients[] = {c.a.get(), c.b.get()};
  const Bytes contents[] = {Content(3000), Bytes(3000, 0xB5)};
  Write("XA.BIN", contents[0]);
  Write("YB.BIN", contents[1]);
  Bytes read[2], answer;
  for (int piece = 0; piece < 3; ++piece) {
    for (int link : {0, 1}) {
      const Bytes request =
          piece ? Bytes{50} : plcclient::NamedFileRequest(49, link ? "YB.BIN" : "XA.BIN");
      ASSERT_TRUE(clients[link]->Request(request, answer)) << clients[link]->Error();
      ASSERT_GE(answer.size(), 6u);
      read[link].insert(read[link].end(), answer.begin() + 6, answer.end());
    }
  }
  EXPECT_EQ(read[0], contents[0]);
  EXPECT_EQ(read[1], contents[1]);

  const auto pieces = [](const char *name, char letter) {
    return plcclient::PutRequests(name, Bytes(4, std::uint8_t(letter)), 2);
  };
  const std::vector<Bytes> puts[] = {pieces("WA.BIN", 'a'), pieces("WB.BIN", 'b')};
  for (std::size_t piece = 0; piece < puts[0].size(); ++piece) {
    for (int link : {0, 1}) {
      ASSERT_TRUE(clients[link]->Request(puts[link][piece], answer)) << clients[link]->Error();
      EXPECT_EQ(StatusOf(answer), 0);
    }
  }
  EXPECT_EQ(Read(Path("WA.BIN")), Bytes(4, 'a'));
  EXPECT_EQ(Read(Path("WB.BIN")), Bytes(4, 'b'));

  const std::set<std::string> before = Listing();
  for (const char *name : {"SUB\\..\\..\\ESC5.TXT", "NEW\\BAD*.TXT", "NEW\\DEEP\\"}) {
    for (int link : {0, 1}) {
      SCOPED_TRACE(std::string(name) + (link ? " on link B" : " on link A"));
      ASSERT_TRUE(clients[link]->Request(pieces(name, 'x').front(), answer));
      EXPECT_EQ(StatusOf(answer), 80);
      EXPECT_EQ(Listing(), before);
    }
  }
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

// A client that sends its next request right behind its acknowledgement of
// the last answer, in one write, is served on either link.
TEST_F(RouteEndToEnd, RequestsBehindTheLastAcknowledgementAreServed) {
  ASSERT_NO_FATAL_FAILURE(StartHmi());
  Clients c;
  ASSERT_NO_FATAL_FAILURE(Connect(c));
  const Bytes status{16}, info = plcclient::NamedFileRequest(52, "NONE.BIN");
  FrameRecorder recorder;
  Bytes answer;

  plcclient::LinkAClient writerA(recorder, plcclient::Pacer{});
  ASSERT_TRUE(c.a->SendRequest(status) && c.a->SendAckFrame(plcclient::kAck, 0)) << c.a->Error();
  plcclient::Frame block, closing;
  ASSERT_TRUE(c.a->ReadFrame(block)) << c.a->Error();
  EXPECT_EQ(block.data.size(), 18u) << "the status record in one block";
  writerA.SendAckFrame(plcclient::kAck, block.number);
  writerA.SendBlock(1, info.data(), info.size(), true);
  ASSERT_TRUE(c.a->SendRaw(recorder.Take()));
  ASSERT_TRUE(c.a->ReadFrame(closing)) << c.a->Error();
  EXPECT_EQ(closing.number, 0);
  plcclient::Frame ack;
  ASSERT_TRUE(c.a->ReadFrame(ack)) << c.a->Error() << "\nHMI:\n" << hmi_.Output();
  EXPECT_EQ(ack.code, plcclient::kAck);
  EXPECT_EQ(ack.number, 1);
  ASSERT_TRUE(c.a->FetchAnswer(answer)) << c.a->Error();
  EXPECT_EQ(StatusOf(answer), 80);

  plcclient::LinkBClient writerB(recorder, plcclient::Pacer{});
  ASSERT_TRUE(c.b->SendRequest(status)) << c.b->Error();
  plcclient::RouteFrameIn answerB, closingB;
  ASSERT_TRUE(c.b->ReadFrame(answerB)) << c.b->Error();
  EXPECT_EQ(answerB.data.size(), 18u);
  writerB.SendAckFrame(plcclient::kRouteAckFlag, answerB.number);
  writerB.SendBlock(1, info.data(), info.size(), 1);
  ASSERT_TRUE(c.b->SendRaw(recorder.Take()));
  ASSERT_TRUE(c.b->ReadFrame(closingB)) << c.b->Error();
  EXPECT_EQ(closingB.number, 0);
  ASSERT_TRUE(c.b->ReadFrame(answerB)) << c.b->Error() << "\nHMI:\n" << hmi_.Output();
  EXPECT_EQ(StatusOf(answerB.data), 80);
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

// A client that comes back once the panel has let it go and sends its
// request in the same breath is answered, every time, on either link: the
// bytes that come with a connection are never taken for the last client's.
// (The client sends nothing twice, so a request the panel dropped fails its
// round.)
TEST_F(RouteEndToEnd, ANewClientsFirstRequestIsAlwaysAnswered) {
  ASSERT_NO_FATAL_FAILURE(StartHmi());
  for (bool b : {false, true}) {
    SCOPED_TRACE(b ? "link B" : "link A");
    for (int round = 0; round < 500; ++round) {
      std::string error;
      auto transport =
          plcclient::TcpConnect("127.0.0.1", std::uint16_t(b ? portB_ : portA_), error);
      ASSERT_TRUE(transport) << error;
      auto ask = [&](auto &&client) {
        client.SetRetries(0);
        client.SetTimeout(5000);
        Bytes answer;
        ASSERT_TRUE(client.Request({16}, answer)) << "round " << round << ": " << client.Error();
        EXPECT_EQ(answer.size(), 18u);
      };
      if (b)
        ask(plcclient::LinkBClient(*transport, plcclient::RealTimePacer()));
      else
        ask(plcclient::LinkAClient(*transport, plcclient::RealTimePacer()));
      if (HasFatalFailure())
        return;
      // The client says it is done and waits until the panel has closed its
      // end, so that the next connection meets a panel waiting for it.
      shutdown(transport->Fd(), SHUT_WR);
      while (!transport->Lost()) {
        pollfd end{transport->Fd(), POLLIN, 0};
        ASSERT_EQ(poll(&end, 1, 5000), 1) << "round " << round << ": the panel kept it open";
        std::uint8_t byte;
        transport->Read(&byte, 1);
      }
      // The next client comes at a different moment of the panel's poll
      // each round, not always right behind the close.
      std::this_thread::sleep_for(std::chrono::microseconds(round * 397 % 2000));
    }
  }
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

} // namespace
