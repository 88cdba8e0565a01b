#pragma once
// How the CANopen master reaches the CAN controller of each line: register
// access through the line's board attachment, controller start and stop,
// frame transmission, and the interrupt handlers that move frames between
// the controller and the line's queues.

#include <cstdint>

#include "plclink/fieldio/canopen_master/can_records.h"

// Attachment kinds (CanLine::kind).
enum : std::uint16_t {
  kCanPortController = 5, // controller in I/O port space
  kCanNoController = 6,
  kCanMemoryWindow = 7,
  kCanParallelNibble = 8,
  kCanParallelByte = 9,
  kCanPciFirst = 11, // 11 to 14: PCI boards behind a PLX 9050 bridge
  kCanPciLast = 14,
};

// Controller registers (SJA1000, BasicCAN mode).
enum : std::uint8_t {
  kCanRegControl = 0,
  kCanRegCommand = 1,
  kCanRegStatus = 2,
  kCanRegInterrupt = 3,
  kCanRegAcceptanceCode = 4,
  kCanRegAcceptanceMask = 5,
  kCanRegBusTiming0 = 6,
  kCanRegBusTiming1 = 7,
  kCanRegOutputControl = 8,
  kCanRegTransmitBuffer = 10,
  kCanRegReceiveBuffer = 20,
  kCanRegReceiveData = 22,
  kCanRegClockDivider = 31,
};

// 1 when the controller runs: empties both queues, clears transmit busy and
// SYNC, then runs the start routine of the attachment kind. Kinds 5 and 6
// start without controller or handler. A start that fails installs no
// interrupt handler.
std::uint16_t CanLineStart(McmLineTable *table, CanLine *line, std::uint16_t lineIndex);
// Undoes what the line's start did, by attachment kind.
void CanLineStop(McmLineTable *table, CanLine *line, std::uint16_t lineIndex);

// 0 when the line is bus-off or the identifier is above 0x7FF; else 1: the
// frame was handed to the controller, queued, or dropped with status bit 5.
// Flags: bits 0-3 data length (above 8 counts as 8), bit 4 remote frame.
std::uint16_t CanTransmit(CanLine *line, std::uint16_t identifier, std::uint16_t flags,
                          const std::uint8_t *data);

std::uint8_t CanRegRead(CanLine *line, std::uint8_t reg);
void CanRegWrite(CanLine *line, std::uint8_t reg, std::uint8_t value);
// count bytes (at most 8) from register 22 upwards: the received data.
void CanReadData(CanLine *line, std::uint8_t *buffer, unsigned count);
// count bytes (at most 10) to register 10 upwards: the transmit buffer.
void CanWriteTxBuffer(CanLine *line, const std::uint8_t *buffer, unsigned count);

// Sets status bits of a line, as the interrupt handler and transmission do.
void CanStatusSet(CanLine *line, std::uint8_t bits);

// The interrupt handlers: one per line, and one for a PCI board's lines.
void McmLineIsr0();
void McmLineIsr1();
void McmLineIsr2();
void McmLineIsr3();
void McmPciIsr();
// All pending work of one line's controller (the body of the handlers).
void CanLineServe(std::uint16_t lineIndex);
