// Downloads end to end: the plug-in with its real link A and kernel, opened
// by HMI.EXE or by the HMI runtime library in this process, and the
// programming system played by the plcclient program over TCP. The HMI reads
// what the programs do.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "host/hmi/driver_host.h"
#include "host/kernel/machine.h"
#include "host/kernel/program_starter.h"
#include "host/kernel/serial_ports.h"
#include "host/net/port_map.h"
#include "tests/plclink/driver/runtime_fixture.h"
#include "tests/plclink/fieldio/io_config/record_writer.h"
#include "tests/plclink/online/plc_images.h"
#include "tests/plclink/online/plcclient_run.h"

namespace {

using runtime_test::Eventually;
using runtime_test::Spec;

using plcclient_run::ClientResult;

class DownloadEndToEnd : public runtime_test::Folder {
protected:
  void SetUp() override {
    Folder::SetUp();
    std::ofstream(folder_ + "/machine.ini") << "[Drives]\nC=.\n[PortMap]\n1200=0\n";
    ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
    // The port an earlier case's link got stays published after its close:
    // OpenHere waits for this case's own.
    host::net::PortMapPublish(true, 1200, 0);
    WriteServiceIni("[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=0\n");
  }
  void TearDown() override {
    if (opened_)
      runtime_.Close();
    if (hmi_.Started() && hmi_.Running()) {
      kill(hmi_.Id(), SIGTERM);
      EXPECT_TRUE(hmi_.Wait(60000)); // a watchdog, not a timing goal
    }
    Folder::TearDown();
  }

  // The plug-in opened by the runtime library in this process.
  void OpenHere() {
    std::string error;
    ASSERT_TRUE(runtime_.Load(PLUGIN_DIR, error)) << error;
    config_ = runtime_test::NoCanConfig();
    ASSERT_EQ(runtime_.Open(config_, 0, 0), 0);
    opened_ = true;
    if (!tcp_) {
      link_ = {"--serial", host::SerialPeerPath(1)};
      return;
    }
    ASSERT_TRUE(Eventually([] { return host::net::PublishedPort(true, 1200) != 0; }));
    port_ = host::net::PublishedPort(true, 1200);
    link_ = {"--tcp", "127.0.0.1:" + std::to_string(port_)};
  }

  // The plug-in opened by HMI.EXE with these options, from the folder
  // plugins; the client talks to the port it publishes.
  void StartHmi(std::vector<std::string> options, const std::string &plugins = PLUGIN_DIR) {
    std::filesystem::remove(folder_ + "/port-tcp-1200");
    options.insert(options.begin(), {"--plugins", plugins, "--config", "can=2"});
    host::ProgramStart start;
    start.program = HMI_EXE_PATH;
    start.arguments = options;
    start.folder = folder_;
    start.environment = {"PANEL_MACHINE=" + folder_ + "/machine.ini"};
    start.captureOutput = true;
    hmi_ = host::ChildProgram::Start(start);
    ASSERT_TRUE(hmi_.Started());
    port_ = 0;
    ASSERT_TRUE(Eventually([&] {
      std::ifstream(folder_ + "/port-tcp-1200") >> port_;
      return port_ != 0 || !hmi_.Running();
    }));
    ASSERT_TRUE(hmi_.Running()) << hmi_.Errors();
    link_ = {"--tcp", "127.0.0.1:" + std::to_string(port_)};
  }

  // Whether HMI.EXE prints two different values of the labelled read after
  // the first `from` bytes of its output (complete lines only).
  bool HmiSeesChange(const std::string &label, std::size_t from) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a watchdog
    for (;;) {
      const std::string &out = hmi_.Output();
      const std::size_t end = out.rfind('\n');
      std::set<std::string> values;
      if (end != std::string::npos && end >= from) {
        std::istringstream lines(out.substr(from, end + 1 - from));
        for (std::string line; std::getline(lines, line);)
          if (line.rfind(label + " = ", 0) == 0)
            values.insert(line);
      }
      if (values.size() >= 2)
        return true;
      if (!hmi_.Running() || std::chrono::steady_clock::now() > giveUp)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  ClientResult Client(std::vector<std::string> args) {
    return plcclient_run::RunClient(link_, std::move(args));
  }

  // Writes an image for the client into the test's folder.
  std::string Put(const std::string &name, const plcimages::Bytes &bytes) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  double Read(const char *spec) {
    const hmi::RequestResult result = runtime_.Read(Spec(spec));
    return result.code == 0 && !result.values.empty() ? result.values[0] : -1;
  }

  // The program counts in MD0 once started.
  void ExpectCounting() {
    const double first = Read("M:DWord:0");
    EXPECT_TRUE(Eventually([&] { return Read("M:DWord:0") > first + 2; }));
  }

  static std::string Hex(const plcimages::Bytes &bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t b : bytes) {
      std::snprintf(digits, sizeof digits, "%02x", b);
      text += digits;
    }
    return text;
  }

  static std::string Contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  hmi::HmiDriver runtime_;
  DriverConfig config_{};
  bool opened_ = false;
  host::ChildProgram hmi_;
  unsigned port_ = 0;
  bool tcp_ = true;               // link A on TCP, else on COM1
  std::vector<std::string> link_; // plcclient's options that reach it
};

// HMI.EXE watches the counter from before there is a program: its reads
// fail until the first download, and it goes on reading.
TEST_F(DownloadEndToEnd, DownloadsOfBothLayoutsRunUnderTheHmi) {
  ASSERT_NO_FATAL_FAILURE(
      StartHmi({"--keep-going", "--read", "Cycles=M:DWord:0", "--watch", "20"}));
  ASSERT_TRUE(Eventually([&] {
    return hmi_.Errors().find("read Cycles=M:DWord:0 failed (-12)") != std::string::npos;
  })) << hmi_.Errors();
  // Layout 100 first: once a download of layout 128 completed, the panel
  // takes every later request's head as code.
  for (int layout : {100, 128}) {
    SCOPED_TRACE(layout);
    const ClientResult r = Client(
        {"download", plcimages::File("plc_counter", "image" + std::to_string(layout) + ".bin"),
         std::to_string(layout)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "status 0\n");
    EXPECT_EQ(Client({"start"}).exitCode, 0);
    EXPECT_TRUE(HmiSeesChange("Cycles", hmi_.Output().size())) << hmi_.Output() << hmi_.Errors();
  }
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

TEST_F(DownloadEndToEnd, RefusedDownloadsAnswerTheirStatus) {
  ASSERT_NO_FATAL_FAILURE(OpenHere());
  using plcimages::Image;
  plcimages::Bytes retain = Image("plc_counter", 128);
  plcimages::Put32(retain, 0x1C, 0x7FF1);
  // Page 0 opens the data block; the next page lies 16 MB on.
  const plcimages::Bytes fixup =
      plcimages::WithFixups(Image("plc_counter", 128), 128, {0, 1, 0x10, 0x100, 1, 0, 0xFFFF});
  // Data memory the panel cannot give: answered, never fatal.
  plcimages::Bytes huge = Image("plc_counter", 128);
  plcimages::Put32(huge, 0x18, 0xFFFFFFF0);
  const struct {
    const char *file;
    plcimages::Bytes image;
    std::string out;
  } cases[] = {
      {"unknown.bin", plcimages::WithImports(Image("plc_import", 128), 128, {{"FOO", 6}}),
       "status 0\nunbound FOO\n"},
      {"retain.bin", retain, "status 63\n"},
      {"fixup.bin", fixup, "status 60\n"},
      {"huge.bin", huge, "status 62\n"},
  };
  for (const auto &c : cases) {
    const ClientResult r = Client({"download", Put(c.file, c.image)});
    EXPECT_EQ(r.exitCode, 1) << c.file;
    EXPECT_EQ(r.out, c.out) << c.file;
    Client({"start"});
    EXPECT_NE(runtime_.Read(Spec("M:DWord:0")).code, 0) << "no program runs";
  }
}

// The I/O configuration download rebuilds the I/O tables while the program
// runs: a module's memory range of M is zeroed; a record that is no
// configuration is answered all the same and the program goes on.
TEST_F(DownloadEndToEnd, IoConfigurationDownloadRebuildsTheTables) {
  ASSERT_NO_FATAL_FAILURE(OpenHere());
  ASSERT_EQ(Client({"download", plcimages::File("plc_counter", "image128.bin")}).exitCode, 0);
  ASSERT_EQ(Client({"start"}).exitCode, 0);
  ExpectCounting();
  ASSERT_EQ(runtime_.Write(runtime_test::WriteSpec("M:DWord:100=123456")).code, 0);
  NodeSpec module;
  module.type = 64005;
  module.inputAddress = 8 * 16;
  module.memoryAddress = 8 * 100;
  module.memorySize = 32;
  module.params = {Param(1, 3)};
  NodeSpec group;
  group.type = 2;
  group.children = {module};
  NodeSpec root;
  root.type = 1;
  root.children = {group};
  ClientResult r = Client({"io-config", Put("ioconf.bin", CommConfRecord(0, root))});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "status 0\n");
  EXPECT_EQ(Read("M:DWord:100"), 0);
  ASSERT_EQ(runtime_.Write(runtime_test::WriteSpec("M:DWord:100=7")).code, 0);
  r = Client({"io-config", Put("junk.bin", {'C', 'o', 'm', 'm', 0, 1, 2})});
  EXPECT_EQ(r.out, "status 0\n");
  EXPECT_EQ(Read("M:DWord:100"), 7);
  ExpectCounting();
}

// The demo panel's HMI.EXE, on the demo's own command line and boot
// project: a reset original and a refused download leave it without a
// program, and it reports the failed reads and goes on until the next
// program's values come.
TEST_F(DownloadEndToEnd, DemoKeepsReportingAcrossResetOriginalAndARefusedDownload) {
  for (const char *file : {"HMI.ARG", "TAGS.TXT", "SERVICE.INI"})
    std::filesystem::copy_file(std::string(DEMO_DIR) + "/" + file, folder_ + "/" + file,
                               std::filesystem::copy_options::overwrite_existing);
  for (const char *file : {"DEFAULT.PRG", "DEFAULT.CHK"})
    std::filesystem::copy_file(plcimages::File("plc_demo", file), folder_ + "/" + file);
  // The plug-ins lie side by side, as on the demo's flash disk.
  for (const char *plugin : {PLCLINK_DLL, EXTVAR_DLL, EXTARG_DLL})
    std::filesystem::copy_file(plugin,
                               folder_ + "/" + std::filesystem::path(plugin).filename().string());
  // The words of HMI.ARG, as HMI.EXE reads them when started without any.
  std::vector<std::string> options;
  std::ifstream arguments(folder_ + "/HMI.ARG");
  for (std::string line; std::getline(arguments, line);) {
    std::istringstream words(line);
    for (std::string word; words >> word && word[0] != '#';)
      options.push_back(word);
  }
  ASSERT_NO_FATAL_FAILURE(StartHmi(options, folder_));
  ASSERT_TRUE(hmi_.WaitForOutput("Cycles = ", 60000)) << hmi_.Output() << hmi_.Errors();

  EXPECT_EQ(Client({"reset", "original"}).exitCode, 0);
  ASSERT_TRUE(Eventually([&] {
    return hmi_.Errors().find("read Cycles=M:DWord:0 failed") != std::string::npos;
  })) << hmi_.Errors();
  plcimages::Bytes cut = plcimages::Image("plc_demo", 128);
  cut.resize(cut.size() / 2);
  const ClientResult refused = Client({"download", Put("cut.bin", cut)});
  EXPECT_EQ(refused.out, "status 61\n") << refused.err;
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();

  const std::size_t from = hmi_.Output().size();
  const ClientResult r = Client({"download", plcimages::File("plc_demo", "image128.bin")});
  EXPECT_EQ(r.out, "status 0\n") << r.err;
  EXPECT_EQ(Client({"start"}).exitCode, 0);
  EXPECT_TRUE(HmiSeesChange("Cycles", from)) << hmi_.Output() << hmi_.Errors();
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

class DownloadOverWire : public DownloadEndToEnd, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    DownloadEndToEnd::SetUp();
    tcp_ = GetParam();
    if (!tcp_)
      WriteServiceIni("[SoftPLC]\nDbgMode=COM\nComPort=1\nBootProject=0\n");
  }
};

// An image is whole only when the bytes that arrived cover its header, its
// code, its fixup list and its import list. Each cut comes right after the
// whole image, so that the rest of it still lies in the code memory: the cut
// image is refused all the same, and nothing runs. The cut requests go out
// as they are (plcclient's download verb wants a whole header).
TEST_P(DownloadOverWire, CutImagesAreRefusedAndNothingRuns) {
  ASSERT_NO_FATAL_FAILURE(OpenHere());
  // Layout 100 first: once a download of layout 128 completed, the panel
  // takes every later request's head as code.
  for (int layout : {100, 128}) {
    const plcimages::Bytes image = plcimages::Image("plc_import", layout);
    const std::size_t fixups = plcimages::Get32(image, layout == 100 ? 0x0C : 0x14);
    const std::size_t imports = plcimages::ImportListAt(image, layout);
    const char *const kCodeSize = "3d 00\n"; // status 61
    const char *const kOutside = "3c 00\n";  // status 60
    const struct {
      const char *where;
      std::size_t cut;
      const char *out;
    } cuts[] = {
        {"header", 0x10, kCodeSize},
        {"code", fixups / 2, kCodeSize},
        {"fixup list", fixups + 3, kOutside},
        {"end marker", imports - 1, kOutside},
        {"import name", imports + 2, kOutside},
        {"import list end", image.size() - 1, kOutside},
    };
    const std::string whole = Put("whole.bin", image);
    for (const auto &c : cuts) {
      SCOPED_TRACE(std::to_string(layout) + " cut in the " + c.where);
      ASSERT_LT(c.cut, image.size());
      ClientResult r = Client({"download", whole, std::to_string(layout)});
      ASSERT_EQ(r.out, "status 0\n") << r.err;
      // Layout 100: the service code and a head the panel skips, then the
      // image; layout 128: the image with the service code in its first byte.
      plcimages::Bytes request;
      if (layout == 100)
        request = {100, 0, 0, 0, 0, 0};
      request.insert(request.end(), image.begin(), image.begin() + long(c.cut));
      request[0] = std::uint8_t(layout);
      r = Client({"request", Hex(request)});
      EXPECT_EQ(r.out, c.out) << r.err;
      EXPECT_NE(runtime_.Read(Spec("M:DWord:0")).code, 0) << "no program is left";
    }
  }
  const ClientResult r =
      Client({"download", Put("whole.bin", plcimages::Image("plc_counter", 128))});
  EXPECT_EQ(r.out, "status 0\n") << r.err;
  EXPECT_EQ(Client({"start"}).exitCode, 0);
  ExpectCounting();
}

INSTANTIATE_TEST_SUITE_P(Wires, DownloadOverWire, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Tcp" : "Serial");
                         });

TEST_F(DownloadEndToEnd, OnlineChangeSwapsTheProgramWhileItRuns) {
  ASSERT_NO_FATAL_FAILURE(OpenHere());
  ASSERT_EQ(Client({"download", plcimages::File("plc_counter", "image128.bin")}).exitCode, 0);
  ASSERT_EQ(Client({"start"}).exitCode, 0);
  ExpectCounting();
  const ClientResult r = Client({"online-change", plcimages::File("plc_marker", "image128.bin")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "status 0\n");
  EXPECT_TRUE(Eventually([&] { return Read("M:DWord:4") == 7; }));
  ExpectCounting();
}

// The commit confirms a boot project put on the drive (the file services
// that would write it are not built); a new Open in HMI.EXE boots it, and an
// online change swaps it while the HMI watches.
TEST_F(DownloadEndToEnd, CommittedProgramBootsAtTheNextOpen) {
  ASSERT_NO_FATAL_FAILURE(OpenHere());
  const std::string project = plcimages::File("plc_counter", "DEFAULT.PRG");
  std::filesystem::copy_file(project, folder_ + "/DEFAULT.PRG");
  ClientResult r = Client({"commit", project});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "status 0\n");
  EXPECT_EQ(Contents(folder_ + "/DEFAULT.CHK"),
            Contents(plcimages::File("plc_counter", "DEFAULT.CHK")));

  ASSERT_EQ(runtime_.Close(), 0);
  opened_ = false;
  WriteServiceIni("[SoftPLC]\nDbgMode=ETH\nEthPort=1200\n");
  ASSERT_NO_FATAL_FAILURE(
      StartHmi({"--read", "Cycles=M:DWord:0", "--read", "Mark=M:DWord:4", "--watch", "20"}));
  // The counter marks the starts it saw: the committed program runs.
  ASSERT_TRUE(hmi_.WaitForOutput("Mark = 1\n", 60000)) << hmi_.Output() << hmi_.Errors();
  r = Client({"online-change", plcimages::File("plc_marker", "image128.bin")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "status 0\n");
  EXPECT_TRUE(hmi_.WaitForOutput("Mark = 7\n", 60000)) << hmi_.Output() << hmi_.Errors();
  EXPECT_TRUE(HmiSeesChange("Cycles", hmi_.Output().size())) << "the new program counts on";
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

// Debugging through plcclient while the plug-in runs here: the PLC halts in
// its loop thread, the halted loop answers the client, the HMI's reads and
// writes go on; Close returns while the PLC stands halted.
TEST_F(DownloadEndToEnd, BreakpointsHaltThePlcWhileTheHmiIsServed) {
  ASSERT_NO_FATAL_FAILURE(OpenHere());
  const std::string json = plcimages::File("plc_nested", "program.json");
  ASSERT_EQ(Client({"download", plcimages::File("plc_nested", "image128.bin")}).exitCode, 0);
  ASSERT_EQ(Client({"start"}).exitCode, 0);
  ExpectCounting();
  auto debug = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--program", json});
    return Client(args);
  };
  auto halted = [&](const std::string &where) {
    return Eventually(
        [&] { return debug({"halt-status"}).out.rfind("state halted, halt " + where, 0) == 0; });
  };

  EXPECT_EQ(debug({"break", "PLC_PRG:19"}).out, "ok\n");
  ASSERT_TRUE(halted("PLC_PRG:19, caller 0:0"));
  const double frozen = Read("M:DWord:0");
  EXPECT_EQ(runtime_.Write(runtime_test::WriteSpec("M:DWord:100=1234")).code, 0);
  EXPECT_EQ(Read("M:DWord:100"), 1234);
  EXPECT_EQ(Read("M:DWord:0"), frozen);
  // Started again, the permanent breakpoint halts the next cycle.
  EXPECT_EQ(debug({"start"}).exitCode, 0);
  ASSERT_TRUE(Eventually([&] { return Read("M:DWord:0") == frozen + 1; }));
  ASSERT_TRUE(halted("PLC_PRG:19"));
  EXPECT_EQ(debug({"clear", "PLC_PRG:19"}).out, "ok\n");
  EXPECT_EQ(debug({"clear", "PLC_PRG:19"}).exitCode, 1);

  // The call stack from inner; 'Q' forms with 32-bit offsets.
  EXPECT_EQ(debug({"--q", "break", "inner:6"}).out, "ok\n");
  EXPECT_EQ(debug({"start"}).exitCode, 0);
  ASSERT_TRUE(halted("inner:6, caller middle:"));
  for (const char *q : {"", "--q"}) {
    std::vector<std::string> args = {"callstack"};
    if (*q)
      args.insert(args.begin(), q);
    const ClientResult r = debug(args);
    EXPECT_EQ(r.out.rfind("inner:6\nmiddle:", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nPLC_PRG:"), std::string::npos) << r.out;
  }
  EXPECT_EQ(debug({"clear-all"}).out, "ok\n");
  // Run to the first of two places reached; nothing stays set.
  EXPECT_EQ(debug({"run-to", "inner:6", "middle:6"}).out, "ok\n");
  ASSERT_TRUE(halted("middle:6"));
  EXPECT_EQ(debug({"start"}).exitCode, 0);
  ExpectCounting();

  // Capture points: MD0 in EAX and MD0 / 4 as a REAL in ST(0).
  EXPECT_EQ(debug({"capture", "inner", "26", "52:real"}).out, "ok\n");
  ASSERT_TRUE(Eventually([&] {
    return debug({"captures"}).out.find("REAL") != std::string::npos &&
           debug({"captures"}).out.find("not captured") == std::string::npos;
  }));
  EXPECT_EQ(debug({"uncapture"}).out, "ok\n");
  EXPECT_EQ(debug({"captures"}).out, "no capture points\n");

  EXPECT_EQ(debug({"break", "middle:6"}).out, "ok\n");
  ASSERT_TRUE(halted("middle:6"));
  runtime_.Close();
  opened_ = false;
}

} // namespace
