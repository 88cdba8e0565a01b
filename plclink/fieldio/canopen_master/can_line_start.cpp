// Start and stop of the CAN lines by board attachment.
#include <cstring>

#include "host/hw/memory_window.h"
#include "host/hw/port_bus.h"
#include "host/kernel/interrupts.h"
#include "plclink/fieldio/canopen_master/can_access.h"
#include "plclink/fieldio/canopen_master/can_handlers.h"
#include "plclink/fieldio/canopen_master/can_identifiers.h"
#include "plclink/fieldio/canopen_master/frame_queue.h"
#include "plclink/kernel/can_board.h"
#include "plclink/kernel/fb_critical.h"

CanLineHandler CanHandlers[kMcmLines];
CanPciBoardState CanPciBoard;

namespace {

// Control register: reset request, and the start value that adds the
// receive, transmit, error and overrun interrupts.
constexpr std::uint8_t kControlReset = 0x01;
constexpr std::uint8_t kControlStart = 0x1F;
constexpr std::uint8_t kAcceptAll = 0xFF;
constexpr std::uint8_t kOutputWindow = 0x5E;
constexpr std::uint8_t kOutputParallel = 0x1A;
constexpr std::uint8_t kOutputPci = 0xFE;

// ISA interrupt lines a board may use.
constexpr std::uint8_t kIrqFirst = 3;
constexpr std::uint8_t kIrqLast = 15;

// The memory window of an ISA board lies in the adapter area; the board's
// reset byte follows its registers.
constexpr std::uint32_t kWindowFirst = 0xA0000;
constexpr std::uint32_t kWindowEnd = 0x100000;
constexpr std::uint32_t kWindowReset = 0x100;

// The parallel port's extended control register, and its byte mode.
constexpr unsigned kEcr = 0x402;
constexpr std::uint8_t kEcrKeep = 0x1F;
constexpr std::uint8_t kEcrByteMode = 0x20;

// The PCI board: the bridge's control register and its two user outputs,
// which hold the first and the second controller in reset while low.
constexpr std::uint32_t kBridgeControl = 0x50;
constexpr std::uint32_t kBridgeResetFirst = 0x04;
constexpr std::uint32_t kBridgeResetSecond = 0x20;
constexpr std::uint16_t kBoardVendor = 0x1971;

constexpr EtsInterruptHandler kLineIsr[kMcmLines] = {McmLineIsr0, McmLineIsr1, McmLineIsr2,
                                                     McmLineIsr3};

// The memory-window board is reset and given time to settle once per load.
bool windowBoardReset;

// Controllers on the detected PCI board (record 0), 0 when none was found.
int PciControllers() {
  const CanBoardRecord &board = CanBoards[0];
  if (board.subsystemVendorId != kBoardVendor) {
    return 0;
  }
  switch (board.subsystemId) {
  case 0x3450:
  case 0x3460:
    return 1;
  case 0x3451:
  case 0x3455:
    return 2;
  default:
    return 0;
  }
}

// An interrupt line a start may take: a board line that no other started
// line holds, except the lines of the one PCI board among themselves.
bool IrqFree(std::uint8_t irq, bool pci) {
  if (irq < kIrqFirst || irq > kIrqLast) {
    return false;
  }
  for (const CanLineHandler &h : CanHandlers) {
    if (h.installed && h.irq == irq && !(pci && h.pci)) {
      return false;
    }
  }
  return true;
}

bool InstallHandler(McmLineTable *table, std::uint16_t lineIndex, std::uint8_t irq,
                    EtsInterruptHandler handler) {
  const int vector = EtsPicGetIRQIntNumber(irq);
  EtsInterruptSave save{};
  if (vector < 0 || !EtsSaveInterruptHandler(vector, &save) ||
      !EtsSetInterruptHandler(vector, handler)) {
    return false;
  }
  std::memcpy(table->savedHandlers[lineIndex], &save, sizeof save);
  table->lines[lineIndex].vector = static_cast<std::uint8_t>(vector);
  EtsPicEnable(irq, 1);
  return true;
}

void RestoreHandler(McmLineTable *table, std::uint16_t saveLine, std::uint8_t irq) {
  EtsPicEnable(irq, 0);
  EtsInterruptSave save{};
  std::memcpy(&save, table->savedHandlers[saveLine], sizeof save);
  EtsRestoreInterruptHandler(static_cast<int>(save.vector), &save);
}

// Steps common to every controller start: reset mode, open acceptance,
// bus timing, output control, out of reset.
bool EnterReset(CanLine *line) {
  CanRegWrite(line, kCanRegControl, kControlStart);
  return (CanRegRead(line, kCanRegControl) & kControlReset) != 0;
}

void Configure(const McmLineTable *table, CanLine *line, std::uint8_t outputControl) {
  const BusTiming &timing = table->busTiming[line->baudCode];
  CanRegWrite(line, kCanRegBusTiming0, timing.btr0);
  CanRegWrite(line, kCanRegBusTiming1, timing.btr1);
  CanRegWrite(line, kCanRegOutputControl, outputControl);
}

void LeaveReset(CanLine *line) {
  CanRegWrite(line, kCanRegControl, CanRegRead(line, kCanRegControl) & ~kControlReset);
}

void OpenAcceptance(CanLine *line) {
  CanRegWrite(line, kCanRegAcceptanceCode, kAcceptAll);
  CanRegWrite(line, kCanRegAcceptanceMask, kAcceptAll);
}

void ClearStatus(CanLine *line) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  line->status &= kCanStatusKeptByStart;
  line->reportedStatus = line->status;
}

bool PortsFit(std::uint32_t base, unsigned last) {
  return base <= 0xFFFFu - last;
}

// Memory-window and parallel-port boards: one controller, one ISA line.
std::uint16_t IsaStart(McmLineTable *table, CanLine *line, std::uint16_t lineIndex) {
  const std::uint16_t kind = line->kind;
  if (!IrqFree(line->irq, false)) {
    return 0;
  }
  if (kind == kCanMemoryWindow) {
    if (line->base < kWindowFirst || line->base > kWindowEnd - 1 - kWindowReset) {
      return 0;
    }
    if (!windowBoardReset) {
      windowBoardReset = true;
      host::PhysWrite(line->base + kWindowReset, 1, 0);
      RtcSettleWait();
    }
  } else {
    if (!PortsFit(line->base, kind == kCanParallelByte ? kEcr : 2)) {
      return 0;
    }
    if (kind == kCanParallelByte) {
      const auto ecr = static_cast<unsigned short>(line->base + kEcr);
      _outp(ecr, (_inp(ecr) & kEcrKeep) | kEcrByteMode);
    }
    CanRegWrite(line, kCanRegClockDivider, 0);
  }
  if (!EnterReset(line)) {
    return 0;
  }
  OpenAcceptance(line);
  CanIdTableRebuild(line);
  Configure(table, line, kind == kCanMemoryWindow ? kOutputWindow : kOutputParallel);
  LeaveReset(line);
  ClearStatus(line);
  FbCriticalScope critical(kFbCriticalInterrupts);
  if (!InstallHandler(table, lineIndex, line->irq, kLineIsr[lineIndex])) {
    return 0;
  }
  CanHandlers[lineIndex] = {true, false, kind, line->irq, line->base};
  return 1;
}

// PCI boards: the first controller on line 0, the second on line 1; one
// handler for the board.
std::uint16_t PciStart(McmLineTable *table, CanLine *line, std::uint16_t lineIndex) {
  const std::uint8_t irq = CanBoards[0].interruptLine;
  if (lineIndex >= PciControllers() || !IrqFree(irq, true)) {
    return 0;
  }
  line->base = CanBoards[0].baseAddress[lineIndex == 0 ? 2 : 4];
  if (!EnterReset(line)) {
    return 0;
  }
  OpenAcceptance(line);
  Configure(table, line, kOutputPci);
  LeaveReset(line);
  BusyDelay();
  if (CanRegRead(line, kCanRegControl) & kControlReset) {
    return 0;
  }
  ClearStatus(line);
  FbCriticalScope critical(kFbCriticalInterrupts);
  if (CanPciBoard.lines == 0) {
    if (!InstallHandler(table, lineIndex, irq, McmPciIsr)) {
      return 0;
    }
    CanPciBoard.irq = irq;
    CanPciBoard.saveLine = lineIndex;
  }
  CanPciBoard.lines = static_cast<std::uint8_t>(CanPciBoard.lines | 1u << lineIndex);
  CanHandlers[lineIndex] = {true, true, line->kind, irq, line->base};
  return 1;
}

void PciStop(McmLineTable *table, CanLine *line, std::uint16_t lineIndex) {
  {
    FbCriticalScope critical(kFbCriticalInterrupts);
    CanPciBoard.lines = static_cast<std::uint8_t>(CanPciBoard.lines & ~(1u << lineIndex));
    CanHandlers[lineIndex] = {};
    if (CanPciBoard.lines != 0) {
      // The other line still runs on the board: only this controller stops.
      CanRegWrite(line, kCanRegControl, kControlReset);
      return;
    }
    RestoreHandler(table, CanPciBoard.saveLine, CanPciBoard.irq);
  }
  const std::uint32_t control = CanBoards[0].baseAddress[0] + kBridgeControl;
  for (std::uint32_t bit : {kBridgeResetFirst, kBridgeResetSecond}) {
    host::PhysWrite(control, 4, host::PhysRead(control, 4) & ~bit);
  }
  BusyDelay();
  for (std::uint32_t bit : {kBridgeResetFirst, kBridgeResetSecond}) {
    host::PhysWrite(control, 4, host::PhysRead(control, 4) | bit);
  }
}

} // namespace

std::uint16_t CanLineStart(McmLineTable *table, CanLine *line, std::uint16_t lineIndex) {
  // A line whose start still holds its handler must be stopped first.
  if (lineIndex >= kMcmLines || CanHandlers[lineIndex].installed) {
    return 0;
  }
  FrameQueueInit(&line->transmitQueue);
  FrameQueueInit(&line->receiveQueue);
  line->transmitBusy = 0;
  line->syncEnabled = 0;
  const std::uint16_t kind = line->kind;
  if (kind == kCanPortController || kind == kCanNoController) {
    return 1;
  }
  if (line->baudCode >= kBaudCodes) {
    return 0;
  }
  if (kind == kCanMemoryWindow || kind == kCanParallelNibble || kind == kCanParallelByte) {
    return IsaStart(table, line, lineIndex);
  }
  if (kind >= kCanPciFirst && kind <= kCanPciLast) {
    return PciStart(table, line, lineIndex);
  }
  return 0;
}

void CanLineStop(McmLineTable *table, CanLine *line, std::uint16_t lineIndex) {
  if (lineIndex >= kMcmLines || !CanHandlers[lineIndex].installed) {
    return;
  }
  const CanLineHandler started = CanHandlers[lineIndex];
  if (started.pci) {
    PciStop(table, line, lineIndex);
    return;
  }
  if (started.kind != kCanMemoryWindow) {
    CanRegWrite(line, kCanRegClockDivider, 0);
  }
  {
    FbCriticalScope critical(kFbCriticalInterrupts);
    CanHandlers[lineIndex] = {};
    RestoreHandler(table, lineIndex, started.irq);
  }
  if (started.kind == kCanMemoryWindow) {
    host::PhysWrite(started.base + kWindowReset, 1, 0);
  }
}
