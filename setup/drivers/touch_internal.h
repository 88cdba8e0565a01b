#pragma once
// What the three touch protocols share: the frame assembler, the ring and
// its reply semaphore, the opening and closing of the controller's port.

#include <cstdint>

#include "setup/drivers/touch.h"

// The frame assembler: the frame buffer, the next position in it, what the
// frame is (the protocols' own numbers, 0 while none is being framed), the
// ELO checksum, and the touch state of the last report delivered.
struct TouchAssembler {
  std::uint8_t frame[kTouchPacketBytes];
  int position;
  int kind;
  std::uint8_t sum;
  int lastTouch;
};
extern TouchAssembler ts_Assembler;

extern int ts_RingWrite;
extern int ts_RingRead;
extern HANDLE ts_ReplySemaphore;
// Set while the ring holds reports the driver thread has not taken.
extern std::uint32_t ts_ReportReady;
// The screen: RTOS.INI [PEG] XRes and YRes, read by each probe.
extern int ts_XRes;
extern int ts_YRes;

using TouchReceiver = void (*)(void *context, DWORD count, const BYTE *bytes);
// The protocols' receivers (interrupt context), which frame the bytes into
// the assembler and the ring by TouchState; each probe opens its port with
// its own.
void ts_EloReceive(void *context, DWORD count, const BYTE *bytes);
void tsTurbo_Receive(void *context, DWORD count, const BYTE *bytes);
void ts3M_Receive(void *context, DWORD count, const BYTE *bytes);

// Starts a new frame in the assembler.
void ts_StartFrame(int kind);
// Interrupt context: the frame buffer as a reply (the semaphore counts it) or
// as a report for the driver thread, when the ring has room; a report that
// finds it full is counted lost.
void ts_QueueReply();
void ts_QueueReport();

// Opens "COMn" with the protocol's receiver at 9600 baud with the line
// control given, reads the screen size, makes the reply semaphore and enters
// TouchState 2; prints "<prefix>: trying serial port COMn" (level 30) and
// "<prefix>: cannot open serial port COMn" (level 10). False when the port
// cannot be opened.
bool ts_OpenPort(int com, TouchReceiver receiver, DWORD control, const char *prefix,
                 LONG maxReplies, const char *semaphoreName);
// Closes port and semaphore; TouchState 0.
void ts_ClosePort();
// A probe that failed after the port was opened: "<prefix>Touch Screen:
// failed after state n" (level 10), then ts_ClosePort.
int ts_ProbeFailed(const char *prefix);
// A probe that found its controller: the last touch position is the screen
// centre, the driver thread runs, the COM number is kept, TouchState 3.
int ts_ProbeFound(int com);
// The receive of one packet of the ring (800 ms at most).
int ts_ReceiveEntry(std::uint8_t *buffer);
// Transmits the whole buffer; 1 when every byte was taken.
int ts_Send(const std::uint8_t *bytes, int count);
