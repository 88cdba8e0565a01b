// Frames between the line queues and the controllers: transmission from the
// block cycle, and the interrupt handlers that receive frames and feed the
// controller from the transmit queue.
#include "host/hw/memory_window.h"
#include "host/kernel/interrupts.h"
#include "plclink/fieldio/canopen_master/can_access.h"
#include "plclink/fieldio/canopen_master/can_handlers.h"
#include "plclink/fieldio/canopen_master/frame_queue.h"
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/kernel/can_board.h"
#include "plclink/kernel/fb_critical.h"

namespace {

// Interrupt register bits (BasicCAN).
constexpr std::uint8_t kIrReceive = 0x01;
constexpr std::uint8_t kIrTransmit = 0x02;
constexpr std::uint8_t kIrError = 0x04;
constexpr std::uint8_t kIrOverrun = 0x08;
constexpr std::uint8_t kIrPending = 0x1F;

// Command register bits.
constexpr std::uint8_t kCmdTransmit = 0x01;
constexpr std::uint8_t kCmdReleaseBuffer = 0x04;
constexpr std::uint8_t kCmdClearOverrun = 0x08;

// Status register bits.
constexpr std::uint8_t kSrBusOff = 0x80;
constexpr std::uint8_t kSrErrorWarning = 0x40;

// The receive buffer holds at most 32 frames and a pass takes one; more
// passes mean a register that does not clear, and the handler gives up
// rather than hang the interrupt thread.
constexpr int kMaxPasses = 64;

// The bridge's interrupt control and status register: per local interrupt
// an enable and a status bit.
constexpr std::uint32_t kBridgeInterruptControl = 0x4C;
constexpr std::uint32_t kFirstController = 0x01 | 0x04;
constexpr std::uint32_t kSecondController = 0x08 | 0x20;

// The transmit buffer: identifier x 32 + flags as two bytes, high first,
// then the data.
void WriteFrame(CanLine *line, const CanFrame &frame) {
  const std::uint16_t head = static_cast<std::uint16_t>(frame.identifier << 5 | frame.flags);
  std::uint8_t buffer[10] = {static_cast<std::uint8_t>(head >> 8), static_cast<std::uint8_t>(head)};
  for (int i = 0; i < 8; ++i) {
    buffer[2 + i] = frame.data[i];
  }
  CanWriteTxBuffer(line, buffer, sizeof buffer);
  CanRegWrite(line, kCanRegCommand, kCmdTransmit);
}

void Receive(CanLine *line) {
  const std::uint8_t high = CanRegRead(line, kCanRegReceiveBuffer);
  const std::uint8_t low = CanRegRead(line, kCanRegReceiveBuffer + 1);
  const auto identifier = static_cast<std::uint16_t>((high << 8 | low) >> 5);
  const bool remote = (low & kCanFrameRemote) != 0;
  const std::uint8_t entry = line->idTable[identifier];
  if (!(entry & (remote ? kCanAcceptRemote : kCanAcceptData))) {
    CanRegWrite(line, kCanRegCommand, kCmdReleaseBuffer);
    return;
  }
  // The receive buffer is a window on the controller's FIFO: past the
  // frame's own bytes it shows the next frame or what an older one left, so
  // only the bytes the length field gives are read, and the rest stay 0.
  const std::uint16_t flags = CanFrameFlags(remote, low);
  std::uint8_t data[8] = {};
  CanReadData(line, data, CanFrameDataBytes(flags));
  CanRegWrite(line, kCanRegCommand, kCmdReleaseBuffer);
  if (!FrameQueuePut(&line->receiveQueue, identifier, flags, data)) {
    CanStatusSet(line, kCanStatusReceiveDropped);
  }
}

void TransmitNext(CanLine *line) {
  CanFrame frame;
  if (FrameQueueGet(&line->transmitQueue, &frame)) {
    WriteFrame(line, frame);
  } else {
    line->transmitBusy = 0;
  }
}

template <std::uint16_t Line> void LineIsr() {
  EtsSetISRPriority();
  CanLineServe(Line);
  EtsPicEOI(CanHandlers[Line].irq);
  EtsClearISRPriority();
}

} // namespace

void CanLineServe(std::uint16_t lineIndex) {
  McmLineTable *table = McmLines;
  if (table == nullptr || lineIndex >= kMcmLines) {
    return;
  }
  CanLine *line = &table->lines[lineIndex];
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const std::uint8_t pending = CanRegRead(line, kCanRegInterrupt);
    if (!(pending & kIrPending)) {
      return;
    }
    if (pending & kIrReceive) {
      Receive(line);
    }
    if ((pending & kIrTransmit) && line->transmitBusy == 1) {
      TransmitNext(line);
    }
    if (pending & kIrOverrun) {
      CanStatusSet(line, kCanStatusOverrun);
      CanRegWrite(line, kCanRegCommand, kCmdClearOverrun);
    }
    if (pending & kIrError) {
      const std::uint8_t status = CanRegRead(line, kCanRegStatus);
      CanStatusSet(line, (status & kSrBusOff)         ? kCanStatusBusOff
                         : (status & kSrErrorWarning) ? kCanStatusErrorWarning
                                                      : kCanStatusErrorCleared);
    }
  }
}

void McmLineIsr0() {
  LineIsr<0>();
}
void McmLineIsr1() {
  LineIsr<1>();
}
void McmLineIsr2() {
  LineIsr<2>();
}
void McmLineIsr3() {
  LineIsr<3>();
}

void McmPciIsr() {
  EtsSetISRPriority();
  const std::uint32_t control =
      host::PhysRead(CanBoards[0].baseAddress[0] + kBridgeInterruptControl, 4);
  const struct {
    std::uint16_t line;
    std::uint32_t bits;
  } controllers[] = {{0, kFirstController}, {1, kSecondController}};
  for (const auto &c : controllers) {
    if ((control & c.bits) == c.bits && CanHandlers[c.line].pci) {
      CanLineServe(c.line);
    }
  }
  EtsPicEOI(CanPciBoard.irq);
  EtsClearISRPriority();
}

std::uint16_t CanTransmit(CanLine *line, std::uint16_t identifier, std::uint16_t flags,
                          const std::uint8_t *data) {
  if (line->status & kCanStatusBusOff) {
    return 0;
  }
  if (identifier >= kCanIdentifiers) {
    return 0;
  }
  if (line->kind == kCanPortController || line->kind == kCanNoController) {
    return 1; // no controller is started on these lines: the frame goes nowhere
  }
  CanFrame frame{};
  frame.identifier = identifier;
  frame.flags = CanFrameFlags((flags & kCanFrameRemote) != 0, flags);
  for (unsigned i = 0; i < CanFrameDataBytes(frame.flags) && data != nullptr; ++i) {
    frame.data[i] = data[i];
  }
  // With interrupts off the handler cannot hand the controller back between
  // the test of transmit busy and what follows.
  FbCriticalScope critical(kFbCriticalInterrupts);
  if (line->transmitBusy == 1) {
    if (!FrameQueuePut(&line->transmitQueue, frame.identifier, frame.flags, frame.data)) {
      CanStatusSet(line, kCanStatusTransmitDropped);
    }
    return 1;
  }
  line->transmitBusy = 1;
  WriteFrame(line, frame);
  return 1;
}
