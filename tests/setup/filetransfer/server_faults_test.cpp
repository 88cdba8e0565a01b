// sz and rz (lrzsz) against the server through a relay that damages the
// line, on manual time that keeps pace with them: the standard programs'
// other options, recovery from flipped, lost and repeated bytes, a sender
// that starts again, a GETFILE that ends when rz confirms, and names the
// panel must not create.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/setup/filetransfer/clock_pump.h"
#include "tests/setup/filetransfer/fault_relay.h"
#include "tests/setup/filetransfer/server_fixture.h"
#include "tests/setup/filetransfer/zm_wire.h"

namespace {

using zmfault::Action;
using zmfault::Fault;
using zmfault::Relay;
using zmfault::Way;

// Watchdogs only: the programs' own time-outs are far shorter.
constexpr unsigned kProgramMs = 120000;

// The panel's hex headers as they cross the line: "**", ZDLE, "B", type.
std::string HexHeaderStart(int type) {
  return std::string("**\x18"
                     "B") +
         zmwire::Hex(static_cast<std::uint8_t>(type));
}

// The headers in a line trace, for failure messages: hex headers by their
// type digits, binary ones by their (unescaped) type byte.
std::string Headers(const std::string &bytes) {
  std::string out;
  for (std::size_t at = bytes.find("*\x18"); at != std::string::npos && at + 4 < bytes.size();
       at = bytes.find("*\x18", at + 1)) {
    const char format = bytes[at + 2];
    if (format == 'B')
      out += "h" + bytes.substr(at + 3, 2) + " ";
    else if (format == 'A' || format == 'C')
      out += std::string(1, static_cast<char>(format + 32)) + std::to_string(bytes[at + 3]) + " ";
  }
  return out;
}

class ZmFaults : public FileTransferServer {
protected:
  void ChooseClock() override { pump_ = std::make_unique<zmfault::ClockPump>(); }
  void TearDown() override {
    pump_->Resume(); // the server ends on the clock's time
    FileTransferServer::TearDown();
    pump_.reset();
  }

  host::ChildProgram Sz(const Relay &relay, const std::string &args) {
    return StartOnLine("sz -q " + args, Host("src").string(), relay.ProgramLine());
  }

  // Runs sz on the relay and expects it to end well.
  void Upload(const Relay &relay, const std::string &args) {
    host::ChildProgram sz = Sz(relay, args);
    ASSERT_TRUE(sz.Wait(kProgramMs)) << args;
    EXPECT_TRUE(sz.Exited() && sz.ExitCode() == 0)
        << args << ": " << sz.Errors() << "\nsz: " << Headers(relay.Bytes(Way::ToPanel))
        << "\npanel: " << Headers(relay.Bytes(Way::FromPanel));
  }

  std::unique_ptr<zmfault::ClockPump> pump_;
};

TEST_F(ZmFaults, SzOptionsUploadByteExact) {
  const char *options[] = {"-e",   "-8", "-o", "--start-8k", "-e -o", "-w 4096", "-l 2048 -L 512",
                           "-4 -e"};
  Relay relay(kPort);
  unsigned seed = 0;
  for (const char *option : options) {
    SCOPED_TRACE(option);
    const std::string data = Pattern(20000, ++seed);
    Put("src/opt.bin", data);
    Upload(relay, std::string(option) + " opt.bin");
    EXPECT_TRUE(Get("flash/opt.bin") == data);
  }
}

TEST_F(ZmFaults, LineFaultsAreRecovered) {
  const std::string zrpos = HexHeaderStart(9);
  struct Case {
    const char *what;
    std::vector<Fault> faults;
  } cases[] = {
      {"a flipped data byte", {{Way::ToPanel, "", 15000}}},
      {"three lost data bytes", {{Way::ToPanel, "", 9000, Action::Drop, 3}}},
      {"a data byte twice", {{Way::ToPanel, "", 12000, Action::Duplicate}}},
      {"bytes lost in two places",
       {{Way::ToPanel, "", 5000, Action::Drop}, {Way::ToPanel, "", 25000, Action::Drop, 40}}},
      {"a flipped byte in the file information", {{Way::ToPanel, "f.bin", 2}}},
      {"the panel's first answer lost", {{Way::FromPanel, "", 0, Action::Drop, 12}}},
      {"the panel's ZRPOS damaged", {{Way::FromPanel, zrpos, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = Pattern(40000, 7);
    Put("src/f.bin", data);
    std::filesystem::remove(Host("flash/f.bin"));
    Relay relay(kPort, c.faults);
    Upload(relay, "f.bin");
    EXPECT_TRUE(Get("flash/f.bin") == data);
  }
}

// A transfer cut off during the file information and one cut off during the
// data: neither leaves a file or a temporary one, and a new sz started at
// once is served.
TEST_F(ZmFaults, CutTransfersLeaveTheOldFileAndANewSenderIsServedAtOnce) {
  struct Case {
    const char *what;
    std::size_t after; // bytes of sz past the file name
  } cases[] = {{"during the file information", 4}, {"during the data", 20000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Put("src/f.bin", Pattern(40000, 4));
    Put("flash/f.bin", "the old file");
    Relay relay(kPort, {{Way::ToPanel, "f.bin", c.after, Action::Drop, SIZE_MAX}});
    {
      host::ChildProgram cut = Sz(relay, "f.bin");
      auto beyondTheCut = [&] {
        const std::string sent = relay.Bytes(Way::ToPanel);
        const std::size_t name = sent.find("f.bin");
        return name != std::string::npos && sent.size() > name + 5 + c.after;
      };
      for (int i = 0; i < 60000 && !beyondTheCut(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      cut.Kill();
    }
    EXPECT_EQ(Get("flash/f.bin"), "the old file");
    relay.Heal();
    const std::size_t restart = relay.Count(Way::ToPanel);
    const std::size_t answersBefore = relay.Count(Way::FromPanel);
    Put("src/f.bin", Pattern(30000, 5));
    Upload(relay, "f.bin");
    EXPECT_TRUE(Get("flash/f.bin") == Pattern(30000, 5));
    // The panel answered the new sender before any wait of the transfer cut
    // off could have run out.
    const std::uint64_t asked = relay.When(Way::ToPanel, HexHeaderStart(0), restart);
    const std::uint64_t answered = relay.When(Way::FromPanel, HexHeaderStart(1), answersBefore);
    ASSERT_NE(asked, host::kClockNever);
    ASSERT_NE(answered, host::kClockNever);
    EXPECT_LT(answered - asked, 4000u)
        << "sz: " << Headers(relay.Bytes(Way::ToPanel).substr(restart));
    int temporaries = 0;
    for (const auto &e : std::filesystem::directory_iterator(Host("flash")))
      temporaries += e.path().filename().string().rfind("~ZM", 0) == 0;
    EXPECT_EQ(temporaries, 0);
  }
}

// Names the panel cannot take as files are skipped at once: nothing is
// created and the sender goes on.
TEST_F(ZmFaults, HostileNamesAreSkippedAtOnce) {
  const char *names[] = {"a\x01z.txt", "a:z.txt", "a*z.txt",  "a?z.txt", "a<z.txt",
                         "a>z.txt",    "a|z.txt", "a\"z.txt", "CON",     "nul.txt",
                         "Aux",        "PRN",     "COM1",     "lpt2.log"};
  Relay relay(kPort);
  for (const char *name : names) {
    SCOPED_TRACE(name);
    Put(std::string("src/") + name, "hostile");
    const std::size_t from = relay.Count(Way::ToPanel);
    const std::size_t answers = relay.Count(Way::FromPanel);
    host::ProgramStart start;
    start.program = "/bin/sh";
    start.arguments = {"-c", "exec sz -q \"$1\" <\"$0\" >\"$0\"", relay.ProgramLine(), name};
    start.folder = Host("src").string();
    start.captureOutput = true;
    host::ChildProgram sz = host::ChildProgram::Start(start);
    ASSERT_TRUE(sz.Wait(kProgramMs));
    EXPECT_TRUE(sz.Exited() && sz.ExitCode() == 0) << sz.Errors();
    const std::uint64_t offered = relay.When(Way::ToPanel, name, from);
    const std::uint64_t skipped = relay.When(Way::FromPanel, HexHeaderStart(5), answers);
    ASSERT_NE(offered, host::kClockNever);
    ASSERT_NE(skipped, host::kClockNever) << Headers(relay.Bytes(Way::FromPanel).substr(answers));
    EXPECT_LE(skipped - offered, 1000u);
    std::filesystem::remove(Host(std::string("src/") + name));
  }
  int entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(Host("flash")))
    entries += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 0);
}

// GETFILE of the panel's file to rz, which the test's command line starts:
// the line of the command is written into the relay, as a PC tool's would.
class ZmGetFile : public ZmFaults {
protected:
  void Command(Relay &relay, const std::string &line) {
    zmwire::Bytes text(line.begin(), line.end());
    text.push_back(0);
    // The panel's ZRINIT, to its last byte, is the tool's to read: rz would
    // take it for another receiver and leave.
    relay.Mute(true);
    const std::size_t from = relay.Count(Way::FromPanel);
    relay.Inject(zmwire::HexHeader(zmwire::Header(0, 0)));
    const std::string zrinit = "\x11";
    for (int i = 0; i < 60000 && relay.When(Way::FromPanel, zrinit, from) == host::kClockNever; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    relay.Mute(false);
    relay.Inject(zmwire::Join({zmwire::HexHeader(zmwire::Header(18, 0)),
                               zmwire::HexHeader(zmwire::Header(10, 0)),
                               zmwire::Subpacket(text, 'k', false)}));
  }

  // GETFILE of 30000 bytes to rz with options over a line with faults; true
  // once rz has confirmed the whole file.
  bool GetFileToRz(Relay &relay, const std::string &options, const std::string &data,
                   host::ChildProgram &rz) {
    Put("flash/out.bin", data);
    std::filesystem::remove(Host("sink/got.bin"));
    Put("sink/.keep", "");
    // rz first, as a PC tool would have its receiver ready; the command once
    // rz has announced itself (the idle panel ignores its ZRINIT).
    rz = StartOnLine("rz -q -y " + options, Host("sink").string(), relay.ProgramLine());
    for (int i = 0; i < 60000 && !relay.Seen(Way::ToPanel, HexHeaderStart(1)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Command(relay, "GETFILE out.bin got.bin");
    // rz confirms the file with ZRINIT after the panel's ZEOF.
    bool confirmed = false;
    for (int i = 0; i < 60000 && !confirmed; ++i) {
      const std::size_t eof = relay.OtherWayAt(Way::FromPanel, HexHeaderStart(11));
      confirmed = eof != std::string::npos &&
                  relay.Bytes(Way::ToPanel).find(HexHeaderStart(1), eof) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(confirmed) << "panel: " << Headers(relay.Bytes(Way::FromPanel))
                           << "\nrz: " << Headers(relay.Bytes(Way::ToPanel)) << rz.Errors();
    return confirmed && Get("sink/got.bin") == data;
  }
};

TEST_F(ZmGetFile, RzOptionsReceiveByteExactAndThePanelFallsSilent) {
  const char *options[] = {"", "-e", "-w 2048", "--errors 7000"};
  unsigned seed = 0;
  for (const char *option : options) {
    SCOPED_TRACE(option);
    Relay relay(kPort);
    host::ChildProgram rz;
    EXPECT_TRUE(GetFileToRz(relay, option, Pattern(30000, ++seed), rz));
    // Half a minute of the panel's time: once rz has confirmed, nothing more
    // is owed to it.
    pump_->Pause();
    const std::size_t before = relay.Count(Way::FromPanel);
    pump_->Advance(30000);
    EXPECT_EQ(relay.Count(Way::FromPanel), before)
        << Headers(relay.Bytes(Way::FromPanel).substr(before));
    pump_->Resume();
    rz.Kill();
  }
}

TEST_F(ZmGetFile, LineFaultsOnTheWayToRzAreRecovered) {
  struct Case {
    const char *what;
    Fault fault;
  } cases[] = {
      {"a flipped data byte", {Way::FromPanel, "got.bin", 15000}},
      {"lost data bytes", {Way::FromPanel, "got.bin", 9000, Action::Drop, 5}},
      {"a data byte twice", {Way::FromPanel, "got.bin", 20000, Action::Duplicate}},
      {"rz's ZRPOS damaged", {Way::ToPanel, HexHeaderStart(9), 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Relay relay(kPort, {c.fault});
    host::ChildProgram rz;
    EXPECT_TRUE(GetFileToRz(relay, "", Pattern(30000, 3), rz));
    rz.Kill();
  }
}

} // namespace
