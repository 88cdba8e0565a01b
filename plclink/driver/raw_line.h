#pragma once
// The line settings both the driver's COM layer and the programming link use:
// raw transfer without flow control or character replacement; DTR on, RTS on
// or toggling, abort on error.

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
