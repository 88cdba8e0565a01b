#pragma once
// The serial touch controllers of the pointing-device driver: ELO SmartSet,
// TurboTouch and 3M on COM1 to COM4 at 9600 baud. Probes that find and set
// up a controller (and load its calibration file), the receivers that frame
// its bytes in interrupt context, a ring of 10 packets shared by command
// replies (counted by a semaphore) and touch reports (announced to the
// driver thread), the decoding of reports into screen positions, and the
// small command interface the calibration page talks through.
//
// TouchState decides where framed bytes go: 0 closed, 1 calibration (every
// framed packet is a reply), 2 initialising (command replies), 3 running
// (touch reports for the driver thread).

#include <cstdint>

#include "host/kernel/kernel.h"
#include "host/kernel/serial_driver.h"

// TouchType: 0 none, 1 ELO, 2 TurboTouch, 3 3M. TouchMode: 1 stream, 2 point.
constexpr DWORD kTouchElo = 1;
constexpr DWORD kTouchTurbo = 2;
constexpr DWORD kTouch3M = 3;

extern DWORD TouchType;
extern DWORD TouchMode;
extern DWORD TouchState;
// The controller's port and COM number.
extern HANDLE ts_Port;
extern int ts_ComPort;

// One ELO packet: the command or reply letter, then 7 data bytes.
struct EloPacket {
  std::uint8_t bytes[8];
};
static_assert(sizeof(EloPacket) == 8, "the ELO packet");

constexpr int kTouchRingEntries = 10;
constexpr int kTouchPacketBytes = 8;
// The packet ring: 10 entries with a write and a read index, both modulo 10.
extern std::uint8_t ts_Ring[kTouchRingEntries][kTouchPacketBytes];

// Probes of one COM port each, for the driver's search: 1 found (the
// controller runs, its calibration loaded, the driver thread started), 0 not.
int ts_Probe(int com);
int tsTurbo_Probe(int com);
int ts3M_Probe(int com);

int ts_GetType();
int ts_GetMode();
// Sets TouchState; the ring and the frame assembler start empty.
void ts_SetStatus(int state);

// ELO: one frame out (1 when all 10 bytes were taken); one packet in (waits
// at most 800 ms; 0 on time-out); packets until one with that letter; a
// query with its reply and acknowledgement; a command with its
// acknowledgement.
int ts_SendPacket(EloPacket *packet);
int ts_ReceivePacket(EloPacket *packet);
int ts_GetPacket(EloPacket *packet, char type);
int ts_QueryCommand(EloPacket *packet);
int ts_SetCommand(EloPacket *packet);
// Sets an ELO controller up and loads `calib` into it.
int ts_Config(int width, int height);

// TurboTouch: a command {0x01, command, 0x0D}; packets until a report (type
// -1) or the reply {0x01, type, ...}; the calibration frame with its 10
// values; `Turbocalib` loaded into the controller; packets dropped until the
// line is quiet for a receive.
int tsTurbo_Command(char command);
int tsTurbo_ReceivePacket(std::uint8_t *buffer);
int tsTurbo_GetPacket(std::uint8_t *buffer, int type);
int tsTurbo_Calibra(const std::int32_t values[10]);
int tsTurbo_Config(int width, int height);
void tsTurbo_SerialFlush();

// 3M: a command (0x01, text, 0x0D); packets until a report (type -1), any
// packet (type 0) or the reply {0x01, type, ...}.
int ts3M_Command(const char *text);
int ts3M_ReceivePacket(std::uint8_t *buffer);
int ts3M_GetPacket(std::uint8_t *buffer, int type);

// Starts the transmit of the whole buffer and polls every 100 ms until the
// transmit-empty callback has sent every byte (1) or the time-out passed (0).
int EtsSerialTransmitSync(HANDLE port, int count, const BYTE *bytes, DWORD timeoutMs);

// The driver thread's side: the next report of the ring as a screen
// position (clamped to the screen) and the left button; false when the ring
// holds no report. Continued ELO touches are dropped on the way.
bool ts_TakeReport(int *x, int *y, std::uint32_t *buttons);
