// sz talks to the server through a relay that damages the line: one flipped
// byte is recovered, and a transfer cut in the middle is not taken as a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/setup/filetransfer/server_fixture.h"

namespace {

// A pseudo-terminal for sz and the relay between it and the panel's line.
class Relay {
public:
  // Flips the byte at flipAt of sz's output; forwards nothing of sz's
  // output from cutAt on.
  Relay(int port, std::size_t flipAt, std::size_t cutAt) : flipAt_(flipAt), cutAt_(cutAt) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // On failure no thread is started and the path stays empty; the destructor copes with both.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      return;
    slavePath_ = ptsname(master_);
    // The relay keeps the slave end open itself, so that reads from the master do not fail with a
    // hang-up before sz opens it or after it exits.
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(slave_, &raw);
    // Without raw mode the terminal would echo, translate or act on bytes of the binary stream.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    line_ = open(host::SerialPeerPath(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    // Started last, since Run uses the descriptors without a lock.
    thread_ = std::thread([this] { Run(); });
  }
  ~Relay() {
    // The thread must have ended before the descriptors it reads and writes are closed.
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    for (int fd : {master_, slave_, line_})
      if (fd >= 0)
        close(fd);
  }
  const std::string &SlavePath() const { return slavePath_; }
  std::size_t Forwarded() const { return fromSz_; }

private:
  void Run() {
    while (!stop_) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {line_, POLLIN, 0}};
      // The 20 ms limit lets the loop notice stop_ on a silent line. The result is not needed:
      // both descriptors are non-blocking, and a read without data gives -1, which the code below
      // passes over.
      poll(fds, 2, 20);
      std::uint8_t buffer[512];
      ssize_t n = read(master_, buffer, sizeof buffer);
      for (ssize_t i = 0; i < n; ++i, ++fromSz_) {
        if (fromSz_ == flipAt_)
          buffer[i] ^= 0x04;
        // Bytes from cutAt_ on are still read and counted, so sz goes on sending into the void and
        // Forwarded() grows past the cut.
        if (fromSz_ < cutAt_)
          WriteAll(line_, buffer + i, 1);
      }
      n = read(line_, buffer, sizeof buffer);
      if (n > 0)
        WriteAll(master_, buffer, static_cast<std::size_t>(n));
    }
  }
  void WriteAll(int fd, const std::uint8_t *bytes, std::size_t count) {
    // A write may take only part of the bytes, or none when the line is full; the rest follows
    // after a wait of at most 10 ms, and stop_ ends the attempt.
    while (count > 0 && !stop_) {
      const ssize_t n = write(fd, bytes, count);
      if (n > 0) {
        bytes += n;
        count -= static_cast<std::size_t>(n);
      } else {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 10);
      }
    }
  }

  int master_ = -1, slave_ = -1, line_ = -1;
  std::string slavePath_;
  std::size_t flipAt_, cutAt_;
  std::atomic<std::size_t> fromSz_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ZmDamagedLine : public FileTransferServer {
protected:
  host::ChildProgram StartSz(const Relay &relay, const std::string &file) {
    host::ProgramStart start;
    start.program = "/bin/sh";
    // The shell gets the line's path as $0, and exec puts sz in the shell's place, so Kill and the
    // exit code concern sz itself.
    start.arguments = {"-c", "exec sz -q " + file + " <\"$0\" >\"$0\"", relay.SlavePath()};
    start.folder = Host("src").string();
    start.captureOutput = true;
    return host::ChildProgram::Start(start);
  }
};

TEST_F(ZmDamagedLine, OneFlippedByteIsRecovered) {
  Put("src/f.bin", Pattern(40000, 4));
  Relay relay(kPort, 20000, SIZE_MAX);
  host::ChildProgram sz = StartSz(relay, "f.bin");
  ASSERT_TRUE(sz.Wait(120000));
  EXPECT_TRUE(sz.Exited() && sz.ExitCode() == 0) << sz.Errors();
  EXPECT_EQ(Get("flash/f.bin"), Pattern(40000, 4));
}

TEST_F(ZmDamagedLine, ACutTransferLeavesTheOldFile) {
  Put("src/f.bin", Pattern(40000, 4));
  Put("flash/f.bin", "the old file");
  Relay relay(kPort, SIZE_MAX, 20000);
  host::ChildProgram sz = StartSz(relay, "f.bin");
  // With the cut at 20000, a count of 30000 means that sz is well past it; the wait ends after
  // about a minute in any case.
  for (int i = 0; i < 60000 && relay.Forwarded() < 30000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sz.Kill();
  // The panel gives up after its header waits and drops what it received.
  auto temporaries = [&] {
    int count = 0;
    for (const auto &e : std::filesystem::directory_iterator(Host("flash")))
      count += e.path().filename().string().rfind("~ZM", 0) == 0;
    return count;
  };
  // Up to 600 waits of 100 ms, a minute of real time, for the server to give up by itself.
  for (int i = 0; i < 600 && temporaries() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(temporaries(), 0);
  EXPECT_EQ(Get("flash/f.bin"), "the old file");
}

} // namespace
