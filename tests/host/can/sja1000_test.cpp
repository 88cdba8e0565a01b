// The SJA1000 model on its three boards, driven register by register as a
// driver would, against raw nodes on the manual clock.
#include <gtest/gtest.h>

#include <memory>

#include "host/hw/can/can_boards.h"
#include "host/hw/can/can_raw_node.h"
#include "host/hw/memory_window.h"
#include "host/hw/pci.h"
#include "host/hw/port_bus.h"
#include "host/kernel/interrupts.h"
#include "tests/host/can/can_fixture.h"
#include "tests/host/hw/machine_file.h"

namespace {

// The controller's registers lie at this address plus their number; the board's own reset byte is
// at offset 0x100.
constexpr std::uint32_t kWindow = 0xD8000;
constexpr int kIrq = 9; // masked: requests stay visible

// Register numbers of the controller's BasicCAN mode, counting up from 0 to OCR at 8. TXB and RXB
// are the first of ten bytes each: two with identifier, remote bit and length, then up to eight of
// data.
enum : unsigned { CR, CMR, SR, IR, ACR, AMR, BTR0, BTR1, OCR, TXB = 10, RXB = 20, CDR = 31 };

class Sja1000Test : public CanFixture {
protected:
  void SetUp() override {
    CanFixture::SetUp();
    board_ = host::CanWindowBoard::Attach(kWindow, kIrq, kBus);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use board_
    // without checking it.
    ASSERT_NE(board_, nullptr);
    Clear();
  }
  // The board goes first, so that it cannot raise the line again after Clear has served it.
  void TearDown() override {
    board_.reset();
    Clear();
    CanFixture::TearDown();
  }
  // Acknowledges whatever the controller raised on the (masked) line.
  static void Clear() {
    // Unmasking lets a latched request be delivered; once the interrupts are idle the line is
    // masked again, and later requests stay visible to PicRequested.
    EtsPicEnable(kIrq, 1);
    host::InterruptWaitIdle();
    EtsPicEnable(kIrq, 0);
  }
  std::uint8_t Get(unsigned reg) {
    return static_cast<std::uint8_t>(host::PhysRead(kWindow + reg, 1));
  }
  void Put(unsigned reg, std::uint8_t v) { host::PhysWrite(kWindow + reg, 1, v); }
  // Open acceptance at 1 Mbit/s, then operating mode with these interrupts.
  void Start(std::uint8_t interrupts) {
    // Reset mode comes first because the four registers below take writes only there. The last
    // write leaves it, provided bit 0 of the argument is clear. The enable bits sit one place
    // above their flags in IR: 0x02 receive, 0x04 transmit, 0x08 error and 0x10 overrun show up as
    // 0x01, 0x02, 0x04 and 0x08.
    Put(CR, 0x01);
    Put(ACR, 0x00);
    Put(AMR, 0xFF);
    Put(BTR0, 0x00);
    Put(BTR1, 0x14);
    Put(CR, interrupts);
  }

  std::unique_ptr<host::CanWindowBoard> board_;
};

TEST_F(Sja1000Test, ConfigurationRegistersOnlyInResetMode) {
  EXPECT_EQ(Get(CR), 0x01);
  // At power-on the transmit buffer is free (0x04) and the last transmission counts as complete
  // (0x08).
  EXPECT_EQ(Get(SR), 0x0C);
  // The top three bits of IR read as ones, so 0xE0 means that no interrupt is pending.
  EXPECT_EQ(Get(IR), 0xE0);
  // Each register gets a value made from its own number, 0x44 for ACR up to 0x5F for CDR, so that
  // a mixed-up address shows.
  for (unsigned reg : {ACR, AMR, BTR0, BTR1, OCR, CDR})
    Put(reg, static_cast<std::uint8_t>(0x40 + reg));
  for (unsigned reg : {ACR, AMR, BTR0, BTR1, OCR, CDR})
    EXPECT_EQ(Get(reg), 0x40 + reg) << reg;
  // In operating mode these registers read 0xFF but keep their contents, which are back once reset
  // mode is entered again.
  Put(CR, 0x00);
  for (unsigned reg : {ACR, AMR, BTR0, BTR1, OCR})
    EXPECT_EQ(Get(reg), 0xFF) << reg;
  // This write comes in operating mode and must be lost: CDR still reads 0x5F below.
  Put(CDR, 0x00);
  Put(CR, 0x01);
  for (unsigned reg : {ACR, AMR, BTR0, BTR1, OCR, CDR})
    EXPECT_EQ(Get(reg), 0x40 + reg) << reg;
  // The board's reset byte brings back the power-on state.
  Put(CR, 0x1E);
  host::PhysWrite(kWindow + 0x100, 1, 0);
  EXPECT_EQ(Get(CR), 0x01);
}

TEST_F(Sja1000Test, BitRateFromTheBusTimingRegisters) {
  // The rate is 16 MHz / (2 x prescaler x quanta per bit). For 0x43, 0x2F the prescaler is 3 + 1 =
  // 4 and a bit has 1 + 16 + 3 = 20 quanta, so 16 MHz / 160 = 100 kbit/s. The top two bits of BTR0
  // set the jump width and do not change the rate.
  const struct {
    std::uint8_t btr0, btr1;
    std::uint32_t rate;
  } cases[] = {{0x00, 0x14, 1000000}, {0x00, 0x1C, 500000}, {0x01, 0x1C, 250000},
               {0x03, 0x1C, 125000},  {0x43, 0x2F, 100000}, {0x47, 0x2F, 50000},
               {0x53, 0x2F, 20000},   {0x67, 0x2F, 10000}};
  for (const auto &c : cases) {
    Put(BTR0, c.btr0);
    Put(BTR1, c.btr1);
    EXPECT_EQ(board_->Controller().BitRate(), c.rate);
  }
}

TEST_F(Sja1000Test, ReceiveFifoHoldsSixFullFramesAndTheSeventhOverruns) {
  host::CanRawNode node(kBus);
  Start(0x1A); // receive, error and overrun interrupts
  // A frame with eight data bytes takes ten bytes of the 64-byte FIFO: six fill 60, and the
  // seventh does not fit in the remaining four.
  for (std::uint8_t n = 0; n < 7; ++n)
    node.Send(Frame(static_cast<std::uint16_t>(0x180 + n), {n, 1, 2, 3, 4, 5, 6, 7}));
  host::ClockAdvance(2);
  EXPECT_TRUE(host::PicRequested(kIrq));
  EXPECT_EQ(Get(SR) & 0x03, 0x03); // receive buffer full, data overrun
  // Reading IR clears the overrun flag, so the first read in the loop shows the receive flag
  // alone.
  EXPECT_EQ(Get(IR), 0xE9);        // receive and overrun
  for (std::uint8_t n = 0; n < 6; ++n) {
    EXPECT_EQ(Get(IR) & 0x1F, 0x01) << "the receive interrupt stays while a frame waits";
    // The first byte holds identifier bits 10-3 and the top of the second holds bits 2-0: 0x181
    // arrives as 0x30 and 0x28, the 8 being the length.
    const std::uint16_t id = static_cast<std::uint16_t>(Get(RXB) << 3 | Get(RXB + 1) >> 5);
    EXPECT_EQ(id, 0x180 + n);
    EXPECT_EQ(Get(RXB + 1) & 0x1F, 8);
    EXPECT_EQ(Get(RXB + 2), n);
    EXPECT_EQ(Get(RXB + 9), 7);
    // Releases the buffer, which brings the next waiting frame to RXB; without it the loop would
    // read the same frame again.
    Put(CMR, 0x04);
  }
  EXPECT_EQ(Get(IR), 0xE0);
  // The overrun status outlasts both the read of IR and the emptying of the FIFO; only the clear
  // command below removes it.
  EXPECT_EQ(Get(SR) & 0x03, 0x02);
  Put(CMR, 0x08);
  EXPECT_EQ(Get(SR) & 0x03, 0x00);
}

TEST_F(Sja1000Test, AcceptanceFilterComparesIdentifierBits10To3) {
  host::CanRawNode node(kBus);
  Put(ACR, 0x30); // 0x180..0x187
  // A zero mask compares all eight bits. 0x17F gives 0x2F, 0x188 gives 0x31 and 0x580 gives 0xB0,
  // so none of them matches 0x30, while the lowest three bits are free.
  Put(AMR, 0x00);
  Put(BTR1, 0x14);
  Put(CR, 0x00);
  for (std::uint16_t id : {0x17F, 0x180, 0x187, 0x188, 0x580})
    node.Send(Frame(id, {}));
  host::ClockAdvance(2);
  std::vector<std::uint16_t> kept;
  while (Get(SR) & 0x01) {
    kept.push_back(static_cast<std::uint16_t>(Get(RXB) << 3 | Get(RXB + 1) >> 5));
    Put(CMR, 0x04);
  }
  EXPECT_EQ(kept, (std::vector<std::uint16_t>{0x180, 0x187}));
}

TEST_F(Sja1000Test, TransmitBufferGoesOutOnRequestAndReleasesWithAnInterrupt) {
  host::CanRawNode node(kBus);
  Start(0x04); // transmit interrupt
  // Identifier 0x73 split over two bytes: 0x0E is its upper eight bits, 3 << 5 its lower three,
  // and the last 3 is the data length.
  const std::uint8_t buffer[] = {0x0E, 0x03 << 5 | 3, 0xAA, 0xBB, 0xCC};
  for (unsigned i = 0; i < sizeof buffer; ++i)
    Put(TXB + i, buffer[i]);
  Put(CMR, 0x01);
  // The clock has not run since the request, so the frame is still pending and the buffer is
  // locked.
  EXPECT_EQ(Get(SR) & 0x0C, 0x00); // locked, not complete
  Put(TXB + 2, 0x11);              // lost while locked
  host::ClockAdvance(1);
  EXPECT_EQ(Get(SR) & 0x0C, 0x0C);
  EXPECT_EQ(Get(IR), 0xE2);
  const auto got = node.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].frame, Frame(0x73, {0xAA, 0xBB, 0xCC}));
}

TEST_F(Sja1000Test, ErrorStatusBusOffAndRecoveryRaiseTheErrorInterrupt) {
  host::CanRawNode node(kBus);
  // A silent node sends no acknowledge, which leaves the controller without an answer to anything
  // it sends.
  node.SetSilent(true);
  Start(0x08); // error interrupt
  Put(TXB, 0x20);
  Put(TXB + 1, 0x00);
  Put(CMR, 0x01);
  // Unacknowledged: the counter climbs past the warning limit and stops at
  // 128 (error passive).
  host::ClockAdvance(1);
  EXPECT_EQ(Get(IR), 0xE4);
  EXPECT_EQ(Get(SR) & 0xC0, 0x40);
  // Each missing acknowledge adds 8, so 16 attempts reach 128; from there a missing acknowledge no
  // longer counts.
  EXPECT_EQ(board_->Controller().Counters().tec, 128u);
  // Disturbed transmissions still add 8 each when error passive: 128 + 16 x 8 passes 255, which is
  // bus-off.
  node.Disturb(16);
  host::ClockAdvance(2);
  EXPECT_EQ(Get(IR), 0xE4);
  // Bit 6 is the error status and bit 7 the bus status; both are set only at bus-off.
  EXPECT_EQ(Get(SR) & 0xC0, 0xC0);
  EXPECT_EQ(Get(CR) & 0x01, 0x01); // bus-off sets reset mode
  node.SetSilent(false);

  // Out of reset mode the controller waits for 128 x 11 recessive bits,
  // 1.408 ms at 1 Mbit/s, before it is back with clear counters.
  Put(CR, 0x08);
  host::ClockAdvance(1);
  EXPECT_EQ(Get(SR) & 0xC0, 0xC0);
  host::ClockAdvance(1);
  EXPECT_EQ(Get(SR) & 0xC0, 0x00);
  // Coming back on the bus is a change of status too and raises the error interrupt once more.
  EXPECT_EQ(Get(IR), 0xE4);
  EXPECT_EQ(board_->Controller().Counters().tec, 0u);
}

TEST_F(Sja1000Test, AbortReleasesAFrameNotYetOnTheBus) {
  Start(0x04);
  host::CanRawNode node(kBus);
  node.SetSilent(true);
  Put(TXB, 0x20);
  Put(TXB + 1, 0x00);
  Put(CMR, 0x01);
  host::ClockAdvance(1); // unacknowledged, repeating
  // The abort command gives up the repeating frame. The buffer is released and the transmit
  // interrupt comes although nothing was delivered.
  Put(CMR, 0x02);
  host::ClockAdvance(1);
  EXPECT_EQ(Get(SR) & 0x04, 0x04);
  EXPECT_EQ(Get(IR) & 0x02, 0x02);
  // The node could acknowledge again from here on, so a frame still being repeated would reach it
  // in the next millisecond.
  node.SetSilent(false);
  host::ClockAdvance(1);
  EXPECT_TRUE(node.Take().empty());
}

// The parallel-port board, driven with the nibble and byte protocols.
class ParallelBoardTest : public CanFixture {
protected:
  // Offset 0 is the data register, 1 the status and 2 the control; the port's extended control
  // register is at 0x402.
  static constexpr std::uint16_t kPort = 0x278;
  void SetUp() override {
    CanFixture::SetUp();
    board_ = host::CanParallelBoard::Attach(kPort, kIrq, kBus);
    ASSERT_NE(board_, nullptr);
  }
  void TearDown() override {
    board_.reset();
    EtsPicEnable(kIrq, 1);
    host::InterruptWaitIdle();
    EtsPicEnable(kIrq, 0);
    CanFixture::TearDown();
  }
  void Out(unsigned offset, std::uint8_t v) { host::PortWrite(kPort + offset, 1, v); }
  std::uint8_t In(unsigned offset) {
    return static_cast<std::uint8_t>(host::PortRead(kPort + offset, 1));
  }
  void Write(std::uint8_t reg, std::uint8_t value) {
    // The register number is put out with control bit 0 clear and the value with it set; clearing
    // the bit again ends the access.
    Out(2, 0x16);
    Out(0, reg);
    Out(2, 0x17);
    Out(0, value);
    Out(2, 0x16);
  }
  std::uint8_t NibbleRead(std::uint8_t reg) {
    // The lower three bits of a nibble come from status bits 3-5 and the top one from bit 7,
    // inverted: status 0x10 gives 2 | 8 = 0xA.
    auto nibble = [](std::uint8_t s) { return (s >> 3 & 7) | (~s >> 4 & 8); };
    Out(2, 0x16);
    // Bit 7 beside the register number asks for a read. The high nibble comes first, and writing
    // 0x40 to the data register then selects the low one.
    Out(0, reg | 0x80);
    Out(2, 0x17);
    const int high = nibble(In(1));
    Out(0, 0x40);
    const int low = nibble(In(1));
    Out(2, 0x16);
    return static_cast<std::uint8_t>(high << 4 | low);
  }
  std::uint8_t ByteRead(std::uint8_t reg) {
    Out(2, 0x14);
    Out(0, reg | 0x80);
    // Control bit 5 turns the data lines around so that the board can drive them; the last write
    // turns them back for the next address.
    Out(2, 0x35);
    const std::uint8_t v = In(0);
    Out(2, 0x14);
    return v;
  }
  std::unique_ptr<host::CanParallelBoard> board_;
};

TEST_F(ParallelBoardTest, NibbleAndByteProtocolsReachTheRegisters) {
  Write(4, 0xA5);
  Write(5, 0x3C);
  EXPECT_EQ(NibbleRead(4), 0xA5);
  EXPECT_EQ(NibbleRead(5), 0x3C);
  EXPECT_EQ(NibbleRead(0), 0x01);
  // Byte mode reads the data lines only once the port is in byte mode.
  EXPECT_NE(ByteRead(4), 0xA5);
  // Keeps the lower five bits and sets the mode in the top three to 001, byte mode.
  host::PortWrite(kPort + 0x402, 1, (host::PortRead(kPort + 0x402, 1) & 0x1F) | 0x20);
  EXPECT_EQ(ByteRead(4), 0xA5);
  // The controller's own trace ends with register 4, so the byte read reached the chip and not
  // just the port.
  EXPECT_EQ(board_->Controller().Trace().Snapshot().back().address, 4u);
}

TEST_F(ParallelBoardTest, InterruptsReachTheLineOnlyWithControlBit4) {
  host::CanRawNode node(kBus);
  Write(5, 0xFF);
  Write(7, 0x14);
  // Leaves reset mode with the receive interrupt enabled, so the mask and bit timing have to be
  // written before it.
  Write(0, 0x02);
  Out(2, 0x04); // bit 4 clear
  node.Send(Frame(0x100, {}));
  host::ClockAdvance(1);
  EXPECT_FALSE(host::PicRequested(kIrq));
  EXPECT_EQ(In(1) & 0x40, 0x00); // nACK low: the controller interrupts
  Out(2, 0x14);
  node.Send(Frame(0x101, {}));
  host::ClockAdvance(1);
  EXPECT_TRUE(host::PicRequested(kIrq));
}

// The PCI board behind its PLX 9050 bridge.
class PciBoardTest : public CanFixture {
protected:
  void SetUp() override {
    CanFixture::SetUp();
    // machine_ is a member and so exists before SetUp runs; the reload then finds its bridge for
    // Attach.
    host::PciReload();
    board_ = host::CanPciBoard::Attach(kBus, 2);
    ASSERT_NE(board_, nullptr);
  }
  void TearDown() override {
    board_.reset();
    CanFixture::TearDown();
  }
  // bar0 holds the bridge's registers, bar2 the first controller and bar4 the second; the
  // addresses in the test are these.
  MachineFile machine_{"[PCI]\n00:0a.0 = 10b5:9050 subsystem=1971:3451 irq=11 bar0=f9800000 "
                       "bar2=f8800000 bar4=f9000000\n"};
  std::unique_ptr<host::CanPciBoard> board_;
};

TEST_F(PciBoardTest, BridgeShowsControllerInterruptsAndHoldsControllersInReset) {
  ASSERT_EQ(board_->Controllers(), 2);
  EXPECT_EQ(host::PhysRead(0xF980004C, 4), 0x49u);
  // The second controller, on bus 2, receives.
  host::CanRawNode node(2);
  const std::uint32_t second = 0xF9000000;
  // The controller is still in its power-on reset mode, so the mask and timing are taken; the
  // write to CR then starts it.
  host::PhysWrite(second + AMR, 1, 0xFF);
  host::PhysWrite(second + BTR1, 1, 0x14);
  host::PhysWrite(second + CR, 1, 0x02);
  node.Send(Frame(0x100, {}));
  host::ClockAdvance(1);
  // The second controller's request appears as bit 5 on top of the idle value 0x49.
  EXPECT_EQ(host::PhysRead(0xF980004C, 4), 0x49u | 0x20);
  EXPECT_TRUE(host::PicRequested(11));
  EXPECT_EQ(host::PhysRead(0xF8800000 + CR, 1), 0x01u);

  // Control bit 2 low holds the first controller in reset.
  host::PhysWrite(0xF9800050, 4, 0x20);
  host::PhysWrite(0xF8800000 + CR, 1, 0x00);
  EXPECT_EQ(host::PhysRead(0xF8800000 + CR, 1), 0x01u);
  host::PhysWrite(0xF9800050, 4, 0x24);
  host::PhysWrite(0xF8800000 + CR, 1, 0x00);
  EXPECT_EQ(host::PhysRead(0xF8800000 + CR, 1), 0x00u);
  EtsPicEnable(11, 1);
  host::InterruptWaitIdle();
  EtsPicEnable(11, 0);
}

} // namespace
