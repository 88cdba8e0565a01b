#include "plclink/driver/driver_com.h"

#include <cctype>
#include <cstdio>

#include "host/kernel/comm.h"
#include "host/kernel/sync.h"
#include "host/kernel/win32_files.h"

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

const char *StopText(std::int16_t stopCode) {
  return stopCode == 0 ? "1" : stopCode == 1 ? "1.5" : "2";
}

// Raw transfer without flow control or character replacement; DTR on, RTS
// on or toggling, abort on error.
void SetRawMode(DCB &dcb, std::int32_t rtsToggle) {
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = rtsToggle ? RTS_CONTROL_TOGGLE : RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = 1;
  dcb.XonLim = 0;
  dcb.XoffLim = 0;
  dcb.XonChar = 0;
  dcb.XoffChar = 0;
  dcb.ErrorChar = 0;
  dcb.EofChar = 0;
  dcb.EvtChar = 0;
}

std::int16_t Configure(std::int16_t port, std::uint32_t baud, std::int16_t dataBits,
                       std::int16_t stopCode, char parity, std::int32_t rtsToggle,
                       std::uint32_t readTimeout) {
  if (!SetupComm(ComPort, kDrvComQueueSize, kDrvComQueueSize))
    return -2;
  char mode[96];
  std::snprintf(mode, sizeof mode, "COM%d: baud=%lu parity=%c data=%d stop=%s", int(port),
                static_cast<unsigned long>(baud), std::toupper(static_cast<unsigned char>(parity)),
                int(dataBits), StopText(stopCode));
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(ComPort, &dcb))
    return -4;
  if (!BuildCommDCB(mode, &dcb))
    return -3;
  SetRawMode(dcb, rtsToggle);
  if (!SetCommState(ComPort, &dcb))
    return -4;
  COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, readTimeout, 0, 0};
  if (!SetCommTimeouts(ComPort, &timeouts))
    return -5;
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
  DWORD errors = 0;
  COMSTAT status{};
  ClearCommError(ComPort, &errors, &status);
  if (status.cbOutQue > kDrvComQueueSize || kDrvComQueueSize - status.cbOutQue < length)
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
