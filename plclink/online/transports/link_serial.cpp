// Link A on a serial port: reads return at once with what has arrived.
#include <cstdio>

#include "host/kernel/comm.h"
#include "host/kernel/handles.h"
#include "host/kernel/win32_files.h"
#include "plclink/driver/raw_line.h"
#include "plclink/online/transports/link_transport.h"

namespace {

HANDLE SerialPort = INVALID_HANDLE_VALUE;

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

bool SerialSetUp(HANDLE port, std::uint32_t speed) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // The current settings are read first, so the DCB fields not set below keep the values the port
  // already had.
  if (!GetCommState(port, &dcb))
    return false;
  dcb.BaudRate = speed;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  SetRawMode(dcb, false);
  if (!SetCommState(port, &dcb))
    return false;
  // A read returns at once with the bytes already received.
  COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
  if (!SetCommTimeouts(port, &timeouts))
    return false;
  PurgeComm(port, kPurgeAll);
  return true;
}

} // namespace

void LinkSerialOpen(std::uint8_t comPort, std::uint32_t speed) {
  // An open port is kept as it is, with its old number and speed; it takes LinkSerialClose before
  // another can be opened.
  if (SerialPort != INVALID_HANDLE_VALUE)
    return;
  char name[16];
  std::snprintf(name, sizeof name, "COM%d:", comPort);
  // Opened without the overlapped flag, so the reads and writes may pass a null OVERLAPPED. Share
  // mode 0 keeps other programs off the port.
  HANDLE port =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE)
    return;
  // SerialPort is set after the whole setup has succeeded, so reads and writes do not meet a
  // half-configured port; on failure the handle is closed here.
  if (!SerialSetUp(port, speed)) {
    CloseHandle(port);
    return;
  }
  SerialPort = port;
}

void LinkSerialClose() {
  if (SerialPort == INVALID_HANDLE_VALUE)
    return;
  CloseHandle(SerialPort);
  SerialPort = INVALID_HANDLE_VALUE;
}

std::uint32_t LinkSerialRead(std::uint8_t *buffer, std::uint32_t room) {
  if (SerialPort == INVALID_HANDLE_VALUE)
    return 0;
  DWORD read = 0;
  // A failed read looks to the caller like a line on which nothing has arrived.
  if (!ReadFile(SerialPort, buffer, room, &read, nullptr))
    return 0;
  return read;
}

void LinkSerialWrite(const std::uint8_t *bytes, std::uint32_t count) {
  if (SerialPort == INVALID_HANDLE_VALUE)
    return;
  // Whatever arrived before this answer belongs to an exchange that is over.
  PurgeComm(SerialPort, kPurgeAll);
  DWORD written = 0;
  WriteFile(SerialPort, bytes, count, &written, nullptr);
}
