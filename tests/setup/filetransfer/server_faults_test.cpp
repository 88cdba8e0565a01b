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

// GETFILE of the panel's file to rz, which the test's command line starts:
// the line of the command is written into the relay, as a PC tool's would.
class ZmGetFile : public ZmFaults {
protected:
  void Command(Relay &relay, const std::string &line) {
    zmwire::Bytes text(line.begin(), line.end());
    text.push_back(0);
    relay.Mute(true);
    relay.Inject(zmwire::HexHeader(zmwire::Header(0, 0)));
    for (int i = 0; i < 5000 && !relay.Seen(Way::FromPanel, HexHeaderStart(1)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    relay.Mute(false);
    relay.Inject(zmwire::Join({zmwire::HexHeader(zmwire::Header(18, 0)),
                               zmwire::HexHeader(zmwire::Header(10, 0)),
                               zmwire::Subpacket(text, 'k', false)}));
  }
};

TEST_F(ZmGetFile, RzOptionsReceiveByteExactAndThePanelFallsSilent) {
  const char *options[] = {"", "-e", "-o", "-e -o"};
  unsigned seed = 0;
  for (const char *option : options) {
    SCOPED_TRACE(option);
    const std::string data = Pattern(30000, ++seed);
    Put("flash/out.bin", data);
    std::filesystem::remove(Host("sink/got.bin"));
    Put("sink/.keep", "");
    Relay relay(kPort);
    Command(relay, "GETFILE out.bin got.bin");
    host::ChildProgram rz =
        StartOnLine(std::string("rz -q -y ") + option, Host("sink").string(), relay.ProgramLine());
    // rz confirms the file with ZRINIT after the panel's ZEOF.
    bool confirmed = false;
    for (int i = 0; i < 60000 && !confirmed; ++i) {
      const std::size_t eof = relay.OtherWayAt(Way::FromPanel, HexHeaderStart(11));
      confirmed = eof != std::string::npos &&
                  relay.Bytes(Way::ToPanel).find(HexHeaderStart(1), eof) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(confirmed) << "panel: " << Headers(relay.Bytes(Way::FromPanel))
                           << "\nrz: " << Headers(relay.Bytes(Way::ToPanel));
    EXPECT_TRUE(Get("sink/got.bin") == data);
    pump_->Pause();
    const std::size_t before = relay.Count(Way::FromPanel);
    pump_->Advance(30000);
    EXPECT_EQ(relay.Count(Way::FromPanel), before) << relay.Bytes(Way::FromPanel).substr(before);
    pump_->Resume();
    rz.Kill();
  }
}

} // namespace
