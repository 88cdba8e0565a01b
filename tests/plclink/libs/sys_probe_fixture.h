#pragma once
// The library probe tests/plc_programs/sys_probe.c booted in the real
// plug-in, opened by the HMI runtime library in the test's process: the
// test names an entry and its argument words, the program calls it and the
// result comes back through the runtime, as an HMI would move it. The wall
// clock starts on a Sunday, 2026-03-01 10:00:00 UTC; panel port 5000 maps
// to a free host port.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "host/kernel/serial_ports.h"
#include "tests/plc_programs/sys_probe.h"
#include "tests/plclink/libs/probe_fixture.h"

namespace sys_probe_test {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;

constexpr std::uint32_t kFail = 0xFFFFFFFFu;

// A command's whole output (stdout), run by the shell.
inline std::string Output(const std::string &command, int *status = nullptr) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, n);
  const int code = pclose(pipe);
  if (status)
    *status = code;
  return out;
}

// A peer program started by the shell whose first output line says it is
// ready (and may carry a port); the rest of its output comes with Finish.
// A peer that a failed test leaves waiting ends after a minute.
class Peer {
public:
  explicit Peer(const std::string &command) : pipe_(popen(Bounded(command).c_str(), "r")) {
    char line[128] = {};
    if (pipe_ && std::fgets(line, sizeof line, pipe_))
      first_ = line;
  }
  ~Peer() { Finish(); }
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  const std::string &First() const { return first_; }
  // The rest of the output once the peer ended.
  std::string Finish() {
    std::string out;
    if (!pipe_)
      return out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe_)) > 0;)
      out.append(buffer, n);
    pclose(pipe_);
    pipe_ = nullptr;
    return out;
  }

private:
  static std::string Bounded(const std::string &command) {
    std::string quoted = "timeout 60 sh -c '";
    for (char c : command)
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  FILE *pipe_;
  std::string first_;
};

// python3 on the peer end of COM<port>, raw, saying "ready" first.
inline std::string OnPeer(int port, const std::string &body) {
  return "python3 -c \"import os,tty,select,time\n"
         "f=os.open('" +
         host::SerialPeerPath(port) +
         "',os.O_RDWR|os.O_NOCTTY);tty.setraw(f)\n"
         "print('ready',flush=True)\n" +
         body + "\"";
}

// Reads what arrives within `seconds` of quiet, up to n bytes.
inline std::string PeerReads(int port, int n, double seconds) {
  return OnPeer(port, "d=b''\nwhile len(d)<" + std::to_string(n) + " and select.select([f],[],[]," +
                          std::to_string(seconds) + ")[0]: d+=os.read(f,64)\n" +
                          "print(d.decode(),end='')");
}

class SysProbe : public probe_test::ProbeRuntime {
protected:
  void SetUp() override {
    ProbeRuntime::SetUp();
    host::ClockSetManual(ManualClock());
    // A Sunday; panel port 5000 on a free host port.
    std::ofstream(folder_ + "/machine.ini")
        << "[Drives]\nC=.\n[PortMap]\n1200=0\n5000=0\n[Clock]\nWallStart=2026-03-01 10:00:00\n";
    ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
    PutBootProject("plc_sys_probe");
    ASSERT_NO_FATAL_FAILURE(Open());
    m_ = ReadWords(kSysProbeMAddress, 1).at(0);
    ASSERT_NE(m_, 0u);
  }

  // Serial lines move their bytes in clock time: their tests run in real
  // time.
  virtual bool ManualClock() const { return true; }

  // Calls an entry of the probe's list (or one of its own calls) with up to
  // six argument words and gives its result word.
  std::uint32_t Call(std::uint32_t what, Words args = {}) {
    args.resize(6);
    EXPECT_TRUE(WriteWords(kSysProbeCall, {what}));
    EXPECT_TRUE(WriteWords(kSysProbeArgs, args));
    EXPECT_TRUE(Serve());
    return ReadWords(kSysProbeResult, 1).at(0);
  }
  // A BOOL result: only its low byte counts.
  bool CallBool(std::uint32_t what, Words args = {}) { return (Call(what, args) & 0xFF) != 0; }

  // The absolute address of a byte of M.
  std::uint32_t M(std::uint32_t offset) const { return m_ + offset; }

  // Bytes of M at a 4-byte aligned offset (written in whole words).
  void Put(std::uint32_t offset, const Bytes &bytes) {
    Words words((bytes.size() + 3) / 4, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    ASSERT_TRUE(WriteWords(offset, words));
  }
  Bytes Get(std::uint32_t offset, std::size_t count) {
    const Words words = ReadWords(offset, (count + 3) / 4);
    Bytes bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    bytes.resize(count);
    return bytes;
  }
  // A SOCKADDRESS of M: family 2, port and address in network order.
  void PutAddress(std::uint32_t offset, std::uint16_t port, std::uint32_t address = 0x0100007F) {
    Bytes record(16, 0);
    record[0] = 2;
    record[2] = std::uint8_t(port >> 8);
    record[3] = std::uint8_t(port);
    std::memcpy(&record[4], &address, 4);
    Put(offset, record);
  }
  std::uint16_t PortOf(std::uint32_t offset) {
    const Bytes record = Get(offset, 4);
    return std::uint16_t(record[2] << 8 | record[3]);
  }

  std::uint32_t m_ = 0;
};

} // namespace sys_probe_test
