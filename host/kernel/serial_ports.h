#pragma once
// The registry of serial ports. COMn stands for a pseudo-terminal that the
// host makes (its other end, the "peer", is where a test or a person plugs in
// socat, sz/rz or a device emulator) or for a device path, as the machine
// description's [Serial] section says (host/README.md). COM1 to COM4 exist
// as pseudo-terminals unless the description says otherwise.
//
// A port is open at most once in the process, whichever flavour opens it
// (kernel serial driver or Win32 communication calls): ClaimSerialPort hands
// out the one lease.

#include <cstdint>
#include <memory>
#include <string>

#include "host/kernel/win_types.h"

namespace host {

// The port number of a device name: "COM3", "com3:" and "\\.\COM3" give 3;
// anything else -1.
int ComPortNumber(const char *name);

// The path a peer opens to talk to the port: the pseudo-terminal's other end
// ("" for a device port or no such port). Makes the registry on first use.
std::string SerialPeerPath(int port);

// Bytes moved between a port's host end and its peer since the process
// started: taken from the peer (read, or dropped by a flush) and written to
// it. A peer that lives in the process compares them with its own counts to
// know that nothing is under way between the two (tests on manual time).
struct SerialTraffic {
  std::uint64_t fromPeer = 0;
  std::uint64_t toPeer = 0;
};
SerialTraffic SerialPortTraffic(int port);

struct LineSettings {
  DWORD baud = 9600;
  BYTE dataBits = 8; // 5..8
  BYTE parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
  BYTE stopBits = 0; // 0 one, 1 one and a half, 2 two
  bool dtr = true;
  bool rts = true;
  bool breakOn = false;

  // Time of one character on the line: start bit, data, parity, stop bits.
  std::uint64_t CharacterNs() const;
};

// The right to use one port until destroyed.
class SerialLease {
public:
  SerialLease(int port, int fd, bool ownsFd, bool isTerminalDevice)
      : port_(port), fd_(fd), ownsFd_(ownsFd), isDevice_(isTerminalDevice) {}
  ~SerialLease();
  SerialLease(const SerialLease &) = delete;
  SerialLease &operator=(const SerialLease &) = delete;

  int Port() const { return port_; }
  // Non-blocking descriptor of the line (the pseudo-terminal's host end, or
  // the device).
  int Fd() const { return fd_; }
  // True for a real terminal device, where line settings reach the hardware;
  // a pseudo-terminal only records them.
  bool IsDevice() const { return isDevice_; }

  // The port's line settings as its last user left them (9600 8N1 with DTR
  // and RTS on at first), and their update.
  LineSettings Saved() const;
  void Save(const LineSettings &settings);

  // The port's traffic: bytes read from the line, bytes written to it, and a
  // flush of what was received but not read.
  void CountFromPeer(std::size_t count);
  void CountToPeer(std::size_t count);
  void FlushReceived();

private:
  int port_, fd_;
  bool ownsFd_, isDevice_;
};

// Claims a port for exclusive use. Null with error set to
// ERROR_FILE_NOT_FOUND (no such port, or its device cannot be opened) or
// ERROR_ACCESS_DENIED (already open here or busy on the host).
std::unique_ptr<SerialLease> ClaimSerialPort(int port, DWORD &error);

} // namespace host
