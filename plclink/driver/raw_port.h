#pragma once
// A COM port opened for raw transfer (raw_line.h) with its own serial mutex:
// the driver's COM layer holds one, each channel of the serial I/O block
// another. Every call after the open runs under the port's mutex.

#include <cstdint>
#include <cstdio>

#include "host/kernel/comm.h"
#include "host/kernel/sync.h"
#include "host/kernel/win32_files.h"
#include "plclink/driver/raw_line.h"

struct RawPort {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE mutex = nullptr;
  HANDLE event = nullptr; // made with the port, never waited on
};

// Holds a port's mutex for a scope; nothing is held while the port is closed.
class RawPortLock {
public:
  explicit RawPortLock(const RawPort &port)
      : mutex_(port.mutex),
        held_(mutex_ && WaitForSingleObject(mutex_, INFINITE) == WAIT_OBJECT_0) {}
  ~RawPortLock() {
    if (held_)
      ReleaseMutex(mutex_);
  }
  RawPortLock(const RawPortLock &) = delete;
  RawPortLock &operator=(const RawPortLock &) = delete;
  bool held() const { return held_; }

private:
  HANDLE mutex_;
  bool held_;
};

// Closes the port's handle, mutex and event where open: 0, -1 when the handle,
// -2 when the mutex fails to close.
inline std::int16_t RawPortClose(RawPort &port) {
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

// Opens "COM<settings.port>" exclusively into a closed port, sets its line
// up and purges both directions: 0; -1 open, -2 queues, -3 mode text, -4
// state, -5 time-outs, -6 mutex (the port is closed again on -2 to -6).
inline std::int16_t RawPortOpen(RawPort &port, const RawLineSettings &settings) {
  char name[16];
  std::snprintf(name, sizeof name, "COM%d", settings.port);
  port.handle =
      CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port.handle == INVALID_HANDLE_VALUE)
    return -1;
  std::int16_t result = 0;
  switch (ConfigureRawLine(port.handle, settings)) {
  case RawLineStep::kQueues:
    result = -2;
    break;
  case RawLineStep::kMode:
    result = -3;
    break;
  case RawLineStep::kState:
    result = -4;
    break;
  case RawLineStep::kTimeouts:
    result = -5;
    break;
  case RawLineStep::kDone:
    port.mutex = CreateMutex(nullptr, FALSE, nullptr);
    if (!port.mutex)
      result = -6;
    break;
  }
  if (result != 0) {
    RawPortClose(port);
    return result;
  }
  PurgeComm(port.handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  port.event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  return 0;
}

// Clears the port's errors and reads at most count bytes as its time-outs
// allow; the number read.
inline std::uint32_t RawPortRead(RawPort &port, void *buffer, std::uint32_t count) {
  RawPortLock lock(port);
  if (!lock.held() || count == 0)
    return 0;
  DWORD errors = 0;
  COMSTAT status{};
  ClearCommError(port.handle, &errors, &status);
  DWORD read = 0;
  if (!ReadFile(port.handle, buffer, count, &read, nullptr))
    return 0;
  return read;
}

// Writes all count bytes when the output queue (capacity bytes in all) has
// room for them; the number written (0 when it had not).
inline std::uint32_t RawPortWrite(RawPort &port, const void *bytes, std::uint32_t count,
                                  DWORD capacity) {
  RawPortLock lock(port);
  if (!lock.held() || count == 0 || !RawLineHasRoom(port.handle, capacity, count))
    return 0;
  DWORD written = 0;
  if (!WriteFile(port.handle, bytes, count, &written, nullptr))
    return 0;
  return written;
}

// Aborts and clears the chosen directions.
inline void RawPortPurge(RawPort &port, bool receive, bool transmit) {
  RawPortLock lock(port);
  if (!lock.held())
    return;
  DWORD flags = 0;
  if (receive)
    flags |= PURGE_RXABORT | PURGE_RXCLEAR;
  if (transmit)
    flags |= PURGE_TXABORT | PURGE_TXCLEAR;
  PurgeComm(port.handle, flags);
}

// Enables parity checking with the given parity mode (NOPARITY .. SPACEPARITY).
inline bool RawPortSetParity(RawPort &port, std::uint8_t parity) {
  RawPortLock lock(port);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!lock.held() || !GetCommState(port.handle, &dcb))
    return false;
  dcb.fParity = 1;
  dcb.Parity = parity;
  return SetCommState(port.handle, &dcb) != FALSE;
}
