#include "plclink/driver/driver_com.h"

#include <cstdio>

#include "host/kernel/comm.h"
#include "host/kernel/sync.h"
#include "host/kernel/win32_files.h"
#include "plclink/driver/raw_line.h"

namespace {

HANDLE ComPort = INVALID_HANDLE_VALUE;
HANDLE ComMutex;
HANDLE ComEvent;

// Holds the serial mutex for a scope; nothing is held when no port is open.
class ComLock {
public:
  ComLock() : held_(ComMutex && WaitForSingleObject(ComMutex, INFINITE) == WAIT_OBJECT_0) {}
  ~ComLock() {
    if (held_)
      ReleaseMutex(ComMutex);
  }
  ComLock(const ComLock &) = delete;
  ComLock &operator=(const ComLock &) = delete;
  bool held() const { return held_; }

private:
  bool held_;
};

std::int16_t Configure(std::int16_t port, std::uint32_t baud, std::int16_t dataBits,
                       std::int16_t stopCode, char parity, std::int32_t rtsToggle,
                       std::uint32_t readTimeout) {
  const RawLineSettings settings{port,
                                 baud,
                                 parity,
                                 dataBits,
                                 stopCode,
                                 rtsToggle != 0,
                                 kDrvComQueueSize,
                                 COMMTIMEOUTS{MAXDWORD, MAXDWORD, readTimeout, 0, 0}};
  switch (ConfigureRawLine(ComPort, settings)) {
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
  ComMutex = CreateMutex(nullptr, FALSE, nullptr);
  if (!ComMutex)
    return -6;
  PurgeComm(ComPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  ComEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  return 0;
}

} // namespace

std::int16_t DrvComOpen(std::int16_t port, std::uint32_t baud, std::int16_t dataBits,
                        std::int16_t stopCode, char parity, std::int32_t rtsToggle,
                        std::uint32_t readTimeout) {
  if (ComPort != INVALID_HANDLE_VALUE)
    return -1;
  char name[16];
  std::snprintf(name, sizeof name, "COM%d", int(port));
  ComPort = CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (ComPort == INVALID_HANDLE_VALUE)
    return -1;
  const std::int16_t result =
      Configure(port, baud, dataBits, stopCode, parity, rtsToggle, readTimeout);
  if (result != 0)
    DrvComClose();
  return result;
}

std::int16_t DrvComClose() {
  std::int16_t result = 0;
  if (ComPort != INVALID_HANDLE_VALUE && !CloseHandle(ComPort))
    result = -1;
  ComPort = INVALID_HANDLE_VALUE;
  if (ComMutex && !CloseHandle(ComMutex) && result == 0)
    result = -2;
  ComMutex = nullptr;
  if (ComEvent)
    CloseHandle(ComEvent);
  ComEvent = nullptr;
  return result;
}

bool DrvComReadByte(std::uint8_t *byte, std::uint32_t *count) {
  ComLock lock;
  DWORD read = 0;
  bool ok = false;
  if (lock.held() && byte) {
    DWORD errors = 0;
    COMSTAT status;
    ClearCommError(ComPort, &errors, &status);
    ok = ReadFile(ComPort, byte, 1, &read, nullptr) && read == 1;
  }
  if (count)
    *count = read;
  return ok;
}

std::int16_t DrvComWrite(const std::uint8_t *data, std::uint32_t length) {
  ComLock lock;
  if (!lock.held() || !data)
    return 0;
  if (!RawLineHasRoom(ComPort, kDrvComQueueSize, length))
    return 0;
  DWORD written = 0;
  if (!WriteFile(ComPort, data, length, &written, nullptr))
    return 0;
  return std::int16_t(written);
}

void DrvComPurge(bool receive, bool transmit) {
  ComLock lock;
  if (!lock.held())
    return;
  DWORD flags = 0;
  if (receive)
    flags |= PURGE_RXABORT | PURGE_RXCLEAR;
  if (transmit)
    flags |= PURGE_TXABORT | PURGE_TXCLEAR;
  PurgeComm(ComPort, flags);
}

bool DrvComSetParity(std::uint8_t parity) {
  ComLock lock;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!lock.held() || !GetCommState(ComPort, &dcb))
    return false;
  dcb.fParity = 1;
  dcb.Parity = parity;
  return SetCommState(ComPort, &dcb) != FALSE;
}
