// End to end: setup boots headless on a panel with an RTL8139, an address,
// the FTP service switched on, a root password in ACCESS.INI, the soft PLC's
// PASSWORD.TXT and port 21 remapped; curl and Python's ftplib use the
// service as their users would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/kernel/program_starter.h"
#include "tests/host/net/ftp_peer.h"

namespace {

namespace fs = std::filesystem;
using ftp_peer::Bytes;

std::string Read(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class FtpEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/panel-ftp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    flash_ = base_ / "flash";
    fs::create_directory(flash_);
    std::ofstream(base_ / "machine.ini") << "[Drives]\nC=flash\n[PCI]\n00:06.0 = 10ec:8139 "
                                            "class=020000 irq=9\n[PortMap]\n21=0\n";
    std::string record(200, '\0');
    record.replace(100, 4, "skip"); // the System Manager stays on screen
    std::ofstream(flash_ / "start.arg", std::ios::binary) << record;
    std::ofstream(flash_ / "HMI.INI") << "[Network]\nIPAddress=10.0.0.5\nSubNet=255.255.255.0\n";
    std::ofstream(flash_ / "SERVICE.INI") << "[FtpServer]\nActive=1\n";
    std::ofstream(flash_ / "ACCESS.INI") << "[FtpServer]\r\nRootPassword=Panel42\r\n";
    std::ofstream(flash_ / "PASSWORD.TXT", std::ios::binary) << std::string("\x06\0\0\0plc-pw", 10);
    std::ofstream(flash_ / "PROJECT.BIN", std::ios::binary) << Bytes(200000, 9);
    fs::create_directory(flash_ / "data");
    std::ofstream(flash_ / "data" / "keep.txt") << "keep";
  }
  void TearDown() override {
    if (setup_.Started())
      setup_.Kill();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // Boots setup and waits for the service's published port.
  void Boot() {
    host::ProgramStart start;
    start.program = PANEL_SETUP;
    start.folder = flash_.string();
    start.environment = {"PANEL_MACHINE=" + (base_ / "machine.ini").string()};
    start.captureOutput = true;
    setup_ = host::ChildProgram::Start(start);
    ASSERT_TRUE(setup_.Started());
    for (int i = 0; i < 3000 && port_ == 0; ++i) {
      const std::string text = Read(base_ / "port-tcp-21");
      if (!text.empty())
        port_ = static_cast<std::uint16_t>(std::stoi(text));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(port_, 0) << setup_.Output() << setup_.Errors();
  }

  std::string Url(const std::string &path) const {
    return "ftp://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string Curl(const std::string &arguments) const {
    return ftp_peer::Run("curl -s -S --max-time 60 " + arguments + " 2>&1");
  }
  // Runs an ftplib script with `ftp` logged in as user; argument is its
  // sys.argv[1].
  std::string Python(const std::string &user, const std::string &password, const std::string &body,
                     const std::string &argument = "") const {
    const fs::path script = base_ / "peer.py";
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
    return ftp_peer::Run("python3 " + script.string() + " '" + argument + "' 2>&1");
  }

  fs::path base_, flash_;
  host::ChildProgram setup_;
  std::uint16_t port_ = 0;
};

TEST_F(FtpEndToEnd, AnonymousReadsRootChangesAndWrongPasswordsAreRefused) {
  Boot();
  // Anonymous: the listing without the hidden files (ACCESS.INI), fetches
  // byte-exact; every change refused.
  EXPECT_EQ(Curl(Url("/")).find("ACCESS.INI"), std::string::npos);
  EXPECT_EQ(Curl("-l " + Url("/")), "data\nHMI.INI\nPROJECT.BIN\nSERVICE.INI\nstart.arg\n");
  EXPECT_EQ(Curl(Url("/PROJECT.BIN")), Read(flash_ / "PROJECT.BIN"));
  EXPECT_EQ(Python("anonymous", "guest", R"(
attempt(ftp.nlst)
attempt(ftp.retrbinary, 'RETR ACCESS.INI', print)
attempt(ftp.storbinary, 'STOR new.txt', io.BytesIO(b'x'))
attempt(ftp.delete, 'HMI.INI')
attempt(ftp.mkd, 'made')
attempt(ftp.sendcmd, 'RNFR HMI.INI')
)"),
            "['data', 'HMI.INI', 'PROJECT.BIN', 'SERVICE.INI', 'start.arg']\n"
            "550 No such file or folder.\n550 Permission denied.\n550 Permission denied.\n"
            "550 Permission denied.\n550 Permission denied.\n");
  EXPECT_FALSE(fs::exists(flash_ / "new.txt") || fs::exists(flash_ / "made"));

  // Root, the password in other letter case: uploads of 0, 1 and 1 MiB + 1
  // bytes with curl (EPSV), folders and renames with ftplib (PASV).
  const std::string big = Bytes((1 << 20) + 1, 10);
  const std::string contents[] = {"", "1", big};
  for (int i = 0; i < 3; ++i) {
    const fs::path upload = base_ / ("up" + std::to_string(i));
    std::ofstream(upload, std::ios::binary) << contents[i];
    Curl("-u Root:pANEL42 -T " + upload.string() + " " + Url("/data/up" + std::to_string(i)));
    EXPECT_EQ(Read(flash_ / "data" / ("up" + std::to_string(i))), contents[i]) << i;
  }
  EXPECT_EQ(Curl("-u Root:pANEL42 " + Url("/data/up2")), big);
  EXPECT_EQ(Python("ROOT", "panel42", R"(
print(ftp.mkd('/data/sub'))
print(ftp.cwd('/data/sub'))
print(ftp.size('../up2'))
print(ftp.sendcmd('MDTM ../up1')[:4])
attempt(ftp.rename, '../up0', '../up1')
print(ftp.rename('../up0', 'moved'))
print(ftp.delete('moved'))
print(ftp.cwd('..'))
print(ftp.rmd('sub'))
print('ACCESS.INI' in ftp.nlst('/'))
)"),
            "/data/sub\n250 Folder changed to /data/sub.\n1048577\n213 \n550 Target exists.\n"
            "250 Rename successful.\n250 File deleted.\n250 Folder changed to /data.\n"
            "250 Folder removed.\nTrue\n");
  EXPECT_FALSE(fs::exists(flash_ / "data" / "up0") || fs::exists(flash_ / "data" / "sub"));

  // Wrong passwords: 530, and the third closes the connection.
  ftp_peer::Client client(port_);
  EXPECT_EQ(client.Login("root", "panel4"), "530 Login incorrect.");
  EXPECT_EQ(client.Command("USER root"), "331 Password required.");
  EXPECT_EQ(client.Command("PASS "), "530 Login incorrect.");
  EXPECT_EQ(client.Command("USER root"), "331 Password required.");
  EXPECT_EQ(client.Command("PASS Panel43"), "530 Login incorrect.");
  EXPECT_TRUE(client.Closed());
  EXPECT_TRUE(setup_.Running());
  // The password was never printed.
  EXPECT_EQ((setup_.Output() + setup_.Errors()).find("anel4"), std::string::npos);
}

// The password files stay out of the users' reach (anonymous and ftp, the
// user level) after the boot, after root uploads a new ACCESS.INI and after
// another writer replaces it; each new root password holds at once.
TEST_F(FtpEndToEnd, PasswordFilesStayKeptAndANewRootPasswordHoldsAtOnce) {
  Boot();
  // Both users on one connection, one after the other.
  const auto kept = [this](const std::string &stage) {
    const std::string each = "[]\n550 No such file or folder.\n550 No such file or folder.\n"
                             "550 No such file or folder.\n";
    EXPECT_EQ(Python("anonymous", "guest", R"(
for user in ('anonymous', 'ftp'):
    ftp.login(user, 'guest')
    print([name for name in ftp.nlst('/') if name.upper() in ('ACCESS.INI', 'PASSWORD.TXT')])
    attempt(ftp.retrbinary, 'RETR ACCESS.INI', print)
    attempt(ftp.retrbinary, 'RETR password.txt', print)
    attempt(ftp.size, 'ACCESS.INI')
)"),
              each + each)
        << stage;
    EXPECT_EQ(Curl("-u ftp:x " + Url("/ACCESS.INI")).find("Root"), std::string::npos) << stage;
  };
  kept("after the boot");

  std::ofstream(base_ / "new.ini") << "[FtpServer]\r\nRootPassword=Fresh9\r\n";
  EXPECT_EQ(Curl("-u root:Panel42 -T " + (base_ / "new.ini").string() + " " + Url("/ACCESS.INI")),
            "");
  EXPECT_EQ(Read(flash_ / "ACCESS.INI"), Read(base_ / "new.ini"));
  kept("after root's upload");
  EXPECT_EQ(Curl("-u root:Fresh9 " + Url("/PASSWORD.TXT")), Read(flash_ / "PASSWORD.TXT"));
  EXPECT_EQ(Curl("-s -u root:Panel42 " + Url("/PASSWORD.TXT")).find("plc-pw"), std::string::npos);

  // A new file put in its place, as the INI writer and copies do.
  std::ofstream(flash_ / "ACCESS.NEW") << "[FtpServer]\r\nRootPassword=Third3\r\n";
  fs::rename(flash_ / "ACCESS.NEW", flash_ / "ACCESS.INI");
  kept("after a rewrite");
  EXPECT_EQ(Curl("-u root:third3 " + Url("/ACCESS.INI")), Read(flash_ / "ACCESS.INI"));
  EXPECT_TRUE(setup_.Running());
}

// What standard clients do beyond passive transfers: active mode with curl
// and ftplib (and a data port elsewhere refused), a cut download resumed by
// curl, ftplib's abort() in the middle of a download, an mget's patterns.
TEST_F(FtpEndToEnd, ActiveModeResumeAbortAndPatternsAsStandardClientsUseThem) {
  std::ofstream(flash_ / "BIG.BIN", std::ios::binary) << Bytes(8 << 20, 11);
  Boot();
  const std::string project = Read(flash_ / "PROJECT.BIN");
  EXPECT_EQ(Curl("--ftp-port 127.0.0.1 " + Url("/PROJECT.BIN")), project);
  EXPECT_EQ(Curl("--ftp-port 127.0.0.1 -l " + Url("/data/")), "keep.txt\n");
  const std::string upload = Bytes(300001, 12);
  std::ofstream(base_ / "up", std::ios::binary) << upload;
  EXPECT_EQ(Curl("--ftp-port 127.0.0.1 -u root:Panel42 -T " + (base_ / "up").string() + " " +
                 Url("/data/up.bin")),
            "");
  EXPECT_EQ(Read(flash_ / "data" / "up.bin"), upload);
  EXPECT_EQ(Python("root", "Panel42", R"(
ftp.set_pasv(False)
print(ftp.nlst('data'))
data = io.BytesIO(); ftp.retrbinary('RETR PROJECT.BIN', data.write)
print(data.getvalue() == open(sys.argv[1], 'rb').read())
print(ftp.storbinary('STOR data/copy.bin', io.BytesIO(data.getvalue())))
attempt(ftp.sendcmd, 'PORT 127,0,0,9,4,1')
)",
                   (flash_ / "PROJECT.BIN").string()),
            "['keep.txt', 'up.bin']\nTrue\n226 Transfer complete.\n"
            "504 Command not implemented for that parameter.\n");
  EXPECT_EQ(Read(flash_ / "data" / "copy.bin"), project);

  // A download cut after 50000 bytes, resumed.
  std::ofstream(base_ / "part", std::ios::binary) << project.substr(0, 50000);
  EXPECT_EQ(Curl("-C - -o " + (base_ / "part").string() + " " + Url("/PROJECT.BIN")), "");
  EXPECT_TRUE(Read(base_ / "part") == project);

  EXPECT_EQ(Python("anonymous", "guest", R"(
conn = ftp.transfercmd('RETR BIG.BIN')
conn.recv(1024)
print(ftp.abort())
print(ftp.voidresp())
conn.close()
print(ftp.pwd())
for name in ftp.nlst('data/*.bin') + ftp.nlst('*.BIN'):
    data = io.BytesIO(); ftp.retrbinary('RETR ' + name, data.write)
    print(name, len(data.getvalue()))
)"),
            "426 Connection closed; transfer aborted.\n226 ABOR command successful.\n/\n"
            "data/copy.bin 200000\ndata/up.bin 300001\nBIG.BIN 8388608\nPROJECT.BIN 200000\n");
  EXPECT_TRUE(setup_.Running());
}

} // namespace
