#pragma once
// The CAN board records of the soft PLC, one per CAN line, and the start-up
// steps that tell the CANopen master block which board it drives: a fixed
// board on a memory window, or a PCI board behind a PLX 9050 bridge.
// Record 0 also names the non-volatile window of the retain image.

#include <cstdint>

constexpr int kCanLines = 4;

struct CanBoardRecord {
  std::uint32_t baseAddress[6]; // PCI registers 0x10..0x24; 5 is the non-volatile window
  std::uint8_t interruptLine;
  std::uint32_t mode; // 2: read the base addresses from the board, else write them into it
  std::uint32_t bus;
  std::uint32_t device;
  std::uint32_t function;
  std::uint16_t subsystemId;
  std::uint16_t subsystemVendorId;
  std::uint16_t reserved[8];
};

constexpr std::uint32_t kCanBoardReadFromPci = 2;

extern CanBoardRecord CanBoards[kCanLines];
// The bridge's interrupt control and status register (base address 0 +
// 0x4C) of a detected PCI board, for the CANopen master's interrupt
// handler; 0 while none was detected.
extern std::uint32_t CanPciInterruptControl;

// Writes the defaults into the four records.
void CanBoardDefaults();
// Defines a fixed board (kind 0: memory window 0xDB000, interrupt 5) for the
// line and installs and runs the line: 0 when there is no CANopen master.
std::uint16_t CanBoardConfigure(std::uint16_t line, std::uint8_t kind);
// Looks for a supported PCI board and announces its lines: 1 when one was
// found and announced, else 0.
std::uint16_t CanPciDetect(std::uint16_t line);
// Waits until the real-time clock has moved on by two seconds after its next
// change, so that a board just reset has settled; no wait without a clock,
// and none longer once the clock has stood still for 3 s of host time.
void RtcSettleWait();
// A busy loop of 1,000,000 passes.
void BusyDelay();
