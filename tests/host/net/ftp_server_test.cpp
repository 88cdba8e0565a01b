// The FTP server library on drive C: of a temporary panel, on the stack's
// ether0 (an RTL8139 with an address) and a remapped port 21, against curl,
// Python's ftplib and the tests' own client for what they will not do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/hw/pci.h"
#include "host/kernel/clock.h"
#include "host/kernel/dos_crt.h"
#include "host/kernel/win32_files.h"
#include "host/net/ftp_server.h"
#include "host/net/port_map.h"
#include "host/net/tcp_stack.h"
#include "tests/host/kernel_files/temp_drives.h"
#include "tests/host/net/ftp_peer.h"

namespace {

using ftp_peer::Bytes;
using ftp_peer::Client;

std::mutex recordsLock;
std::vector<FtpRequestRecord> records;

void KeepRecord(const FtpRequestRecord *record) {
  std::lock_guard<std::mutex> guard(recordsLock);
  records.push_back(*record);
}

// anon: read only; root/Secret: everything; one: restricted; four: the
// library's other refusal.
int Login(const char *user, const char *password, DWORD, DWORD) {
  const std::string name = user;
  if (name == "anon")
    return kFtpLevelUser;
  if (name == "one")
    return kFtpLevelRestricted;
  if (name == "four")
    return kFtpLevelDenied;
  if (name == "root" && std::string(password) == "Secret")
    return kFtpLevelSuperuser;
  return kFtpLevelRefused;
}

class FtpServer : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::ofstream(Host("machine.ini"))
        << "[Drives]\nC=flash\nD=disk2\n[Net]\nppp0=none\n[PCI]\n00:06.0 = 10ec:8139 "
           "class=020000 irq=9\n[PortMap]\n21="
        << ftp_peer::FreePort() << "\n";
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    host::PciReload();
    host::net::StackReset();
    EtsTCPDeviceCfg cfg{};
    ether_ = EtsTCPRtlMakeDevice(&cfg);
    ASSERT_NE(ether_, 0u);
    cfg.IpAddress = ::inet_addr("10.0.0.5");
    cfg.SubnetMask = ::inet_addr("255.255.255.0");
    ASSERT_EQ(EtsTCPConfigureDevice(ether_, &cfg, nullptr), 0);
    ASSERT_EQ(EtsTCPBringDeviceUp(ether_), 0);
    std::lock_guard<std::mutex> guard(recordsLock);
    records.clear();
  }
  void TearDown() override {
    FtpStopServer();
    host::ClockSetManual(false);
    TempDrives::TearDown();
  }

  // Starts the server with the test's callbacks in the block.
  void Start(FtpServerConfig config = {}) {
    config.Size = kFtpConfigSize;
    config.LogCallback = KeepRecord;
    config.LoginCallback = Login;
    ASSERT_NE(FtpStartServerEx(&config), 0);
    port_ = host::net::PublishedPort(true, 21);
    ASSERT_NE(port_, 0);
  }

  std::string Url(const std::string &path = "/") const {
    return "ftp://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string Curl(const std::string &arguments, int *status = nullptr) const {
    return ftp_peer::Run("curl -s -S --max-time 60 " + arguments + " 2>&1", status);
  }
  // Runs a Python ftplib script with `ftp` connected and logged in as user.
  std::string Python(const std::string &user, const std::string &password,
                     const std::string &body) const {
    const std::string script = Host("peer.py").string();
    std::ofstream(script) << "import ftplib, io, sys\n"
                          << "ftp = ftplib.FTP()\n"
                          << "ftp.connect('127.0.0.1', " << port_ << ", timeout=60)\n"
                          << "ftp.login('" << user << "', '" << password << "')\n"
                          << "def attempt(what, *args):\n"
                          << "    try:\n"
                          << "        print(what(*args))\n"
                          << "    except ftplib.all_errors as e:\n"
                          << "        print(e)\n"
                          << body << "ftp.quit()\n";
    return ftp_peer::Run("python3 " + script + " 2>&1");
  }
  // Whether a new connection is greeted: a session that ended gives its
  // place back once its thread is done, a moment after its last reply.
  bool PlaceFree() const {
    for (int i = 0; i < 100; ++i) {
      Client again(port_);
      if (again.Reply().rfind("220 ", 0) == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void Hide(const char *dos, DWORD attributes) { ASSERT_TRUE(SetFileAttributesA(dos, attributes)); }

  DEVHANDLE ether_ = 0;
  std::uint16_t port_ = 0;
};

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST_F(FtpServer, StartNeedsTheBlockSizeAndRunsOnce) {
  FtpServerConfig config{};
  EXPECT_EQ(FtpStartServerEx(&config), 0) << "Size 0";
  EXPECT_EQ(FtpStartServerEx(nullptr), 0);
  Start();
  config.Size = kFtpConfigSize;
  EXPECT_EQ(FtpStartServerEx(&config), 0) << "already running";
  Client client(port_);
  EXPECT_EQ(client.Reply(), "220 Sample FTP Server ready.");
}

// Read-only users see and fetch what is not hidden, and change nothing.
TEST_F(FtpServer, ReadOnlyUsersListFetchAndAreRefusedChanges) {
  const std::string binary = Bytes(70000, 1) + std::string("\r\n\n\r\0x", 6);
  Put("flash/DATA.BIN", binary);
  Put("flash/Text.txt", "line one\r\nline two\n");
  Put("flash/sub/inner.txt", "inner");
  Put("flash/SECRET.TXT", "hidden");
  Put("flash/SYS.DAT", "system");
  Put("flash/Hid/in.txt", "in a hidden folder");
  Hide("C:\\SECRET.TXT", FILE_ATTRIBUTE_HIDDEN);
  Hide("C:\\SYS.DAT", FILE_ATTRIBUTE_SYSTEM);
  Hide("C:\\Hid", FILE_ATTRIBUTE_HIDDEN);
  Start();

  // curl: EPSV, names only and the long form (curl turns their CR LF into
  // LF).
  const std::string names = Curl("-l -u anon:x " + Url());
  EXPECT_EQ(names, "DATA.BIN\nsub\nText.txt\n");
  const std::string list = Curl("-u anon:x " + Url());
  EXPECT_TRUE(Contains(list, "-rw-r--r-- 1 ftp ftp        70006 ")) << list;
  EXPECT_TRUE(Contains(list, "drwxr-xr-x 1 ftp ftp            0 ")) << list;
  EXPECT_FALSE(Contains(list, "SECRET") || Contains(list, "SYS.DAT") || Contains(list, "Hid"));
  EXPECT_EQ(Curl("-u anon:x " + Url("/DATA.BIN")), binary);
  EXPECT_EQ(Curl("-u anon:x " + Url("/sub/inner.txt")), "inner");
  int status = 0;
  Curl("-u anon:x " + Url("/SECRET.TXT"), &status);
  EXPECT_NE(status, 0);

  // ftplib: PASV, and every change refused with 550.
  const std::string out = Python("anon", "guest@", R"(
attempt(ftp.nlst)
ftp.voidcmd('TYPE A')
conn = ftp.transfercmd('RETR Text.txt')
print(repr(conn.makefile('rb').read())); conn.close(); ftp.voidresp()
data = io.BytesIO(); ftp.retrbinary('RETR DATA.BIN', data.write)
print(len(data.getvalue()), data.getvalue() == open(sys.argv[0].replace('peer.py', 'flash/DATA.BIN'), 'rb').read())
attempt(ftp.storbinary, 'STOR new.txt', io.BytesIO(b'x'))
attempt(ftp.storbinary, 'STOR Text.txt', io.BytesIO(b'x'))
attempt(ftp.delete, 'Text.txt')
attempt(ftp.mkd, 'made')
attempt(ftp.sendcmd, 'RNFR Text.txt')
attempt(ftp.rmd, 'sub')
attempt(ftp.retrbinary, 'RETR SECRET.TXT', print)
attempt(ftp.retrbinary, 'RETR Hid/in.txt', print)
attempt(ftp.cwd, 'Hid')
attempt(ftp.size, 'SYS.DAT')
attempt(ftp.size, 'DATA.BIN')
attempt(ftp.cwd, 'SUB')
attempt(ftp.pwd)
)");
  EXPECT_EQ(out, "['DATA.BIN', 'sub', 'Text.txt']\nb'line one\\r\\nline two\\n'\n70006 True\n"
                 "550 Permission denied.\n550 Permission denied.\n550 Permission denied.\n"
                 "550 Permission denied.\n550 Permission denied.\n550 Permission denied.\n"
                 "550 No such file or folder.\n550 No such file or folder.\n"
                 "550 No such file or folder.\n550 No such file or folder.\n70006\n"
                 "250 Folder changed to /sub.\n/sub\n");
  EXPECT_EQ(Get("flash/Text.txt"), "line one\r\nline two\n");
  EXPECT_FALSE(Exists("flash/new.txt") || Exists("flash/made"));
  EXPECT_TRUE(Exists("flash/sub/inner.txt"));

  // A restricted user reads as well; level 4 is refused.
  EXPECT_EQ(Curl("-u one:x " + Url("/sub/inner.txt")), "inner");
  Client four(port_);
  EXPECT_EQ(four.Login("four", "x"), "530 Login incorrect.");
}

TEST_F(FtpServer, SuperuserChangesTheTree) {
  Put("flash/SECRET.TXT", "hidden");
  Hide("C:\\SECRET.TXT", FILE_ATTRIBUTE_HIDDEN);
  Put("flash/old.txt", "old");
  Start();
  const std::string auth = "-u root:Secret ";
  // Uploads of 0, 1 and 1 MiB + 1 bytes, the last over an existing file.
  const std::string sizes[] = {"", "1", Bytes((1 << 20) + 1, 2)};
  for (std::size_t i = 0; i < 3; ++i) {
    std::ofstream(Host("up" + std::to_string(i)), std::ios::binary) << sizes[i];
    int status = 1;
    Curl(auth + "-T " + Host("up" + std::to_string(i)).string() + " " +
             Url(i == 2 ? "/old.txt" : "/file" + std::to_string(i)),
         &status);
    EXPECT_EQ(status, 0) << i;
  }
  EXPECT_EQ(Get("flash/file0"), "");
  EXPECT_EQ(Get("flash/file1"), "1");
  EXPECT_EQ(Get("flash/old.txt"), sizes[2]);
  EXPECT_EQ(Curl(auth + Url("/old.txt")), sizes[2]);
  EXPECT_TRUE(Contains(Curl("-l " + auth + Url()), "SECRET.TXT")) << "a superuser sees all";

  const std::string out = Python("root", "Secret", R"(
print(ftp.mkd('dir'))
print(ftp.cwd('dir'))
print(ftp.mkd('deeper'))
print(ftp.cwd('/dir/deeper'))
print(ftp.pwd())
ftp.storbinary('STOR a.txt', io.BytesIO(b'abc'))
print(ftp.size('a.txt'))
print(ftp.sendcmd('CDUP'))
print(ftp.sendcmd('XPWD'))
print(ftp.rename('/file1', '/renamed'))
ftp.sendcmd('RNFR /renamed')
attempt(ftp.sendcmd, 'RNTO /file0')
attempt(ftp.rmd, 'deeper')
print(ftp.delete('deeper/a.txt'))
print(ftp.rmd('deeper'))
print(ftp.delete('/file0'))
attempt(ftp.sendcmd, 'RNTO x')
)");
  EXPECT_EQ(out, "/dir\n250 Folder changed to /dir.\n/dir/deeper\n250 Folder changed to "
                 "/dir/deeper.\n/dir/deeper\n3\n250 Folder changed to /dir.\n"
                 "257 \"/dir\" is the current folder.\n250 Rename successful.\n"
                 "550 Target exists.\n550 Can't remove folder.\n250 File deleted.\n"
                 "250 Folder removed.\n250 File deleted.\n503 RNFR required first.\n");
  EXPECT_EQ(Get("flash/renamed"), "1");
  EXPECT_FALSE(Exists("flash/file0") || Exists("flash/dir/deeper"));

  // SIZE and MDTM as the file layer has them.
  Client client(port_);
  ASSERT_EQ(client.Login("root", "Secret"), "230 User logged in.");
  EXPECT_EQ(client.Command("SIZE old.txt"), "213 " + std::to_string(sizes[2].size()));
  struct _stat status {};
  ASSERT_EQ(_stat("C:\\old.txt", &status), 0);
  char stamp[32];
  tm utc{};
  const time_t written = status.st_mtime;
  gmtime_r(&written, &utc);
  std::strftime(stamp, sizeof stamp, "213 %Y%m%d%H%M%S", &utc);
  EXPECT_EQ(client.Command("MDTM old.txt"), stamp);
  EXPECT_EQ(client.Command("SIZE dir"), "550 Not a plain file.");
  EXPECT_EQ(client.Command("MKD dir"), "550 Can't create folder.");
  EXPECT_EQ(client.Command("RMD /"), "550 Can't remove folder.");
}

// Nothing outside C: is read or written, whatever the path says.
TEST_F(FtpServer, PathsStayOnDriveC) {
  Put("outside.txt", "outside");
  Put("disk2/other.txt", "drive D");
  Put("flash/in.txt", "in");
  std::filesystem::create_directory_symlink(base_, Host("flash/link"));
  std::filesystem::create_symlink(Host("outside.txt"), Host("flash/out.txt"));
  Start();
  Client client(port_);
  ASSERT_EQ(client.Login("root", "Secret"), "230 User logged in.");
  const std::string refused[] = {"RETR ../outside.txt",
                                 "RETR ../../../../etc/passwd",
                                 "RETR /../outside.txt",
                                 "RETR "
                                 "..\\outside.txt",
                                 "RETR D:\\other.txt",
                                 "RETR D:other.txt",
                                 "RETR C:\\in.txt",
                                 "RETR link/outside.txt",
                                 "RETR out.txt",
                                 "CWD ..",
                                 "CWD link",
                                 "CWD ../..",
                                 "SIZE /etc/passwd",
                                 "MKD ../made",
                                 "DELE ../outside.txt",
                                 "RNFR ../outside.txt",
                                 "RMD link",
                                 "MKD D:\\made",
                                 "LIST ..",
                                 "NLST " + std::string(300, 'a')};
  for (const std::string &line : refused)
    EXPECT_EQ(client.Command(line).substr(0, 4), "550 ") << line;
  EXPECT_EQ(client.Command("CWD /"), "250 Folder changed to /.");
  EXPECT_EQ(client.Command("CDUP"), "550 No such file or folder.");
  // Host paths are names on the drive, nothing more.
  EXPECT_EQ(client.Command("SIZE " + Host("flash/in.txt").string()), "550 No such file or folder.");
  // Uploads that try to leave.
  for (const char *target : {"../up.txt", "D:\\up.txt", "link/up.txt", "out.txt"}) {
    const int data = client.Passive();
    const std::string reply = client.Command(std::string("STOR ") + target);
    EXPECT_EQ(reply.substr(0, 4), "550 ") << target;
    ::close(data);
  }
  EXPECT_EQ(Get("outside.txt"), "outside");
  EXPECT_FALSE(Exists("up.txt") || Exists("made") || Exists("disk2/up.txt") ||
               Exists("disk2/made"));
  EXPECT_EQ(Get("disk2/other.txt"), "drive D");
}

TEST_F(FtpServer, LoginRulesAndHostileCommands) {
  Start();
  {
    Client client(port_);
    EXPECT_EQ(client.Reply(), "220 Sample FTP Server ready.");
    EXPECT_EQ(client.Command("LIST"), "530 Please login with USER and PASS.");
    EXPECT_EQ(client.Command("PASS x"), "503 Login with USER first.");
    EXPECT_EQ(client.Command("SYST"), "215 UNIX Type: L8");
    EXPECT_EQ(client.Command("FEAT"), "211 End");
    EXPECT_EQ(client.Command("ABOR"), "530 Please login with USER and PASS.");
    EXPECT_EQ(client.Command("SITE x"), "502 Command not implemented.");
    EXPECT_EQ(client.Command(""), "502 Command not implemented.");
    EXPECT_EQ(client.Command("user root"), "331 Password required.");
    EXPECT_EQ(client.Command("PASS wrong"), "530 Login incorrect.");
    EXPECT_EQ(client.Command("USER root"), "331 Password required.");
    EXPECT_EQ(client.Command("PASS secret"), "530 Login incorrect.");
    EXPECT_EQ(client.Command("USER nobody"), "331 Password required.");
    EXPECT_EQ(client.Command("PASS x"), "530 Login incorrect.");
    EXPECT_TRUE(client.Closed()) << "the third failure closes";
  }
  Client client(port_);
  ASSERT_EQ(client.Login("anon", "x"), "230 User logged in.");
  // An overlong line is refused as a whole; the session goes on.
  client.SendRaw("NOOP " + std::string(5000, 'x') + "\r\n");
  EXPECT_EQ(client.Reply(), "500 Command line too long.");
  EXPECT_EQ(client.Command("noop"), "200 NOOP ok.");
  EXPECT_EQ(client.Command("EPSV 2"), "522 Network protocol not supported, use (1)");
  EXPECT_EQ(client.Command("TYPE E"), "504 Type not supported.");
  EXPECT_EQ(client.Command("TYPE I"), "200 Type set to I.");
  EXPECT_EQ(client.Command("RETR x"), "550 No such file or folder.");
  EXPECT_EQ(client.Command("LIST"), "425 Use PASV or EPSV first.");
  EXPECT_EQ(client.Command(std::string("CWD a\0b", 7)), "550 No such file or folder.");
  EXPECT_EQ(client.Command("CWD *"), "550 No such file or folder.");
  // A bare LF ends a line too; bytes of every value after it.
  client.SendRaw("NOOP\n");
  EXPECT_EQ(client.Reply(), "200 NOOP ok.");
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::string line = Bytes(random() % 80, static_cast<unsigned>(i));
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    EXPECT_NE(client.Command(line), "") << i;
  }
  EXPECT_EQ(client.Command("XPWD"), "257 \"/\" is the current folder.");
  EXPECT_EQ(client.Command("QUIT"), "221 Goodbye.");
  EXPECT_TRUE(client.Closed());
  EXPECT_EQ(Client(port_).Reply(), "220 Sample FTP Server ready.") << "still serving";
}

// The record of each request: who, from where, what, the reply and the
// bytes moved; PASS's argument never in it.
TEST_F(FtpServer, RequestRecordsForTheLog) {
  Put("flash/f.bin", Bytes(5000, 3));
  Start();
  {
    Client client(port_);
    ASSERT_EQ(client.Login("root", "Secret"), "230 User logged in.");
    const int data = client.Passive();
    ASSERT_GE(data, 0);
    EXPECT_EQ(client.Command("RETR f.bin"),
              "150 Opening ASCII mode data connection for f.bin (5000 bytes).");
    EXPECT_EQ(ftp_peer::ReadAll(data).size(), 5000u);
    ::close(data);
    EXPECT_EQ(client.Reply(), "226 Transfer complete.");
    EXPECT_EQ(client.Command("QUIT"), "221 Goodbye.");
    client.Closed();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard<std::mutex> guard(recordsLock);
  struct Expected {
    const char *user, *command, *reply;
    std::int32_t moved;
    DWORD level;
  } expected[] = {{"root", "USER root", "331 Password required.", 0, 0},
                  {"root", "PASS ****", "230 User logged in.", 0, 3},
                  {"root", "EPSV", "229 Entering Extended Passive Mode", 0, 3},
                  {"root", "RETR f.bin", "150 Opening ASCII mode", 0, 3},
                  {"root", "RETR f.bin", "226 Transfer complete.", 5000, 3},
                  {"root", "QUIT", "221 Goodbye.", 0, 3}};
  ASSERT_EQ(records.size(), std::size(expected));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const FtpRequestRecord &r = records[i];
    const auto *raw = reinterpret_cast<const char *>(&r);
    EXPECT_STREQ(r.User, expected[i].user) << i;
    EXPECT_STREQ(r.Command, expected[i].command) << i;
    EXPECT_EQ(std::string(raw + 0xB4).rfind(expected[i].reply, 0), 0u) << raw + 0xB4;
    std::int32_t moved;
    std::memcpy(&moved, raw + 0x1E0, 4);
    EXPECT_EQ(moved, expected[i].moved) << i;
    EXPECT_EQ(r.Level, expected[i].level) << i;
    EXPECT_EQ(r.ClientAddress, ::inet_addr("127.0.0.1"));
    EXPECT_EQ(r.Session, records[0].Session);
    EXPECT_EQ(memmem(&r, sizeof r, "Secret", 6), nullptr);
  }
}

// A cut upload leaves the old file and no temporary file behind.
TEST_F(FtpServer, CutUploadsLeaveTheOldFile) {
  Put("flash/keep.txt", "old content");
  Start();
  const std::string half = Bytes(300000, 4);
  for (const bool resetData : {true, false}) {
    {
      Client client(port_);
      ASSERT_EQ(client.Login("root", "Secret"), "230 User logged in.");
      const int data = client.Passive();
      ASSERT_GE(data, 0);
      EXPECT_EQ(client.Command("STOR keep.txt").substr(0, 10), "150 Openin");
      (void)!::send(data, half.data(), half.size(), MSG_NOSIGNAL);
      if (resetData) {
        ftp_peer::Reset(data);
        EXPECT_EQ(client.Reply(), "426 Connection closed; transfer aborted.");
      } else {
        // The client goes altogether: control first, then its data.
        ::shutdown(client.Fd(), SHUT_RDWR);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(data);
      }
    }
    for (int i = 0; i < 100 && std::distance(std::filesystem::directory_iterator(Host("flash")),
                                             std::filesystem::directory_iterator{}) != 1;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Get("flash/keep.txt"), "old content") << resetData;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("flash")),
                            std::filesystem::directory_iterator{}),
              1)
        << "no temporary file left";
  }
  // A session that dropped its data connection goes on.
  Client client(port_);
  ASSERT_EQ(client.Login("root", "Secret"), "230 User logged in.");
  const int data = client.Passive();
  EXPECT_EQ(client.Command("RETR keep.txt").substr(0, 4), "150 ");
  ftp_peer::Reset(data);
  const std::string end = client.Reply();
  EXPECT_TRUE(end == "426 Connection closed; transfer aborted." || end == "226 Transfer complete.")
      << end;
  EXPECT_EQ(client.Command("NOOP"), "200 NOOP ok.");
}

// Data connections only from the session's client and within a bound; idle
// sessions end; both bounds on the host clock.
TEST_F(FtpServer, DataConnectionAndIdleBoundsOnTheHostClock) {
  host::ClockSetManual(true);
  Put("flash/f.txt", "data");
  Start();
  Client client(port_);
  ASSERT_EQ(client.Login("anon", "x"), "230 User logged in.");
  // Another address may not take the session's data connection.
  const std::string epsv = client.Command("EPSV");
  const auto dataPort = static_cast<std::uint16_t>(std::atoi(epsv.c_str() + epsv.find("|||") + 3));
  const int foreign = ftp_peer::Connect(dataPort, "127.0.0.9");
  ASSERT_GE(foreign, 0);
  client.SendRaw("RETR f.txt\r\n");
  EXPECT_EQ(ftp_peer::ReadAll(foreign), "") << "closed unanswered";
  ::close(foreign);
  const int data = ftp_peer::Connect(dataPort);
  EXPECT_EQ(client.Reply().substr(0, 4), "150 ");
  EXPECT_EQ(ftp_peer::ReadAll(data), "data");
  ::close(data);
  EXPECT_EQ(client.Reply(), "226 Transfer complete.");

  // The clock moves in steps; a reply may come only once the bound has
  // passed since the session began to wait (which a loaded machine may
  // delay by a few steps, never advance).
  const auto stepsUntilReply = [&client](std::uint64_t step) {
    pollfd p{client.Fd(), POLLIN, 0};
    for (int steps = 1; steps <= 60; ++steps) {
      host::ClockAdvance(step);
      if (::poll(&p, 1, 30) > 0)
        return steps;
    }
    return 0;
  };
  // No data connection: 425 once 30 s have passed on the host clock.
  EXPECT_EQ(client.Command("PASV").substr(0, 4), "227 ");
  client.SendRaw("LIST\r\n");
  const int dataSteps = stepsUntilReply(1000);
  EXPECT_GE(dataSteps, 30);
  EXPECT_LE(dataSteps, 45);
  EXPECT_EQ(client.Reply(), "425 Can't open data connection.");

  // Idle for 300 s: the session ends.
  const int idleSteps = stepsUntilReply(10000);
  EXPECT_GE(idleSteps, 30);
  EXPECT_LE(idleSteps, 45);
  EXPECT_EQ(client.Reply(), "421 Timeout: closing control connection.");
  EXPECT_TRUE(client.Closed());
}

TEST_F(FtpServer, BoundedSessionsEachInItsOwnFolder) {
  Put("flash/HMI.INI", "[OPTION]\r\nlocal=0\r\n");
  Put("flash/a/x.txt", "a");
  Put("flash/b/x.txt", "b");
  FtpServerConfig config{};
  config.MaxSessions = 2;
  Start(config);
  Client one(port_), two(port_);
  ASSERT_EQ(one.Login("anon", "x"), "230 User logged in.");
  ASSERT_EQ(two.Login("anon", "x"), "230 User logged in.");
  Client third(port_);
  EXPECT_EQ(third.Reply(), "421 Too many connections, try again later.");
  EXPECT_TRUE(third.Closed());
  EXPECT_EQ(one.Command("CWD a"), "250 Folder changed to /a.");
  EXPECT_EQ(two.Command("CWD B"), "250 Folder changed to /b.");
  EXPECT_EQ(one.Command("SIZE x.txt"), "213 1");
  EXPECT_EQ(two.Command("PWD"), "257 \"/b\" is the current folder.");
  EXPECT_EQ(one.Command("PWD"), "257 \"/a\" is the current folder.");
  // The process's own current folder never moved.
  char folder[260];
  EXPECT_STREQ(_getcwd(folder, sizeof folder), "C:\\");
  EXPECT_EQ(_access(".\\HMI.INI", 0), 0);
  EXPECT_EQ(one.Command("QUIT"), "221 Goodbye.");
  one.Closed();
  EXPECT_TRUE(PlaceFree()) << "no place after a QUIT";
}

// A stop ends transfers and idle sessions at once and frees the port; a new
// start gets it back.
TEST_F(FtpServer, StopEndsEverySessionAndTheNextStartGetsThePort) {
  Put("flash/big.bin", Bytes(8 << 20, 5));
  Start();
  const std::uint16_t port = port_;
  Client idle(port_), busy(port_);
  ASSERT_EQ(idle.Login("anon", "x"), "230 User logged in.");
  ASSERT_EQ(busy.Login("anon", "x"), "230 User logged in.");
  const int data = busy.Passive();
  EXPECT_EQ(busy.Command("RETR big.bin").substr(0, 4), "150 ");
  // The client reads nothing: the transfer stalls in the send.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto before = std::chrono::steady_clock::now();
  FtpStopServer();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  ::close(data);
  EXPECT_TRUE(idle.Closed());
  EXPECT_EQ(ftp_peer::Connect(port), -1) << "the port refuses";
  const auto logged = [] {
    std::lock_guard<std::mutex> guard(recordsLock);
    return records.size();
  };
  const std::size_t afterStop = logged();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(logged(), afterStop) << "no callback after the stop";
  // A new start: the same port, served again.
  Start();
  EXPECT_EQ(port_, port);
  Client again(port_);
  EXPECT_EQ(again.Reply(), "220 Sample FTP Server ready.");
}

// A connection for a device that is down or has no address gets 421.
TEST_F(FtpServer, OnlyADeviceThatIsUpServes) {
  Start();
  ASSERT_EQ(EtsTCPBringDeviceDown(ether_), 0);
  {
    Client client(port_);
    EXPECT_EQ(client.Reply(), "421 Service not available.");
    EXPECT_TRUE(client.Closed());
  }
  ASSERT_EQ(EtsTCPBringDeviceUp(ether_), 0);
  Client client(port_);
  EXPECT_EQ(client.Reply(), "220 Sample FTP Server ready.");
  // Never on every host interface: only the device's host address listens.
  EXPECT_EQ(ftp_peer::Connect(port_, "", "127.0.0.3"), -1);
}

// The panel's names for files that hold secrets.
const char *const kSecrets[] = {"ACCESS.INI", "PASSWORD.TXT", nullptr};

// Files that hold secrets are kept by name from both levels below superuser,
// in any folder and whatever their attributes; a superuser's upload of a
// new one changes nothing about that, nor does an upload over a hidden file
// unhide it.
TEST_F(FtpServer, SecretsAndHiddenFilesStayKeptAfterUploads) {
  Put("flash/ACCESS.INI", "[FtpServer]\r\nRootPassword=old\r\n");
  Put("flash/sub/password.txt", "pw");
  Put("flash/HIDDEN.TXT", "hidden");
  Put("flash/open.txt", "open");
  Hide("C:\\HIDDEN.TXT", FILE_ATTRIBUTE_HIDDEN);
  FtpServerConfig config{};
  config.SecretFiles = kSecrets;
  Start(config);
  Put("new", "[FtpServer]\r\nRootPassword=new\r\n");
  for (const char *target : {"/ACCESS.INI", "/HIDDEN.TXT", "/sub/PASSWORD.TXT"}) {
    int status = 1;
    Curl("-u root:Secret -T " + Host("new").string() + " " + Url(target), &status);
    EXPECT_EQ(status, 0) << target;
  }
  EXPECT_EQ(Get("flash/ACCESS.INI"), Get("new"));
  for (const char *user : {"anon", "one"}) {
    EXPECT_EQ(Python(user, "x", R"(
print(ftp.nlst(), ftp.nlst('sub'), ftp.nlst('*'))
attempt(ftp.retrbinary, 'RETR ACCESS.INI', print)
attempt(ftp.retrbinary, 'RETR access.ini', print)
attempt(ftp.retrbinary, 'RETR /sub/PASSWORD.TXT', print)
attempt(ftp.size, 'HIDDEN.TXT')
attempt(ftp.sendcmd, 'MDTM sub/password.txt')
attempt(ftp.cwd, 'ACCESS.INI')
)"),
              "['open.txt', 'sub'] [] ['open.txt', 'sub']\n"
              "550 No such file or folder.\n550 No such file or folder.\n"
              "550 No such file or folder.\n550 No such file or folder.\n"
              "550 No such file or folder.\n550 No such file or folder.\n")
        << user;
  }
  EXPECT_EQ(Curl("-l -u root:Secret " + Url()), "ACCESS.INI\nHIDDEN.TXT\nopen.txt\nsub\n");
  EXPECT_EQ(Curl("-u root:Secret " + Url("/sub/password.txt")), Get("new"));
}

// Active mode: PORT and EPRT name the client's own address and a port from
// 1024 up, and the panel connects there; anything else is refused and the
// session goes on.
TEST_F(FtpServer, ActiveModeConnectsOnlyToTheClient) {
  const std::string binary = Bytes(300000, 11);
  Put("flash/f.bin", binary);
  Start();
  // curl tries EPRT first; ftplib speaks PORT.
  EXPECT_EQ(Curl("-P 127.0.0.1 -u anon:x " + Url("/f.bin")), binary);
  EXPECT_EQ(Curl("-P 127.0.0.1 -l -u anon:x " + Url()), "f.bin\n");
  std::ofstream(Host("up"), std::ios::binary) << Bytes(200001, 12);
  int status = 1;
  Curl("-P 127.0.0.1 -u root:Secret -T " + Host("up").string() + " " + Url("/up.bin"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Get("flash/up.bin"), Get("up"));
  EXPECT_EQ(Python("root", "Secret", R"(
ftp.set_pasv(False)
print(ftp.nlst())
data = io.BytesIO(); ftp.retrbinary('RETR f.bin', data.write)
print(data.getvalue() == open(sys.argv[0].replace('peer.py', 'flash/f.bin'), 'rb').read())
print(ftp.storbinary('STOR copy.bin', io.BytesIO(data.getvalue())))
)"),
            "['f.bin', 'up.bin']\nTrue\n226 Transfer complete.\n");
  EXPECT_EQ(Get("flash/copy.bin"), binary);

  Client client(port_);
  ASSERT_EQ(client.Login("anon", "x"), "230 User logged in.");
  const std::string refused = "504 Command not implemented for that parameter.";
  const std::string syntax = "501 Syntax error in parameters or arguments.";
  const std::pair<const char *, std::string> cases[] = {
      {"PORT 127,0,0,9,4,1", refused}, // another machine
      {"PORT 0,0,0,0,4,1", refused},
      {"PORT 127,0,0,1,0,21", refused}, // a well-known port
      {"EPRT |1|127.0.0.9|1025|", refused},
      {"EPRT |1|127.0.0.1|1023|", refused},
      {"EPRT |2|::1|1025|", "522 Network protocol not supported, use (1)"},
      {"PORT", syntax},
      {"PORT 127,0,0,1,4", syntax},
      {"PORT 127,0,0,1,4,256", syntax},
      {"PORT 127,0,0,1,4,-1", syntax},
      {"PORT 127,0,0,1,4,1,", syntax},
      {"PORT 127, 0,0,1,4,1", syntax},
      {"PORT 0x7f,0,0,1,4,1", syntax},
      {"EPRT", syntax},
      {"EPRT |1|127.0.0.1|65536|", syntax},
      {"EPRT |1|127.1|1025|", syntax},
      {"EPRT |1|127.0.0.1|1025", syntax},
      {"EPRT |1|127.0.0.1|1025||", syntax},
      {"EPRT  1 127.0.0.1 1025 ", syntax},
      {"EPRT |x|127.0.0.1|1025|", syntax},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(client.Command(c.first), c.second) << c.first;
    EXPECT_EQ(client.Command("RETR f.bin"), "425 Use PASV or EPSV first.") << c.first;
  }
  // Any delimiter from '!' to '~'. Nobody listens at the port: 425.
  const std::string free = std::to_string(ftp_peer::FreePort());
  EXPECT_EQ(client.Command("EPRT x1x127.0.0.1x" + free + "x"), "200 EPRT command successful.");
  EXPECT_EQ(client.Command("RETR f.bin"), "425 Can't open data connection.");
  EXPECT_EQ(client.Command("NOOP"), "200 NOOP ok.");
}

// After EPSV ALL only EPSV sets up a data connection (RFC 2428), for the
// rest of that session and no other. Every refused command would be taken
// without it, and leaves what was set up before it standing.
TEST_F(FtpServer, AfterEpsvAllOnlyEpsvSetsUpData) {
  Put("flash/f.bin", "12345");
  Start();
  Client client(port_);
  ASSERT_EQ(client.Login("anon", "x"), "230 User logged in.");
  EXPECT_EQ(client.Command("EPSV ALL"), "200 EPSV ALL ok.");
  const std::pair<const char *, const char *> refused[] = {
      {"PASV", "503 PASV not allowed after EPSV ALL."},
      {"PORT 127,0,0,1,4,1", "503 PORT not allowed after EPSV ALL."},
      {"EPRT |1|127.0.0.1|1025|", "503 EPRT not allowed after EPSV ALL."},
      {"port 127,0,0,1,4,1", "503 PORT not allowed after EPSV ALL."},
  };
  for (const auto &c : refused) {
    EXPECT_EQ(client.Command(c.first), c.second);
    EXPECT_EQ(client.Command("RETR f.bin"), "425 Use PASV or EPSV first.") << c.first;
  }
  const int data = client.Passive();
  ASSERT_GE(data, 0);
  EXPECT_EQ(client.Command("PORT 127,0,0,1,4,1"), "503 PORT not allowed after EPSV ALL.");
  EXPECT_EQ(client.Command("RETR f.bin"),
            "150 Opening ASCII mode data connection for f.bin (5 bytes).");
  EXPECT_EQ(ftp_peer::ReadAll(data), "12345");
  EXPECT_EQ(client.Reply(), "226 Transfer complete.");
  ::close(data);
  EXPECT_EQ(client.Command("EPSV ALL"), "200 EPSV ALL ok.") << "again";

  Client other(port_);
  ASSERT_EQ(other.Login("anon", "x"), "230 User logged in.");
  EXPECT_EQ(other.Command("PASV").substr(0, 4), "227 ");
  EXPECT_EQ(other.Command("EPRT |1|127.0.0.1|1025|"), "200 EPRT command successful.");
  EXPECT_EQ(client.Command("PASV"), "503 PASV not allowed after EPSV ALL.");
}

// REST for RETR and STOR, APPE, and a resumed download with curl.
TEST_F(FtpServer, RestartPointsAndAppends) {
  const std::string big = Bytes(1 << 20, 13);
  Put("flash/big.bin", big);
  Put("flash/f.txt", "0123456789");
  Start();
  // A download cut after 300000 bytes, completed.
  Put("part", big.substr(0, 300000));
  int status = 1;
  Curl("-C - -o " + Host("part").string() + " -u anon:x " + Url("/big.bin"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Get("part") == big) << "resumed byte-exact";
  Put("tail", "+tail");
  Curl("--append -u root:Secret -T " + Host("tail").string() + " " + Url("/f.txt"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Get("flash/f.txt"), "0123456789+tail");

  EXPECT_EQ(Python("root", "Secret", R"(
out = io.BytesIO(); ftp.retrbinary('RETR f.txt', out.write, rest=4); print(out.getvalue())
print(ftp.storbinary('STOR f.txt', io.BytesIO(b'abc'), rest=8))
print(ftp.storbinary('APPE f.txt', io.BytesIO(b'!')))
print(ftp.storbinary('APPE new.txt', io.BytesIO(b'n')))
ftp.sendcmd('REST 3'); ftp.voidcmd('NOOP')
out = io.BytesIO(); ftp.retrbinary('RETR f.txt', out.write); print(out.getvalue())
for line in ['REST', 'REST -1', 'REST 1x', 'REST 99999999999999999999', 'REST 0x10']:
    attempt(ftp.sendcmd, line)
attempt(ftp.retrbinary, 'RETR f.txt', print, 8192, 13)
attempt(ftp.storbinary, 'STOR absent.txt', io.BytesIO(b'x'), 8192, None, 1)
)"),
            "b'456789+tail'\n226 Transfer complete.\n226 Transfer complete.\n"
            "226 Transfer complete.\nb'01234567abc!'\n501 Bad restart point.\n"
            "501 Bad restart point.\n501 Bad restart point.\n501 Bad restart point.\n"
            "501 Bad restart point.\n554 Restart point beyond the end of the file.\n"
            "554 Restart point beyond the end of the file.\n");
  EXPECT_EQ(Get("flash/f.txt"), "01234567abc!");
  EXPECT_EQ(Get("flash/new.txt"), "n");
  EXPECT_FALSE(Exists("flash/absent.txt"));
}

// ABOR at every point: with nothing under way, while the data connection is
// awaited, during a download (after Telnet IP and Synch, the DM urgent) and
// during an upload. An aborted transfer is answered 426, then ABOR 226, and
// the session goes on in step.
TEST_F(FtpServer, AbortAtEveryPoint) {
  Put("flash/big.bin", Bytes(8 << 20, 14));
  Put("flash/keep.txt", "old content");
  Start();
  Client client(port_);
  ASSERT_EQ(client.Login("root", "Secret"), "230 User logged in.");
  EXPECT_EQ(client.Command("ABOR"), "226 ABOR command successful.");
  const std::string epsv = client.Command("EPSV");
  const auto dataPort = static_cast<std::uint16_t>(std::atoi(epsv.c_str() + epsv.find("|||") + 3));
  EXPECT_EQ(client.Command("ABOR"), "226 ABOR command successful.");
  EXPECT_EQ(ftp_peer::Connect(dataPort), -1) << "the passive port went with ABOR";
  EXPECT_EQ(client.Command("RETR big.bin"), "425 Use PASV or EPSV first.");

  const std::string aborted = "426 Connection closed; transfer aborted.";
  const std::string done = "226 ABOR command successful.";
  EXPECT_EQ(client.Command("PASV").substr(0, 4), "227 ");
  client.SendRaw("RETR big.bin\r\nABOR\r\n");
  EXPECT_EQ(client.Reply(), aborted);
  EXPECT_EQ(client.Reply(), done);

  int data = client.Passive();
  EXPECT_EQ(client.Command("RETR big.bin").substr(0, 4), "150 ");
  char some[4096];
  EXPECT_GT(::recv(data, some, sizeof some, 0), 0);
  client.SendRaw("\xFF\xF4\xFF");
  EXPECT_EQ(::send(client.Fd(), "\xF2", 1, MSG_OOB), 1);
  client.SendRaw("ABOR\r\n");
  EXPECT_EQ(client.Reply(), aborted);
  EXPECT_EQ(client.Reply(), done);
  EXPECT_LT(ftp_peer::ReadAll(data).size(), std::size_t{8 << 20}) << "the data connection closed";
  ::close(data);
  EXPECT_EQ(client.Command("NOOP"), "200 NOOP ok.");

  data = client.Passive();
  EXPECT_EQ(client.Command("STOR keep.txt").substr(0, 4), "150 ");
  const std::string half = Bytes(100000, 15);
  (void)!::send(data, half.data(), half.size(), MSG_NOSIGNAL);
  client.SendRaw("ABOR\r\n");
  EXPECT_EQ(client.Reply(), aborted);
  EXPECT_EQ(client.Reply(), done);
  ::close(data);
  EXPECT_EQ(client.Command("PWD"), "257 \"/\" is the current folder.");
  EXPECT_EQ(Get("flash/keep.txt"), "old content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("flash")),
                          std::filesystem::directory_iterator{}),
            2)
      << "no temporary file left";
  // Each request has its own record: the aborted transfer's, then ABOR's.
  std::lock_guard<std::mutex> guard(recordsLock);
  const auto transfer = std::find_if(records.begin(), records.end(), [&](const auto &r) {
    return std::string(r.Command) == "STOR keep.txt" && r.Reply == aborted;
  });
  ASSERT_TRUE(transfer != records.end() && transfer + 1 != records.end());
  EXPECT_STREQ(transfer[1].Command, "ABOR");
  EXPECT_EQ(transfer[1].Reply, done);
  EXPECT_EQ(transfer[1].Transferred, 0);
}

// "*" and "?" in the last name of NLST and LIST, matched as the panel's file
// system matches them; NLST gives the folder as the client wrote it, so that
// an mget fetches each name as it stands.
TEST_F(FtpServer, ListingsTakePatterns) {
  Put("flash/a.bin", "a");
  Put("flash/b.BIN", "b");
  Put("flash/c.txt", "c");
  Put("flash/H.bin", "hidden");
  Put("flash/noext", "n");
  Put("flash/sub/d.bin", "d");
  Put("flash/sub/e.txt", "e");
  Hide("C:\\H.bin", FILE_ATTRIBUTE_HIDDEN);
  Start();
  EXPECT_EQ(Python("anon", "x", R"(
print(ftp.nlst('*.bin'), ftp.nlst('*'), ftp.nlst('*.xyz'))
print(ftp.nlst('sub/*.BIN'), ftp.nlst('/sub/?.txt'), ftp.nlst('-a *.txt'))
lines = []; ftp.retrlines('LIST sub/*', lines.append); print([l.split()[-1] for l in lines])
attempt(ftp.nlst, '*/d.bin')
attempt(ftp.nlst, 'none/*')
fetched = {}
for name in ftp.nlst('sub/*'):
    data = io.BytesIO(); ftp.retrbinary('RETR ' + name, data.write); fetched[name] = data.getvalue()
print(sorted(fetched.items()))
)"),
            "['a.bin', 'b.BIN'] ['a.bin', 'b.BIN', 'c.txt', 'noext', 'sub'] []\n"
            "['sub/d.bin'] ['/sub/e.txt'] ['c.txt']\n['d.bin', 'e.txt']\n"
            "550 No such file or folder.\n550 No such file or folder.\n"
            "[('sub/d.bin', b'd'), ('sub/e.txt', b'e')]\n");
}

// A connection that has not logged in when the login time (30 s unless set)
// is over gives its place back, however busy it keeps itself; sessions that
// logged in stay.
TEST_F(FtpServer, UnloggedConnectionsEndWithTheLoginTime) {
  host::ClockSetManual(true);
  Start();
  Client in(port_);
  ASSERT_EQ(in.Login("anon", "x"), "230 User logged in.");
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 7; ++i) {
    idle.push_back(std::make_unique<Client>(port_));
    EXPECT_EQ(idle.back()->Reply(), "220 Sample FTP Server ready.") << i;
  }
  EXPECT_EQ(Client(port_).Reply(), "421 Too many connections, try again later.");
  // One of them talks all the time.
  EXPECT_EQ(idle[0]->Command("USER anon"), "331 Password required.");
  int steps = 0;
  std::string last;
  for (; steps < 60; ++steps) {
    host::ClockAdvance(1000);
    last = idle[0]->Command("NOOP");
    if (last != "200 NOOP ok.")
      break;
  }
  EXPECT_GE(steps, 29);
  EXPECT_LE(steps, 45);
  EXPECT_EQ(last, "421 Login time exceeded: closing control connection.");
  for (auto &client : idle) {
    if (client != idle[0]) {
      EXPECT_EQ(client->Reply(), "421 Login time exceeded: closing control connection.");
    }
    EXPECT_TRUE(client->Closed());
  }
  EXPECT_EQ(in.Command("NOOP"), "200 NOOP ok.");
  EXPECT_TRUE(PlaceFree()) << "no place once the login time was over";
}

} // namespace
