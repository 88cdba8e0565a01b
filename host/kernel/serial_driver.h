#pragma once
// The kernel serial driver: a port is opened with a record of callbacks that
// run in interrupt context (the interrupt lock held) on the port's own
// thread. Received bytes arrive in chunks of at most 16, at the pace of the
// configured speed; the transmit-empty callback runs each time everything
// handed to EtsSerialTransmit is on the line. After EtsSerialClose no
// callback runs. The line-status and modem-status callbacks are not called:
// the host's lines report no errors and no modem changes.
//
// The line-control word is the 16550's line-control register with the modem
// control lines above it:
//   bits 0-1  data bits - 5            bit 6   break
//   bit 2     two stop bits (1.5 with 5 data bits)
//   bit 3     parity on; bits 4-5 then: 0 odd, 1 even, 2 mark, 3 space
//   bit 8     DTR                      bit 9   RTS
// A port opens at 9600 baud with control word 0x0303 (8N1, DTR and RTS on).
// A port is open once at a time in the process, in this flavour or the Win32
// one.

#include "host/kernel/win_types.h"

struct SerialCallbacks {
  DWORD size;                          // sizeof(SerialCallbacks)
  int (*transmitEmpty)(void *context); // the result is not used
  void (*receive)(void *context, DWORD count, const BYTE *bytes);
  void (*lineStatus)(void *context, BYTE status);
  void (*modemStatus)(void *context, BYTE status);
};
static_assert(sizeof(SerialCallbacks) == 20, "the panel's callback record is 20 bytes");

extern "C" {
// The port number of "COMn" (n), or -1 for a name that is no port.
int EtsSerialGetPortnum(LPCSTR name);
// Opens a port; the callbacks get context. NULL when the port does not exist,
// is open already or the record is malformed (GetLastError tells which).
HANDLE EtsSerialOpen(int portnum, LPVOID context, const SerialCallbacks *callbacks);
// Speed in baud; 0 is refused.
BOOL EtsSerialSetSpeed(HANDLE port, DWORD speed);
DWORD EtsSerialGetSpeed(HANDLE port);
BOOL EtsSerialSetControl(HANDLE port, DWORD control);
DWORD EtsSerialGetControl(HANDLE port);
// Queues bytes for sending; returns how many were taken, -1 for a bad
// handle. A thread waits for room until all are taken; in interrupt context
// (a callback, or interrupts disabled) it takes what fits in the 4096-byte
// queue.
int EtsSerialTransmit(HANDLE port, int count, const BYTE *bytes);
// Closes the port; no callback runs after it returns (it waits for one in
// flight, so a caller must not hold interrupts disabled). From the port's own
// callback it returns at once, and the port is free once that callback ends.
BOOL EtsSerialClose(HANDLE port);
}

namespace host {
// Transmits all bytes and waits until they are on the line: 1, or 0 when the
// time-out passed first or the transmit could not start (tests and peers; the
// kernel has no such call).
int SerialTransmitDrained(HANDLE port, int count, const BYTE *bytes, DWORD timeoutMs);
} // namespace host
