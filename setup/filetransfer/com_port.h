#pragma once
// The file-transfer service's adapter to the kernel serial driver: one port,
// received bytes collected in interrupt context into the ring, handed out one
// at a time with a millisecond time-out; single bytes transmitted.

#include <cstdint>

#include "host/kernel/serial_driver.h"
#include "setup/filetransfer/zqueue.h"

// The ring of the open port (also fed by tests standing in for the driver).
extern ZQUEUE zm_receive_queue;

// Opens COM<port> (closing a port left open first, without restoring it) and
// saves its speed and line control for ComPortClose. 1 on success, else 0.
int ComPortOpen(int port);
// Speed, then the line-control word built from the arguments: data bits 5..8
// (others count as 5), two stop bits when stopBits is non-zero, parity
// 'N', 'O', 'E', 'M' or 'S' (others: none), DTR and RTS when extra is
// non-zero. 1 on success; 0 when the port is closed or the driver refuses.
int ComPortSet(int baud, char parity, short dataBits, short stopBits, int extra);
// The line-control word ComPortSet gives the driver.
std::uint32_t ComPortControlWord(char parity, short dataBits, short stopBits, int extra);
// Restores the saved speed and line control and closes; nothing when closed.
void ComPortClose();
bool ComPortIsOpen();

// The driver's callbacks, context = the ring; interrupt context.
int ComPortTxEmpty(void *context);
void ComPortRxData(void *context, DWORD count, const BYTE *bytes);
void ComPortLineStatus(void *context, BYTE status);
void ComPortModemStatus(void *context, BYTE status);

// The next received byte (0..255), or -1 when none came within timeoutMs
// (at once for 0, and at once while a stop is requested). Reports activity
// through UpdateSerialStatus.
int ComPortRxChar(int timeoutMs);
// The next received byte when one is already queued, else -1; no waiting
// and no status report.
int ComPortRxPending();
// True when the driver took the byte.
bool ComPortTxChar(int byte);

// A stop of the service: while set, every read returns -1 at once, so that a
// thread blocked in the protocol notices it without waiting out its time-outs.
void ComPortRequestStop(bool stop);
bool ComPortStopRequested();
