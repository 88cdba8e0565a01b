// Controller access on every board attachment: the start sequence, frames
// in and out by interrupt, bit rates, queue overflows, error states, failed
// starts and the PCI board's shared handler. Raw nodes on the emulated bus
// are the peers; the manual clock moves the bus.
#include <gtest/gtest.h>

#include <cstring>

#include "host/kernel/interrupts.h"
#include "plclink/fieldio/canopen_master/can_identifiers.h"
#include "plclink/fieldio/canopen_master/frame_queue.h"
#include "plclink/kernel/can_board.h"
#include "tests/plclink/fieldio/canopen_master/mcm_fixture.h"

namespace {

struct Access {
  unsigned reg;
  bool write;
  std::uint8_t value;
  bool operator==(const Access &o) const {
    return reg == o.reg && write == o.write && value == o.value;
  }
};
std::ostream &operator<<(std::ostream &out, const Access &a) {
  return out << (a.write ? "W" : "R") << a.reg << "=" << std::hex << int(a.value) << std::dec;
}

std::vector<Access> Accesses(host::Sja1000 &c) {
  std::vector<Access> out;
  for (const host::BusAccess &a : c.Trace().Snapshot())
    out.push_back({a.address, a.write, static_cast<std::uint8_t>(a.value)});
  return out;
}

EtsInterruptHandler HandlerOf(int irq) {
  EtsInterruptSave save{};
  EtsSaveInterruptHandler(EtsPicGetIRQIntNumber(irq), &save);
  return save.handler;
}

struct Kind {
  std::uint16_t kind;
  std::uint16_t pciSubsystem; // 0: not a PCI board
};
const Kind kKinds[] = {{kCanMemoryWindow, 0}, {kCanParallelNibble, 0},
                       {kCanParallelByte, 0}, {11, 0x3450},
                       {12, 0x3460},          {13, 0x3451},
                       {14, 0x3455}};

class CanAccessTest : public McmTest {
protected:
  // Starts line 0 with this attachment (a PCI board of its subsystem).
  void StartLine(const Kind &k, std::uint16_t baudCode = 0) {
    if (k.pciSubsystem != 0) {
      UsePciBoard(k.pciSubsystem);
      CanIdTableRebuild(&Line(0)); // a PCI start keeps the table: node installation builds it
    }
    Controller(k.kind).Trace().Clear();
    ASSERT_EQ(Start(0, k.kind, baudCode), 1);
  }
  int Irq(const Kind &k) const {
    return k.pciSubsystem ? kPciIrq : k.kind == kCanMemoryWindow ? kWindowIrq : kParallelIrq;
  }
  void StopLine(int line = 0) {
    CanLineStop(Table(), &Line(line), static_cast<std::uint16_t>(line));
  }
};

TEST_F(CanAccessTest, StartSequenceOnEveryAttachment) {
  for (const Kind &k : kKinds) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind);
    Line(0).status = 0xFF;
    StartLine(k, 3);
    std::vector<Access> expected;
    if (k.kind == kCanParallelNibble || k.kind == kCanParallelByte)
      expected.push_back({31, true, 0x00});
    const std::uint8_t output = k.pciSubsystem ? 0xFE : k.kind == kCanMemoryWindow ? 0x5E : 0x1A;
    for (Access a : std::initializer_list<Access>{{0, true, 0x1F},
                                                  {0, false, 0x1F},
                                                  {4, true, 0xFF},
                                                  {5, true, 0xFF},
                                                  {6, true, 0x03},
                                                  {7, true, 0x1C},
                                                  {8, true, output},
                                                  {0, false, 0x1F},
                                                  {0, true, 0x1E}})
      expected.push_back(a);
    if (k.pciSubsystem)
      expected.push_back({0, false, 0x1E}); // out of reset after the delay
    EXPECT_EQ(Accesses(Controller(k.kind)), expected);
    EXPECT_EQ(Line(0).status, 0xE1); // bits 1 to 4 cleared
    EXPECT_EQ(Line(0).vector, 0x20 + Irq(k));
    EXPECT_EQ(HandlerOf(Irq(k)), k.pciSubsystem ? McmPciIsr : McmLineIsr0);
    EXPECT_FALSE(host::PicMasked(Irq(k)));
    if (k.kind == kCanParallelByte) {
      EXPECT_EQ(host::PortRead(kParallelBase + 0x402, 1), 0x35u); // byte mode, the rest kept
    }
    StopLine();
    EXPECT_NE(HandlerOf(Irq(k)), k.pciSubsystem ? McmPciIsr : McmLineIsr0);
    EXPECT_TRUE(host::PicMasked(Irq(k)));
  }
}

// Frames keep their length, and their bytes past it are 0: never what the
// controller's receive FIFO holds there from earlier frames.
TEST_F(CanAccessTest, FramesArriveByInterruptWithTheirLengthAsTheTableAllows) {
  for (const Kind &k : kKinds) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind);
    StartLine(k);
    host::CanRawNode node(kCanBus);
    for (int i = 0; i < 7; ++i) // more than the FIFO's 64 bytes
      node.Send(BusFrame(0x220, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
    host::ClockAdvance(2);
    Received(0);
    node.Send(BusFrame(0x220, {0x11, 0x22}));                // the own node's PDO1: data frames
    node.Send(BusFrame(0x555, {1}));                         // nobody's
    node.Send(BusFrame(0x720, {0}, true));                   // the own node's guarding: remote only
    node.Send(BusFrame(0x720, {5}));                         //   so a data frame is dropped
    node.Send(BusFrame(0x220, {}, true));                    //   and a remote frame on a PDO
    node.Send(BusFrame(0x080, {1, 2, 3, 4, 5, 6, 7, 8, 9})); // SYNC, length field 9
    node.Send(BusFrame(0x080, {}));                          // SYNC, length 0
    host::ClockAdvance(2);
    const std::vector<CanFrame> got = Received(0);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].identifier, 0x220);
    EXPECT_EQ(got[0].flags, 2);
    EXPECT_EQ(std::memcmp(got[0].data, "\x11\x22\0\0\0\0\0\0", 8), 0);
    EXPECT_EQ(got[1].identifier, 0x720);
    EXPECT_EQ(got[1].flags, kCanFrameRemote | 1); // asks for one byte, carries none
    EXPECT_EQ(std::memcmp(got[1].data, "\0\0\0\0\0\0\0\0", 8), 0);
    EXPECT_EQ(got[2].identifier, 0x080);
    EXPECT_EQ(got[2].flags, 8);
    EXPECT_EQ(std::memcmp(got[2].data, "\1\2\3\4\5\6\7\10", 8), 0);
    EXPECT_EQ(got[3].flags, 0);
    EXPECT_EQ(std::memcmp(got[3].data, "\0\0\0\0\0\0\0\0", 8), 0);
    StopLine();
  }
}

TEST_F(CanAccessTest, TransmittedFramesReachTheNodeInOrder) {
  for (const Kind &k : kKinds) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind);
    StartLine(k);
    host::CanRawNode node(kCanBus);
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(CanTransmit(&Line(0), 0x701, 1, data), 1);
    EXPECT_EQ(CanTransmit(&Line(0), 0x181, 12, data), 1); // a length above 8 counts as 8
    EXPECT_EQ(CanTransmit(&Line(0), 0x000, 2, data), 1);
    EXPECT_EQ(CanTransmit(&Line(0), 0x705, kCanFrameRemote | 1, data), 1);
    EXPECT_EQ(CanTransmit(&Line(0), 0x800, 1, data), 0); // not an 11-bit identifier
    EXPECT_EQ(Line(0).transmitBusy, 1);
    host::ClockAdvance(2);
    std::vector<host::CanBusFrame> got;
    for (const host::CanReceived &r : node.Take())
      got.push_back(r.frame);
    EXPECT_EQ(got, (std::vector<host::CanBusFrame>{
                       BusFrame(0x701, {1}), BusFrame(0x181, {1, 2, 3, 4, 5, 6, 7, 8}),
                       BusFrame(0x000, {1, 2}), BusFrame(0x705, {0}, true)}));
    EXPECT_EQ(Line(0).transmitBusy, 0);
    StopLine();
  }
}

TEST_F(CanAccessTest, EachBaudCodeTalksAtItsRateAndNotAtItsNeighbours) {
  const std::uint32_t rates[kBaudCodes] = {1000000, 500000, 250000, 125000,
                                           100000,  50000,  20000,  10000};
  const std::uint8_t data[8] = {};
  for (std::uint16_t code = 0; code < kBaudCodes; ++code) {
    for (int neighbour : {0, -1, 1}) {
      if (code + neighbour < 0 || code + neighbour >= kBaudCodes)
        continue;
      SCOPED_TRACE(testing::Message() << "code " << code << " bus at code " << code + neighbour);
      host::CanBus::Number(kCanBus).SetBitRate(rates[code + neighbour]);
      StartLine(kKinds[0], code);
      host::CanRawNode node(kCanBus);
      node.Send(BusFrame(0x220, {7}));
      CanTransmit(&Line(0), 0x1A0, 1, data);
      host::ClockAdvance(40);
      EXPECT_EQ(Received(0).size(), neighbour == 0 ? 1u : 0u);
      EXPECT_EQ(node.Take().size(), neighbour == 0 ? 1u : 0u);
      StopLine();
    }
  }
}

TEST_F(CanAccessTest, The501stQueuedFrameSetsItsStatusBitReportedOnce) {
  StartLine(kKinds[0]);
  Line(0).running = 1;
  host::CanRawNode node(kCanBus);
  // Receive: the cycle does not run, the 501st frame is dropped.
  for (int n = 0; n < 501; ++n)
    node.Send(BusFrame(0x220, {static_cast<std::uint8_t>(n)}));
  host::ClockAdvance(70);
  EXPECT_EQ(node.Waiting(), 0u);
  EXPECT_EQ(Line(0).status & kCanStatusReceiveDropped, kCanStatusReceiveDropped);
  EXPECT_EQ(Received(0).size(), 500u);
  // Transmit: nobody acknowledges, so the controller keeps its frame and
  // the queue fills.
  node.SetSilent(true);
  const std::uint8_t data[8] = {};
  for (int n = 0; n < 501; ++n)
    EXPECT_EQ(CanTransmit(&Line(0), 0x1A0, 1, data), 1);
  EXPECT_EQ(Line(0).status & kCanStatusTransmitDropped, 0);
  EXPECT_EQ(CanTransmit(&Line(0), 0x1A0, 1, data), 1);
  EXPECT_EQ(Line(0).status & kCanStatusTransmitDropped, kCanStatusTransmitDropped);

  FbEventLogClear();
  Cycle();
  Cycle();
  FbEventLogEntry e{};
  ASSERT_EQ(FbEventLogRead(&e), kFbDone);
  EXPECT_EQ(e.wordParameter & 0x21, 0x21);
  EXPECT_EQ(FbEventLogRead(&e), kFbEventLogEmpty);
}

TEST_F(CanAccessTest, DisturbedFramesSetBit3ThenBit2AndRecoverySetsBit4) {
  StartLine(kKinds[1]); // parallel port: its stop leaves the controller as it is
  host::CanRawNode node(kCanBus);
  const std::uint8_t data[8] = {};
  node.Disturb(32);
  EXPECT_EQ(CanTransmit(&Line(0), 0x1A0, 1, data), 1);
  host::ClockAdvance(4); // 32 error frames of about 70 bits
  EXPECT_EQ(Line(0).status & 0x1C, kCanStatusErrorWarning | kCanStatusBusOff);
  EXPECT_EQ(CanTransmit(&Line(0), 0x1A0, 1, data), 0);
  EXPECT_TRUE(node.Take().empty());

  StopLine();
  ASSERT_EQ(CanLineStart(Table(), &Line(0), 0), 1);
  EXPECT_EQ(Line(0).status & 0x1C, 0);
  host::ClockAdvance(3); // 128 x 11 bits at 1 Mbit/s
  EXPECT_EQ(Line(0).status & 0x1C, kCanStatusErrorCleared);
  EXPECT_EQ(CanTransmit(&Line(0), 0x1A0, 1, data), 1);
  host::ClockAdvance(1);
  EXPECT_EQ(node.Take().size(), 1u);
}

TEST_F(CanAccessTest, AloneOnTheBusNothingCompletesAndTheErrorCounterStopsAt128) {
  StartLine(kKinds[0]);
  const std::uint8_t data[8] = {};
  CanTransmit(&Line(0), 0x1A0, 1, data);
  CanTransmit(&Line(0), 0x1A1, 1, data);
  host::ClockAdvance(20);
  EXPECT_EQ(Controller(kCanMemoryWindow).Counters().tec, 128u);
  EXPECT_EQ(Line(0).transmitBusy, 1);
  EXPECT_EQ(FrameQueueNotEmpty(&Line(0).transmitQueue), 1);
  EXPECT_EQ(Line(0).status & 0x1C, kCanStatusErrorWarning);
}

TEST_F(CanAccessTest, FailedStartsInstallNothing) {
  const EtsInterruptHandler before[3] = {HandlerOf(kWindowIrq), HandlerOf(kParallelIrq),
                                         HandlerOf(kPciIrq)};
  auto nothingInstalled = [&] {
    EXPECT_EQ(HandlerOf(kWindowIrq), before[0]);
    EXPECT_EQ(HandlerOf(kParallelIrq), before[1]);
    EXPECT_EQ(HandlerOf(kPciIrq), before[2]);
    EXPECT_TRUE(host::PicMasked(kWindowIrq) && host::PicMasked(kParallelIrq) &&
                host::PicMasked(kPciIrq));
  };
  // A controller that never reports reset mode.
  for (std::uint16_t kind : {kCanMemoryWindow, kCanParallelNibble, kCanParallelByte}) {
    Controller(kind).JamResetRequest(true);
    EXPECT_EQ(Start(0, kind), 0) << kind;
    Controller(kind).JamResetRequest(false);
    nothingInstalled();
  }
  // Interrupt lines outside 3..15, windows outside the adapter area, kinds
  // without a start routine.
  const struct {
    std::uint16_t kind;
    std::uint32_t base;
    std::uint8_t irq;
  } bad[] = {{kCanMemoryWindow, kWindowBase, 2},      {kCanMemoryWindow, kWindowBase, 16},
             {kCanParallelNibble, kParallelBase, 0},  {kCanMemoryWindow, 0x9F000, kWindowIrq},
             {kCanMemoryWindow, 0xFFF00, kWindowIrq}, {kCanParallelByte, 0xFC00, kParallelIrq},
             {10, kWindowBase, kWindowIrq},           {15, kWindowBase, kWindowIrq}};
  for (const auto &b : bad) {
    Define(0, b.kind, b.base, b.irq);
    EXPECT_EQ(CanLineStart(Table(), &Line(0), 0), 0)
        << b.kind << " " << b.base << " " << int(b.irq);
    nothingInstalled();
  }
  // An interrupt line another line's handler holds.
  ASSERT_EQ(Start(1, kCanMemoryWindow), 1);
  Define(0, kCanParallelNibble, kParallelBase, kWindowIrq);
  EXPECT_EQ(CanLineStart(Table(), &Line(0), 0), 0);
  EXPECT_EQ(HandlerOf(kWindowIrq), McmLineIsr1);
  StopLine(1);
  // PCI: no board detected; line 2; line 1 of a one-controller board; a
  // controller held in reset by the bridge.
  EXPECT_EQ(Start(0, 11), 0);
  UsePciBoard(0x3450);
  EXPECT_EQ(Start(2, 11), 0);
  EXPECT_EQ(Start(1, 11), 0);
  host::PhysWrite(kPciBridge + 0x50, 4, 0x20);
  EXPECT_EQ(Start(0, 11), 0);
  nothingInstalled();
}

TEST_F(CanAccessTest, TwoLinesShareThePciBoardAndItsHandler) {
  UsePciBoard(0x3451);
  CanIdTableRebuild(&Line(0));
  CanIdTableRebuild(&Line(1));
  ASSERT_EQ(Start(0, 13), 1);
  ASSERT_EQ(Start(1, 13), 1);
  EXPECT_EQ(Line(0).base, kPciFirst);
  EXPECT_EQ(Line(1).base, kPciSecond);
  host::CanRawNode first(kCanBus), second(1);
  first.Send(BusFrame(0x220, {1}));
  second.Send(BusFrame(0x220, {2}));
  host::ClockAdvance(1);
  EXPECT_EQ(Received(0).size(), 1u);
  EXPECT_EQ(Received(1).size(), 1u);

  host::PhysTrace().Clear();
  StopLine(0);
  EXPECT_EQ(HandlerOf(kPciIrq), McmPciIsr);
  EXPECT_FALSE(host::PicMasked(kPciIrq));
  EXPECT_EQ(host::PhysRead(kPciFirst, 1), 0x01u); // only its controller stopped
  first.Send(BusFrame(0x220, {3}));
  second.Send(BusFrame(0x220, {4}));
  host::ClockAdvance(1);
  EXPECT_TRUE(Received(0).empty());
  const std::vector<CanFrame> got = Received(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data[0], 4);

  // The last line to stop gives the board back: interrupt line, handler,
  // and a reset pulse on both controllers through the bridge.
  host::PhysTrace().Clear();
  StopLine(1);
  EXPECT_NE(HandlerOf(kPciIrq), McmPciIsr);
  EXPECT_TRUE(host::PicMasked(kPciIrq));
  std::vector<std::uint32_t> control;
  for (const host::BusAccess &a : host::PhysTrace().Snapshot())
    if (a.write && a.address == kPciBridge + 0x50)
      control.push_back(a.value);
  EXPECT_EQ(control, (std::vector<std::uint32_t>{0x20, 0x00, 0x04, 0x24}));
  EXPECT_EQ(host::PhysRead(kPciSecond, 1), 0x01u);
}

// A controller that is not there reads all ones: every interrupt bit stays
// set, and the handler gives up after a bounded number of passes.
TEST_F(CanAccessTest, AnInterruptRegisterThatNeverClearsEndsTheHandler) {
  Define(0, kCanMemoryWindow, 0xDC000, kWindowIrq); // nothing behind it
  CanIdTableRebuild(&Line(0));
  CanLineServe(0);
  EXPECT_EQ(Line(0).status, kCanStatusOverrun | kCanStatusBusOff);
  EXPECT_TRUE(Received(0).empty()); // identifier 0x7FF, remote: not in the table
}

TEST_F(CanAccessTest, Kinds5And6StartWithoutControllerAndDropTheirFrames) {
  for (std::uint16_t kind : {kCanPortController, kCanNoController}) {
    Define(0, kind, 0x300, kWindowIrq);
    EXPECT_EQ(CanLineStart(Table(), &Line(0), 0), 1);
    EXPECT_TRUE(host::PicMasked(kWindowIrq));
    const std::uint8_t data[8] = {};
    EXPECT_EQ(CanTransmit(&Line(0), 0x100, 1, data), 1);
    EXPECT_EQ(Line(0).transmitBusy, 0);
    StopLine();
  }
  EXPECT_EQ(CanRegRead(&Line(0), kCanRegControl), 0);
}

} // namespace
