#pragma once
// The line settings both the driver's COM layer and the programming link use:
// raw transfer without flow control or character replacement; DTR on, RTS on
// or toggling, abort on error. The driver's COM layer and the serial library
// of PLC programs also share the whole set-up of a port (ConfigureRawLine).

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "host/kernel/comm.h"

inline void SetRawMode(DCB &dcb, bool rtsToggle) {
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

// A port's speed and framing as the mode text names them, its queues and
// its time-outs.
struct RawLineSettings {
  int port; // only named in the mode text
  unsigned long baud;
  char parity; // 'N', 'O' or 'E', in either case
  int dataBits;
  int stopCode; // 0 one, 1 one and a half, other two
  bool rtsToggle;
  DWORD queueSize; // both queues
  COMMTIMEOUTS timeouts;
};

// The parity letter of a parity code: 1 odd, 2 even, any other none.
inline char RawLineParity(std::uint8_t code) {
  return code == 1 ? 'O' : code == 2 ? 'E' : 'N';
}

// The step of ConfigureRawLine that failed.
enum class RawLineStep { kDone, kQueues, kMode, kState, kTimeouts };

// Sizes the queues, builds the device-control block from the mode text
// ("COM1: baud=9600 parity=E data=8 stop=1"), makes it raw and applies it,
// then sets the time-outs.
inline RawLineStep ConfigureRawLine(HANDLE port, const RawLineSettings &s) {
  if (!SetupComm(port, s.queueSize, s.queueSize))
    return RawLineStep::kQueues;
  char mode[96];
  const char *stop = s.stopCode == 0 ? "1" : s.stopCode == 1 ? "1.5" : "2";
  std::snprintf(mode, sizeof mode, "COM%d: baud=%lu parity=%c data=%d stop=%s", s.port, s.baud,
                std::toupper(static_cast<unsigned char>(s.parity)), s.dataBits, stop);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb))
    return RawLineStep::kState;
  if (!BuildCommDCB(mode, &dcb))
    return RawLineStep::kMode;
  SetRawMode(dcb, s.rtsToggle);
  if (!SetCommState(port, &dcb))
    return RawLineStep::kState;
  COMMTIMEOUTS timeouts = s.timeouts;
  if (!SetCommTimeouts(port, &timeouts))
    return RawLineStep::kTimeouts;
  return RawLineStep::kDone;
}

// Whether the output queue of a port, `capacity` bytes in all, has room for
// `length` more bytes now (also clears the port's errors).
inline bool RawLineHasRoom(HANDLE port, DWORD capacity, DWORD length) {
  DWORD errors = 0;
  COMSTAT status{};
  ClearCommError(port, &errors, &status);
  return status.cbOutQue <= capacity && capacity - status.cbOutQue >= length;
}
