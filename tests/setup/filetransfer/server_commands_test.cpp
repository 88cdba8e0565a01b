// The remote commands and the skip rule through the project's own client,
// and the server's stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "setup/filetransfer/com_port.h"
#include "setup/filetransfer/zm_crc.h"
#include "tests/host/serial/serial_peer.h"
#include "tests/setup/filetransfer/server_fixture.h"
#include "tests/setup/filetransfer/zm_client.h"

namespace {

using zmwire::Bytes;

std::string Text(const Bytes &b) {
  return std::string(b.begin(), b.end());
}

// Little-endian. The top byte is widened to unsigned before the shift, because 0x80 or more
// shifted by 24 does not fit an int.
std::uint32_t Le32(const Bytes &b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class ZmCommands : public FileTransferServer {
protected:
  // The server must be running before the client connects, so the base comes first; the client is
  // constructed earlier, as a member, but connects only here.
  void SetUp() override {
    FileTransferServer::SetUp();
    ASSERT_TRUE(client_.Connect());
  }

  // The ZCOMPL code, or -1 with the reply's data.
  int Run(const std::string &line, Bytes *reply = nullptr, bool withNul = true) {
    Bytes data;
    // Differs from the ZCOMPL codes and from the -1 of a data reply, so a command that failed
    // outright matches no expected value.
    int code = -2;
    EXPECT_TRUE(client_.Command(line, code, data, withNul)) << line;
    if (reply)
      *reply = data;
    return code;
  }

  zmwire::Client client_{kPort};
};

// One drive serves all rows in order, and later rows check what earlier ones did. DELFILES *.log,
// for example, removes a.log but not the folder d2.log, which the next GETDIRLIST still finds;
// DELFILES d* 1 then removes both folders with their contents.
TEST_F(ZmCommands, TableOfCommands) {
  Put("flash/prPlcLink.DLL", "driver");
  Put("flash/prOther.DLL", "x");
  Put("flash/PRTHIRD.dll", "x");
  Put("flash/extVar.DLL", "x");
  Put("flash/extArg.DLL", "x");
  Put("flash/keep.txt", "k");
  Put("flash/old.txt", "old");
  Put("flash/target.txt", "target");
  Put("flash/d1/f.log", "1");
  Put("flash/d1/sub/g.log", "2");
  Put("flash/d2.log/h.log", "3");
  Put("flash/a.log", "a");
  Put("flash/empty/.placeholder", "");
  // Removing the only file leaves an empty folder, which the listing of empty\*.* needs.
  std::filesystem::remove(Host("flash/empty/.placeholder"));
  SetTime("flash/keep.txt", 1500000000);

  // A null reply is not checked, while "" demands a reply that holds nothing but its NUL. The
  // rename of a missing file comes before the good one, so target.txt must survive the first and
  // take the content of old.txt in the second.
  struct Case {
    const char *line;
    int code; // -1: ZREPLY
    const char *reply = nullptr;
  } cases[] = {
      {"", 0},
      {"NOSUCHCOMMAND a b", 0},
      {"clrdrv PRPLCLINK.dll", 0},
      {"CLREXTRTN extvar.dll", 0},
      {"DELFILES", 1},
      {"RENAME only", 1},
      {"GETFILE one", 2},
      {"GETFILEINFO", 2},
      {"GETFILELIST", 2},
      {"GETDIRLIST", 2},
      {"GETFILEINFO missing.txt", 1},
      {"RENAME nothere.txt target.txt", 2},
      {"RENAME old.txt target.txt", 0},
      {"GETFILELIST empty\\*.*", -1, ""},
      {"GETDIRLIST *.*", -1, "d1\nd2.log\nempty"},
      {"GETFILELIST *.log", -1, "a.log"},
      {"DELFILES *.log", 0},
      {"GETDIRLIST *.log", -1, "d2.log"},
      {"DELFILES d* 1", 0},
      {"DELFILES D:\\*.*", 2},
      {"GETFILELIST *.*", -1, "extVar.DLL\nkeep.txt\nprPlcLink.DLL\ntarget.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Bytes reply;
    ASSERT_EQ(Run(c.line, &reply), c.code);
    if (c.reply) {
      ASSERT_FALSE(reply.empty());
      EXPECT_EQ(reply.back(), 0);
      EXPECT_EQ(Text(Bytes(reply.begin(), reply.end() - 1)), c.reply);
    }
  }
  // The clear commands spare the file they are given whatever its case: PRPLCLINK.dll keeps
  // prPlcLink.DLL, while prOther.DLL and PRTHIRD.dll go.
  EXPECT_EQ(Get("flash/prPlcLink.DLL"), "driver");
  EXPECT_FALSE(Exists("flash/prOther.DLL"));
  EXPECT_FALSE(Exists("flash/PRTHIRD.dll"));
  EXPECT_FALSE(Exists("flash/extArg.DLL"));
  EXPECT_EQ(Get("flash/target.txt"), "old");
  EXPECT_FALSE(Exists("flash/old.txt"));
  EXPECT_FALSE(Exists("flash/temp.$$$"));
  EXPECT_FALSE(Exists("flash/d1"));
  EXPECT_FALSE(Exists("flash/d2.log"));
  EXPECT_TRUE(Exists("flash/empty")) << "does not match d*";

  Bytes info;
  ASSERT_EQ(Run("GETFILEINFO keep.txt", &info), -1);
  // Three 32-bit numbers; the second is the time set above and the third the CRC of the file's
  // content.
  ASSERT_EQ(info.size(), 12u);
  EXPECT_EQ(Le32(info, 0), 1u);
  EXPECT_EQ(Le32(info, 4), 1500000000u);
  EXPECT_EQ(Le32(info, 8), crc32file("C:\\keep.txt"));

  // A line without NUL ends at its length; "@" separates like a blank.
  EXPECT_EQ(Run("GETFILEINFO@keep.txt", &info, false), -1);
  EXPECT_EQ(info.size(), 12u);
  EXPECT_TRUE(client_.Finish());
}

TEST_F(ZmCommands, DelfilesNeverFollowsLinks) {
  Put("flash/inside/precious.txt", "p");
  Put("flash/gone/x.txt", "x");
  // One link to a folder inside a folder to be deleted, and one to a file that is named directly.
  // The targets must survive, and the links themselves stay as well, so the folder gone remains
  // with only its link.
  std::filesystem::create_directory_symlink(Host("flash/inside"), Host("flash/gone/link"));
  std::filesystem::create_symlink(Host("flash/inside/precious.txt"), Host("flash/ln.txt"));
  EXPECT_EQ(Run("DELFILES g* 1"), 0);
  EXPECT_EQ(Run("DELFILES ln.txt"), 0);
  EXPECT_EQ(Get("flash/inside/precious.txt"), "p");
  EXPECT_TRUE(Exists("flash/ln.txt"));
  EXPECT_TRUE(Exists("flash/gone/link"));
  EXPECT_FALSE(Exists("flash/gone/x.txt"));
}

TEST_F(ZmCommands, GetFileToTheClientIsByteExact) {
  const std::string content = Pattern(2500, 5);
  Put("flash/logs/run.log", content);
  SetTime("flash/logs/run.log", 1600000000);
  // The frames are written by hand because the answer is a file transfer, which ReceiveFile takes,
  // and not the code or data that Run waits for.
  client_.Write(zmwire::Join(
      {zmwire::HexHeader(zmwire::Header(18, 0)), zmwire::HexHeader(zmwire::Header(10, 0)),
       zmwire::Subpacket(
           Bytes({'G', 'E', 'T', 'F', 'I', 'L', 'E', ' ', 'l', 'o', 'g', 's', '/', 'r',
                  'u', 'n', '.', 'l', 'o', 'g', ' ', 'p', 'c', '.', 'l', 'o', 'g', 0}),
           'k', false)}));
  std::string name, info;
  Bytes data;
  ASSERT_TRUE(client_.ReceiveFile(name, data, info));
  EXPECT_EQ(name, "pc.log");
  EXPECT_EQ(Text(data), content);
  // The size is decimal and the time octal: 13727410000 in octal is 1600000000.
  EXPECT_EQ(info, " 2500 13727410000 0 0 0 0");
  // The exchange goes on: another command is served.
  EXPECT_EQ(Run("GETFILEINFO missing.txt"), 1);
}

TEST_F(ZmCommands, SkipRuleAndNamesThatLeaveTheDrive) {
  const std::string content = "same content";
  Put("flash/same.txt", content);
  const unsigned long crc = crc32file("C:\\same.txt");
  const Bytes newData = {'n', 'e', 'w'};
  // The skip needs both the matching CRC and management 2: crc + 1 or management 4 lets the file
  // through. The 12 is the length of "same content" on the drive, not of the three bytes sent.
  struct Case {
    const char *name;
    std::string info;
    std::uint8_t management;
    bool skipped;
  } cases[] = {
      {"same.txt", "12 0 0 0 0 " + std::to_string(crc), 2, true},
      {"same.txt", "12 0 0 0 0 " + std::to_string(crc + 1), 2, false},
      {"same.txt", "12 0 0 0 0 " + std::to_string(crc), 4, false},
      {"../../escape.txt", "3", 0, true},
      {"sub/../../escape.txt", "3", 0, true},
      {"..", "3", 0, true},
      {"sub/..", "3", 0, true},
      {"con/file.txt", "3", 0, true},
      {"dir/Nul.txt", "3", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.info);
    // Put back for each row, since an accepted transfer replaces the content with "new" and the
    // next CRC would no longer match.
    Put("flash/same.txt", content);
    bool skipped = false;
    ASSERT_TRUE(client_.SendFile(c.name, newData, c.info, c.management, skipped));
    EXPECT_EQ(skipped, c.skipped);
  }
  EXPECT_FALSE(Exists("escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(base_.parent_path() / "escape.txt"));

  // An absolute name lands on the drive.
  bool skipped = true;
  const std::string absolute = (base_ / "abs.txt").string();
  ASSERT_TRUE(client_.SendFile(absolute, newData, "3", 0, skipped));
  EXPECT_FALSE(skipped);
  EXPECT_FALSE(Exists("abs.txt"));
  // The whole host path, its leading slash included, is taken as a path below the drive's root.
  EXPECT_EQ(Get("flash" + absolute), "new");
}

// The stop: at once when idle, on the manual clock well within the idle wait.
TEST(FileTransferStop, EndReturnsWithinTheIdleBoundOnTheManualClock) {
  host::ClockSetManual(true);
  ASSERT_EQ(StartZModem(1, 115200), 0);
  // Wait until the server's thread sleeps on the clock, so that the stop meets it in its idle
  // wait.
  while (host::ClockWaiters() == 0)
    std::this_thread::yield();
  std::atomic<bool> ended{false};
  // EndZModem blocks until the server has ended, and the server may need the clock to move; the
  // stop therefore runs in its own thread while this one gives the time.
  std::thread stopper([&] {
    EndZModem();
    ended = true;
  });
  std::uint64_t advanced = 0;
  while (!ended && advanced < 3000) {
    host::ClockAdvance(1);
    ++advanced;
  }
  stopper.join();
  EXPECT_TRUE(ended);
  EXPECT_LE(advanced, 3000u);
  EXPECT_FALSE(ComPortIsOpen());
  host::ClockSetManual(false);
}

TEST(FileTransferStop, EndReturnsUnderAStreamOfJunk) {
  host::ClockSetManual(false);
  ASSERT_EQ(StartZModem(1, 115200), 0);
  serialtest::Peer peer(1);
  // Beginnings of hex and binary headers that lead nowhere. The 0x18 run is four long, one short
  // of the five that cancel a ZMODEM session, so the server keeps meeting junk.
  peer.StartWriting(
      {'*', 0x18, 'B', '0', '1', 'x', '*', '*', 0x18, 'C', 0x18, 0x18, 0x18, 0x18, 'q'});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  // The junk is still arriving here; StopWriting comes only after the stop has been timed.
  EndZModem();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  peer.StopWriting();
  EXPECT_FALSE(ComPortIsOpen());
}

// Port 9 does not open (1). Speed 0 is refused only after port 1 has been opened (2), so that path
// has to close it again. EndZModem must also return when no server was started.
TEST(FileTransferStart, FailuresLeaveThePortClosed) {
  EXPECT_EQ(StartZModem(9, 115200), 1);
  EXPECT_EQ(StartZModem(1, 0), 2);
  EXPECT_FALSE(ComPortIsOpen());
  EndZModem();
}

} // namespace
