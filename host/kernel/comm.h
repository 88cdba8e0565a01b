#pragma once
// The Win32 communication calls over the serial ports. CreateFile("COMn")
// opens a port (once at a time in the process, in this flavour or the kernel
// serial driver's); ReadFile and WriteFile move bytes through its input and
// output queues, which the line fills and drains at the configured speed.
//
// - Reads follow COMMTIMEOUTS as Win32 does: an interval of MAXDWORD with no
//   total time-out returns at once with what is there (possibly nothing); an
//   interval and a multiplier of MAXDWORD with a constant C returns at once
//   when bytes are there, else with the first bytes to arrive within C ms;
//   otherwise a read waits for all bytes, cut short by the total time-out
//   (multiplier x bytes + constant) and the interval between two bytes.
// - A write queues all its bytes, waiting for room in the output queue (cut
//   short by the write time-outs, if set; in interrupt context it takes what
//   fits).
// - Bytes arriving into a full input queue are lost and reported as
//   CE_RXOVER by ClearCommError. fAbortOnError is recorded only.
// - SetCommState refuses what Win32 refuses: 5 data bits with 2 stop bits,
//   6 to 8 data bits with 1.5 stop bits, sizes outside 5..8, unknown parity
//   or stop codes, speed 0.
// Settings are recorded always and reach the device when the port is a real
// terminal; timings follow the host clock.

#include "host/kernel/win_types.h"

struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB layout");
using LPDCB = DCB *;

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};
static_assert(sizeof(COMMTIMEOUTS) == 20, "COMMTIMEOUTS layout");
using LPCOMMTIMEOUTS = COMMTIMEOUTS *;

struct COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
};
static_assert(sizeof(COMSTAT) == 12, "COMSTAT layout");
using LPCOMSTAT = COMSTAT *;

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4

#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

#define CBR_110 110
#define CBR_300 300
#define CBR_600 600
#define CBR_1200 1200
#define CBR_2400 2400
#define CBR_4800 4800
#define CBR_9600 9600
#define CBR_14400 14400
#define CBR_19200 19200
#define CBR_38400 38400
#define CBR_57600 57600
#define CBR_115200 115200

#define PURGE_TXABORT 0x0001
#define PURGE_RXABORT 0x0002
#define PURGE_TXCLEAR 0x0004
#define PURGE_RXCLEAR 0x0008

#define CE_RXOVER 0x0001
#define CE_OVERRUN 0x0002
#define CE_RXPARITY 0x0004
#define CE_FRAME 0x0008
#define CE_BREAK 0x0010
#define CE_TXFULL 0x0100

#define SETXOFF 1
#define SETXON 2
#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6
#define RESETDEV 7
#define SETBREAK 8
#define CLRBREAK 9

extern "C" {
// Sizes of the input and output queues (4096 each until set).
BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue);
// Fills a DCB from a mode text, "COM1: baud=9600 parity=N data=8 stop=1" or
// "COM1:9600,N,8,1" (keys: baud, parity, data, stop, xon, odsr, octs, dtr,
// rts, idsr, to); only the named settings change, and flow control is off
// unless the text turns it on.
BOOL BuildCommDCBA(LPCSTR mode, LPDCB dcb);
BOOL GetCommState(HANDLE port, LPDCB dcb);
BOOL SetCommState(HANDLE port, LPDCB dcb);
BOOL GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
BOOL SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
// PURGE_RXCLEAR drops everything received and not yet read, PURGE_TXCLEAR
// everything not yet sent; PURGE_RXABORT ends a read waiting in another thread.
BOOL PurgeComm(HANDLE port, DWORD flags);
// Reports and clears the errors (CE_*) and gives the queue fill levels.
BOOL ClearCommError(HANDLE port, LPDWORD errors, LPCOMSTAT status);
BOOL EscapeCommFunction(HANDLE port, DWORD function);
}

#define BuildCommDCB BuildCommDCBA
