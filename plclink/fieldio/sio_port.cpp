/*
 * Opens, configures and drives a serial port, whose handle, mutex and event are kept in a SioPort
 * passed in by the caller. SioComOpen closes a port that is still open, opens the device and has
 * Configure set up the line and create the mutex. The room, write, read, purge and parity calls
 * take that mutex through PortLock and report zero or false, or do nothing, when it is not held.
 * SioComClose puts the fields back to their closed values, so the port can be opened again.
 */
#include "plclink/fieldio/sio_port.h"

#include <cstdio>

#include "host/kernel/comm.h"
#include "host/kernel/sync.h"
#include "host/kernel/win32_files.h"
#include "plclink/driver/raw_line.h"

namespace {

// Holds a port's mutex for a scope; nothing is held when the port is closed.
class PortLock {
public:
  // mutex_ is declared before held_, so it is already set when held_ is computed from it. A null
  // mutex skips the wait.
  explicit PortLock(const SioPort &port)
      : mutex_(port.mutex),
        held_(mutex_ && WaitForSingleObject(mutex_, INFINITE) == WAIT_OBJECT_0) {}
  ~PortLock() {
    if (held_)
      ReleaseMutex(mutex_);
  }
  PortLock(const PortLock &) = delete;
  PortLock &operator=(const PortLock &) = delete;
  bool held() const { return held_; }

private:
  HANDLE mutex_;
  bool held_;
};

// Codes other than 1 and 2 fall back to no parity.
char ParityLetter(std::uint8_t code) {
  return code == 1 ? 'O' : code == 2 ? 'E' : 'N';
}

// Needs an open handle. Each failing step has its own code, -2 to -6, and leaves cleanup to
// SioComOpen, which closes the port on a nonzero result.
std::int16_t Configure(SioPort &port, std::int16_t number, std::uint32_t baud,
                       std::int16_t dataBits, std::int16_t stopCode, std::uint8_t parityCode,
                       std::uint32_t rtsToggle) {
  // Reads return at once with what has arrived.
  const RawLineSettings settings{
      number,   baud,           ParityLetter(parityCode), dataBits,
      stopCode, rtsToggle != 0, kSioComQueueSize,         COMMTIMEOUTS{MAXDWORD, 0, 0, 0, 0}};
  switch (ConfigureRawLine(port.handle, settings)) {
  case RawLineStep::kQueues:
    return -2;
  case RawLineStep::kMode:
    return -3;
  case RawLineStep::kState:
    return -4;
  case RawLineStep::kTimeouts:
    return -5;
  case RawLineStep::kDone:
    break;
  }
  port.mutex = CreateMutex(nullptr, FALSE, nullptr);
  if (!port.mutex)
    return -6;
  PurgeComm(port.handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  port.event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  return 0;
}

} // namespace

std::int16_t SioComOpen(SioPort &port, std::int16_t number, std::uint32_t baud,
                        std::int16_t dataBits, std::int16_t stopCode, std::uint8_t parityCode,
                        std::uint32_t rtsToggle, std::uint32_t) {
  if (port.handle != INVALID_HANDLE_VALUE && SioComClose(port) != 0)
    return -1;
  char name[16];
  // The longest name, COM-32768, takes 10 of the 16 bytes with its terminator.
  std::snprintf(name, sizeof name, "COM%d", int(number));
  port.handle =
      CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port.handle == INVALID_HANDLE_VALUE)
    return -1;
  const std::int16_t result =
      Configure(port, number, baud, dataBits, stopCode, parityCode, rtsToggle);
  if (result != 0)
    SioComClose(port);
  return result;
}

// Every field is reset even when a close fails, so a second call finds nothing to do and returns
// 0. The first failure decides the result.
std::int16_t SioComClose(SioPort &port) {
  std::int16_t result = 0;
  if (port.handle != INVALID_HANDLE_VALUE && !CloseHandle(port.handle))
    result = -1;
  port.handle = INVALID_HANDLE_VALUE;
  if (port.mutex && !CloseHandle(port.mutex) && result == 0)
    result = -2;
  port.mutex = nullptr;
  if (port.event)
    CloseHandle(port.event);
  port.event = nullptr;
  return result;
}

std::uint32_t SioComRoom(SioPort &port) {
  PortLock lock(port);
  if (!lock.held())
    return 0;
  DWORD errors = 0;
  COMSTAT status{};
  // A queue filled to the limit or beyond returns here, so the unsigned subtraction below cannot
  // wrap.
  if (!ClearCommError(port.handle, &errors, &status) || status.cbOutQue >= kSioComQueueSize)
    return 0;
  return kSioComQueueSize - status.cbOutQue;
}

std::uint32_t SioComWrite(SioPort &port, const std::uint8_t *bytes, std::uint32_t count) {
  PortLock lock(port);
  if (!lock.held() || count == 0)
    return 0;
  // Room is asked for the whole count first; without it nothing is written.
  if (!RawLineHasRoom(port.handle, kSioComQueueSize, count))
    return 0;
  DWORD written = 0;
  if (!WriteFile(port.handle, bytes, count, &written, nullptr))
    return 0;
  return written;
}

std::uint32_t SioComRead(SioPort &port, std::uint8_t *buffer, std::uint32_t count) {
  PortLock lock(port);
  if (!lock.held() || count == 0)
    return 0;
  DWORD errors = 0;
  COMSTAT status{};
  // Clears a pending line error, which could otherwise block further transfers on the handle.
  ClearCommError(port.handle, &errors, &status);
  DWORD read = 0;
  if (!ReadFile(port.handle, buffer, count, &read, nullptr))
    return 0;
  return read;
}

void SioComPurge(SioPort &port, bool receive, bool transmit) {
  PortLock lock(port);
  if (!lock.held())
    return;
  DWORD flags = 0;
  if (receive)
    flags |= PURGE_RXABORT | PURGE_RXCLEAR;
  if (transmit)
    flags |= PURGE_TXABORT | PURGE_TXCLEAR;
  PurgeComm(port.handle, flags);
}

bool SioComSetParity(SioPort &port, std::uint8_t parity) {
  PortLock lock(port);
  // Starts from the current settings, so only parity changes. The code goes to the driver as it
  // is: 3 means mark parity here, while ParityLetter turns 3 into none.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!lock.held() || !GetCommState(port.handle, &dcb))
    return false;
  dcb.fParity = 1;
  dcb.Parity = parity;
  return SetCommState(port.handle, &dcb) != FALSE;
}
