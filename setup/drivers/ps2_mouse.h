#pragma once
// The PS/2 mouse behind the keyboard controller (ports 0x60 data, 0x64
// status and commands, interrupt line 12): controller access with bounded
// polling, mouse commands with their reply check, the set-up that proves a
// mouse is there by one report, the interrupt handler that frames 3-byte
// packets, and the release of the controller at exit.

#include <cstdint>

#include "host/kernel/kernel.h"

// Receive states of the interrupt handler: 0 idle, 1-3 the packet bytes
// during set-up, 4 the set-up packet complete, 5-7 the packet bytes while
// running.
extern std::uint32_t PcMouseReceiveState;
// The one packet buffer and whether it holds a packet the thread has not
// taken yet.
extern std::uint8_t PcMousePacket[3];
extern std::uint32_t PcMousePacketPending;
// The PS/2 interrupt line.
extern int PcMouseIrq;

enum class Ps2ReadResult { Data, NoData, Keyboard };

// One byte from the controller: polls the status at most 100000 times for a
// full output buffer; on a time-out port 0x60 is read once and there is no
// data. A keyboard byte is reported as such (and read and dropped when
// dropKeyboard).
Ps2ReadResult Ps2ReadByte(std::uint8_t *byte, bool dropKeyboard);
// A controller command or data byte, once the input buffer is empty (at
// most 100000 polls); false on a time-out.
bool Ps2WriteCommand(std::uint8_t command);
bool Ps2WriteData(std::uint8_t data);
// A mouse command: 0xD4, then the byte.
bool Ps2MouseCommand(std::uint8_t command);
// A mouse command with its reply check: up to 4 sends; 0xFA or 0xEE accept,
// 0xFE, 0xFF or 0 ask for the next send, anything else fails.
bool Ps2MouseCommandChecked(std::uint8_t command);

// The set-up: true when a mouse answered and sent a report within 500 ms;
// the driver thread runs then. On failure the controller, the handler of
// line 12 and the line are as they were.
bool PcMousePs2SetUp();
// The interrupt handler of line 12.
void __PcMouseHWISR();
// Takes the pending packet as a move (screen directions of the mouse: y
// up) and buttons; false when none is pending.
bool PcMousePs2Take(int *x, int *y, std::uint32_t *buttons);
// Gives the controller, the handler and the line back (exit).
void PcMousePs2Release();
