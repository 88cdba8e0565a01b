#pragma once
// The file-transfer server on COM1 with fresh drives, in real time; the far
// end of COM1 is where the peers (sz, rz, the test client) plug in.

#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/program_starter.h"
#include "host/kernel/serial_ports.h"
#include "setup/filetransfer/zm_server.h"
#include "tests/host/kernel_files/temp_drives.h"

class FileTransferServer : public TempDrives {
protected:
  static constexpr int kPort = 1;
  static constexpr int kBaud = 460800;

  void SetUp() override {
    TempDrives::SetUp();
    ChooseClock();
    ASSERT_EQ(StartZModem(kPort, kBaud), 0);
  }
  // Real time; a fixture that pumps manual time sets it up here, before the
  // server's thread waits on the clock.
  virtual void ChooseClock() { host::ClockSetManual(false); }
  void TearDown() override {
    EndZModem();
    TempDrives::TearDown();
  }

  // Runs a host program with its standard input and output on the line (by
  // default the far end of the panel's port).
  host::ChildProgram StartOnLine(const std::string &command, const std::string &folder = "",
                                 const std::string &line = "") {
    host::ProgramStart start;
    start.program = "/bin/sh";
    start.arguments = {"-c", "exec " + command + " <\"$0\" >\"$0\"",
                       line.empty() ? host::SerialPeerPath(kPort) : line};
    start.folder = folder;
    start.captureOutput = true;
    return host::ChildProgram::Start(start);
  }

  std::string Pattern(std::size_t size, unsigned seed = 1) const {
    std::string data(size, '\0');
    unsigned x = seed * 2654435761u;
    for (std::size_t i = 0; i < size; ++i) {
      x = x * 1103515245u + 12345u;
      data[i] = static_cast<char>(x >> 16);
    }
    return data;
  }

  void SetTime(const std::string &relative, long seconds) const {
    utimbuf times{seconds, seconds};
    utime(Host(relative).c_str(), &times);
  }
  long Time(const std::string &relative) const {
    struct stat status {};
    stat(Host(relative).c_str(), &status);
    return static_cast<long>(status.st_mtime);
  }
};
