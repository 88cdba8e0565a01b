// The [Serial] section: pseudo-terminals with published peer paths, device
// paths (here a terminal made by socat) and ports taken away.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "host/kernel/machine.h"
#include "host/kernel/serial_driver.h"
#include "host/kernel/serial_ports.h"
#include "serial_peer.h"

extern char **environ;

namespace {

std::string ReadLink(const std::string &path) {
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n < 0 ? "" : std::string(target, static_cast<std::size_t>(n));
}

bool WaitFor(const std::string &path) {
  for (int i = 0; i < 1000; ++i) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The description, its folder and the socat cable it names, made at the
// first case and kept until the process ends: the registry reads [Serial]
// once per process.
class DescribedPorts {
public:
  DescribedPorts() {
    char pattern[] = "/tmp/serial_config.XXXXXX";
    if (!mkdtemp(pattern))
      return;
    folder_ = pattern;
    // A cable between two terminals: the panel opens one end as a device.
    std::string a = "PTY,raw,echo=0,link=" + folder_ + "/panel-end";
    std::string b = "PTY,raw,echo=0,link=" + folder_ + "/far-end";
    const char *argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
    if (posix_spawnp(&socat_, "socat", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
      socat_ = -1;
      return;
    }
    if (!WaitFor(folder_ + "/panel-end") || !WaitFor(folder_ + "/far-end"))
      return;
    std::ofstream(folder_ + "/machine.ini") << "[Serial]\n"
                                               "COM2=pty:links/second\n"
                                               "COM3=none\n"
                                               "COM5=panel-end\n";
    mkdir((folder_ + "/links").c_str(), 0755);
    ready_ = host::MachineLoad(folder_ + "/machine.ini");
  }
  ~DescribedPorts() {
    if (socat_ > 0) {
      kill(socat_, SIGTERM);
      waitpid(socat_, nullptr, 0);
    }
    if (!folder_.empty())
      std::system(("rm -rf " + folder_).c_str());
  }
  DescribedPorts(const DescribedPorts &) = delete;
  DescribedPorts &operator=(const DescribedPorts &) = delete;

  bool Ready() const { return ready_; }
  const std::string &Folder() const { return folder_; }

private:
  std::string folder_;
  pid_t socat_ = -1;
  bool ready_ = false;
};

class SerialConfig : public ::testing::Test {
protected:
  void SetUp() override {
    static DescribedPorts ports;
    ASSERT_TRUE(ports.Ready());
    folder_ = ports.Folder();
  }
  std::string folder_;
};

TEST_F(SerialConfig, PortsComeFromTheDescription) {
  std::string com1 = host::SerialPeerPath(1);
  ASSERT_FALSE(com1.empty());
  EXPECT_EQ(ReadLink(folder_ + "/COM1"), com1); // published next to the description
  EXPECT_EQ(ReadLink(folder_ + "/links/second"), host::SerialPeerPath(2));
  EXPECT_EQ(host::SerialPeerPath(5), ""); // a device has no peer of ours

  SerialCallbacks none{sizeof(SerialCallbacks), nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(EtsSerialOpen(3, nullptr, &none), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE com4 = EtsSerialOpen(4, nullptr, &none);
  EXPECT_NE(com4, nullptr); // the standard ports stay
  EtsSerialClose(com4);
}

TEST_F(SerialConfig, DevicePortCarriesBytesBothWays) {
  struct Got {
    std::mutex lock;
    std::string text;
  } got;
  SerialCallbacks callbacks{sizeof(SerialCallbacks), nullptr,
                            [](void *context, DWORD count, const BYTE *bytes) {
                              auto *g = static_cast<Got *>(context);
                              std::lock_guard<std::mutex> l(g->lock);
                              g->text.append(reinterpret_cast<const char *>(bytes), count);
                            },
                            nullptr, nullptr};
  HANDLE port = EtsSerialOpen(5, &got, &callbacks);
  ASSERT_NE(port, nullptr) << GetLastError();
  ASSERT_TRUE(EtsSerialSetSpeed(port, 115200));
  ASSERT_TRUE(EtsSerialSetControl(port, 0x0307)); // two stop bits
  // The settings reach the terminal (the port holds it exclusively; only a
  // privileged test can look; a pseudo-terminal keeps 8 bits without parity).
  int look = open((folder_ + "/panel-end").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (look >= 0) {
    termios t;
    ASSERT_EQ(tcgetattr(look, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    close(look);
  }
  ASSERT_TRUE(EtsSerialSetControl(port, 0x0303));

  int far = open((folder_ + "/far-end").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(far, 0);
  ASSERT_EQ(write(far, "ping", 4), 4);
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard<std::mutex> l(got.lock);
      if (got.text.size() >= 4)
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::lock_guard<std::mutex> l(got.lock);
    EXPECT_EQ(got.text, "ping");
  }
  ASSERT_EQ(host::SerialTransmitDrained(port, 4, reinterpret_cast<const BYTE *>("pong"), 10000), 1);
  char answer[4] = {};
  std::size_t have = 0;
  for (int i = 0; i < 1000 && have < 4; ++i) {
    pollfd p{far, POLLIN, 0};
    if (poll(&p, 1, 10) == 1) {
      ssize_t n = read(far, answer + have, 4 - have);
      ASSERT_GT(n, 0);
      have += static_cast<std::size_t>(n);
    }
  }
  EXPECT_EQ(std::string(answer, 4), "pong");
  close(far);
  EtsSerialClose(port);
}

} // namespace
