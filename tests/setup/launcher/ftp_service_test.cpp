// The FTP service control: whether the server starts, its log file, the
// login levels and the root password's file, a failed start.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/hw/pci.h"
#include "host/kernel/dos_crt.h"
#include "host/kernel/win32_files.h"
#include "host/net/port_map.h"
#include "host/net/tcp_stack.h"
#include "setup/launcher/eth_config.h"
#include "setup/launcher/ftp_service.h"
#include "setup/launcher/ini_writer.h"
#include "tests/host/kernel_files/temp_drives.h"
#include "tests/host/net/ftp_peer.h"

namespace {

// The stack has its PPP device (host address 127.0.0.2), which is all the
// server needs to listen.
class FtpService : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    port_ = ftp_peer::FreePort();
    std::ofstream(Host("machine.ini")) << "[Drives]\nC=flash\n[PortMap]\n21=" << port_ << "\n";
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    host::PciReload();
    host::net::StackReset();
  }
  void TearDown() override {
    EndFtpServer();
    TempDrives::TearDown();
  }
  bool Listening() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(0x7F000002);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }
  // An RTL8139 with an address, started as the boot starts it (the host
  // address 127.0.0.1).
  void StartEthernet() {
    std::ofstream(Host("machine.ini")) << "[Drives]\nC=flash\n[PCI]\n00:06.0 = 10ec:8139 "
                                          "class=020000 irq=9\n[PortMap]\n21="
                                       << port_ << "\n";
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    host::PciReload();
    host::net::StackReset();
    Put("flash/HMI.INI", "[Network]\nIPAddress=10.0.0.5\nSubNet=255.255.255.0\n");
    _tagETHConfig config{};
    ASSERT_EQ(ETHSetupAdapters(), 1);
    ETHLoadConfig(config);
    ASSERT_EQ(ETHConfigConnection(config), 1);
    ASSERT_EQ(ETHStartConnection(), 1);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(Host("flash")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  unsigned port_ = 0;
};

TEST_F(FtpService, MissingOrInactiveSettingsStartNothing) {
  EXPECT_FALSE(RunFtpServer(true));
  Put("flash/SERVICE.INI", "[FtpServer]\nActive=0\n");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RunFtpServer(true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "silently";
  EXPECT_FALSE(FtpRunning());
  EXPECT_FALSE(Listening());
  EXPECT_EQ(Files(), std::vector<std::string>{"SERVICE.INI"}) << "no log file";
  EXPECT_EQ(host::net::PublishedPort(true, 21), 0);
}

// The first number no file has; existing files and folders of that name
// are left alone; the file is hidden, empty and goes at the stop.
TEST_F(FtpService, LogFileTakesTheFirstFreeNameAndGoesAtTheStop) {
  Put("flash/SERVICE.INI", "[FtpServer]\nActive=1\n");
  Put("flash/ftplog.1", "one");
  std::filesystem::create_directory(Host("flash/FTPLOG.2"));
  ASSERT_TRUE(RunFtpServer(true));
  EXPECT_TRUE(FtpRunning());
  EXPECT_TRUE(RunFtpServer(true)) << "already running";
  EXPECT_TRUE(Listening());
  EXPECT_EQ(Files(), (std::vector<std::string>{"FTPLOG.2", "SERVICE.INI", "ftplog.1", "ftplog.3"}));
  EXPECT_EQ(GetFileAttributesA("C:\\ftplog.3") & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(Get("flash/ftplog.3"), "");
  EndFtpServer();
  EXPECT_FALSE(FtpRunning());
  EXPECT_FALSE(Listening());
  EXPECT_EQ(Files(), (std::vector<std::string>{"FTPLOG.2", "SERVICE.INI", "ftplog.1"}));
  EXPECT_EQ(Get("flash/ftplog.1"), "one");

  // Without logging no file is made; with all 999 names taken the server
  // runs without one.
  ASSERT_TRUE(RunFtpServer(false));
  EXPECT_EQ(Files().size(), 3u);
  EndFtpServer();
  for (int n = 3; n <= 999; ++n)
    Put("flash/ftplog." + std::to_string(n), "");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(RunFtpServer(true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't find an unused log file name\n");
  EndFtpServer();
  EXPECT_EQ(Files().size(), 1000u);
}

TEST_F(FtpService, LoginLevelsAndTheRootPassword) {
  Put("flash/SERVICE.INI", "[FtpServer]\nActive=1\n");
  struct Case {
    const char *access; // ACCESS.INI, nullptr: none
    const char *user, *password;
    int level;
  } cases[] = {
      {nullptr, "anonymous", "me@home", 2},
      {nullptr, "ANONYMOUS", "", 2},
      {nullptr, "Ftp", "anything", 2},
      {nullptr, "root", "", 0},
      {"[FtpServer]\r\nRootPassword=\r\n", "root", "", 0},
      {"[FtpServer]\r\nRootPassword=Panel42\r\n", "Root", "pANEL42", 3},
      {"[ftpserver]\r\nrootpassword=Panel42\r\n", "ROOT", "Panel42", 3},
      {"[FtpServer]\r\nRootPassword=Panel42\r\n", "root", "Panel4", 0},
      {"[FtpServer]\r\nRootPassword=Panel42\r\n", "admin", "Panel42", 0},
      {"[FtpServer]\r\nRootPassword=Panel42\r\n", "root ", "Panel42", 0},
  };
  for (const Case &c : cases) {
    std::filesystem::remove(Host("flash/ACCESS.INI"));
    if (c.access)
      Put("flash/ACCESS.INI", c.access);
    ASSERT_TRUE(RunFtpServer(false));
    EXPECT_EQ(FtpLoginCallback(c.user, c.password, 0, 0), c.level)
        << c.user << " / " << c.password << " / " << (c.access ? c.access : "none");
    if (c.access) {
      EXPECT_EQ(GetFileAttributesA(".\\ACCESS.INI") &
                    (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    }
    EndFtpServer();
  }
}

// A start that fails (the port is taken) prints its message and leaves no
// log file; the next start works.
TEST_F(FtpService, FailedStartLeavesNothingBehind) {
  Put("flash/SERVICE.INI", "[FtpServer]\nActive=1\n");
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(0x7F000002);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RunFtpServer(true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't initialize FTPSERVE.LIB\n");
  EXPECT_FALSE(FtpRunning());
  EXPECT_EQ(Files(), std::vector<std::string>{"SERVICE.INI"});
  ::close(taken);
  EXPECT_TRUE(RunFtpServer(true));
  EXPECT_TRUE(Listening());
}

// On an RTL8139 with an address: the Ethernet device taken down refuses
// sessions and serves again once it is up; the stop ends a running transfer
// and an idle session at once, the port refuses, and a new start gets it
// back.
TEST_F(FtpService, FollowsTheEthernetDeviceAndStopsWithSessionsOpen) {
  StartEthernet();
  Put("flash/SERVICE.INI", "[FtpServer]\nActive=1\n");
  Put("flash/big.bin", std::string(8 << 20, 'b'));
  ASSERT_TRUE(RunFtpServer(true));
  const auto port = static_cast<std::uint16_t>(port_);

  ASSERT_EQ(ETHStopConnection(), 1);
  {
    ftp_peer::Client client(port);
    EXPECT_EQ(client.Reply(), "421 Service not available.");
  }
  ASSERT_EQ(ETHStartConnection(), 1);
  ftp_peer::Client idle(port), busy(port);
  ASSERT_EQ(idle.Login("anonymous", "x"), "230 User logged in.");
  ASSERT_EQ(busy.Login("ftp", "x"), "230 User logged in.");
  const int data = busy.Passive();
  EXPECT_EQ(busy.Command("RETR big.bin").substr(0, 11), "150 Opening");
  const auto before = std::chrono::steady_clock::now();
  EndFtpServer();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  ::close(data);
  EXPECT_TRUE(idle.Closed());
  EXPECT_EQ(ftp_peer::Connect(port), -1);
  EXPECT_EQ(_access("C:\\ftplog.1", 0), -1) << "the log file went with the stop";
  ASSERT_TRUE(RunFtpServer(false));
  ftp_peer::Client again(port);
  EXPECT_EQ(again.Reply(), "220 Sample FTP Server ready.");
}

// A root password changed by the system's INI writer while the service runs
// holds for the next login, also when the current folder has moved since
// the start (the shell's CD); the rewritten ACCESS.INI and the soft PLC's
// PASSWORD.TXT stay out of the read-only users' reach.
TEST_F(FtpService, AChangedRootPasswordHoldsAtOnceAndTheSecretsStayKept) {
  Put("flash/SERVICE.INI", "[FtpServer]\nActive=1\n");
  Put("flash/ACCESS.INI", "[FtpServer]\r\nRootPassword=Panel42\r\n");
  Put("flash/PASSWORD.TXT", std::string("\x02\0\0\0pw", 6));
  Put("flash/sub/keep.txt", "keep");
  StartEthernet();
  ASSERT_TRUE(RunFtpServer(false));
  ASSERT_EQ(write_private_profile_string("FtpServer", "RootPassword", "Changed7", ".\\ACCESS.INI"),
            1);
  ASSERT_EQ(_chdir("C:\\sub"), 0);
  const std::string url = "ftp://127.0.0.1:" + std::to_string(port_) + "/";
  const auto curl = [](const std::string &arguments) {
    return ftp_peer::Run("curl -s --max-time 60 " + arguments + " 2>&1");
  };
  EXPECT_EQ(curl("-l -u root:changed7 " + url),
            "ACCESS.INI\nHMI.INI\nPASSWORD.TXT\nSERVICE.INI\nsub\n");
  EXPECT_EQ(curl("-u root:Panel42 " + url + "SERVICE.INI"), "") << "the old password is refused";
  for (const char *user : {"anonymous:x", "ftp:x"}) {
    EXPECT_EQ(curl("-l -u " + std::string(user) + " " + url), "HMI.INI\nSERVICE.INI\nsub\n");
    EXPECT_EQ(curl("-u " + std::string(user) + " " + url + "ACCESS.INI"), "");
    EXPECT_EQ(curl("-u " + std::string(user) + " " + url + "PASSWORD.TXT"), "");
  }
  ASSERT_EQ(_chdir("C:\\"), 0);
}

} // namespace
