/*
 * Models the register file of a BasicCAN controller and ties it to the simulated bus. Processor
 * accesses come in through Read and Write, which take the bus lock and trace the access; a
 * transmission request becomes an offered frame, whose outcome returns through OnSent or
 * OnOfferDropped. Received frames pass the acceptance filter into a ring FIFO that the receive
 * registers look into. Interrupt latches enabled causes and calls the board. The reset bit of the
 * control register decides which registers can be written and whether the node is on line.
 */
#include "host/hw/can/sja1000.h"

namespace host {
namespace {

enum : unsigned {
  kControl = 0,
  kCommand = 1,
  kStatus = 2,
  kInterrupt = 3,
  kAcceptanceCode = 4,
  kAcceptanceMask = 5,
  kTiming0 = 6,
  kTiming1 = 7,
  kOutputControl = 8,
  kTest = 9,
  kTransmitBuffer = 10,
  kReceiveBuffer = 20,
  kClockDivider = 31,
  kRegisters = 32,
};

// Control register: reset request and the four interrupt enables.
constexpr std::uint8_t kCrReset = 0x01;
constexpr std::uint8_t kCrBits = 0x1F;
// Interrupt bits; each is enabled by the control bit one place above it.
constexpr std::uint8_t kIrReceive = 0x01;
constexpr std::uint8_t kIrTransmit = 0x02;
constexpr std::uint8_t kIrError = 0x04;
constexpr std::uint8_t kIrOverrun = 0x08;
constexpr std::uint8_t kIrReserved = 0xE0; // read as ones
// Command bits.
constexpr std::uint8_t kCmdTransmit = 0x01;
constexpr std::uint8_t kCmdAbort = 0x02;
constexpr std::uint8_t kCmdRelease = 0x04;
constexpr std::uint8_t kCmdClearOverrun = 0x08;
// Status bits.
constexpr std::uint8_t kSrReceiveBuffer = 0x01;
constexpr std::uint8_t kSrOverrun = 0x02;
constexpr std::uint8_t kSrTransmitBuffer = 0x04;
constexpr std::uint8_t kSrTransmitComplete = 0x08;
constexpr std::uint8_t kSrError = 0x40;
constexpr std::uint8_t kSrBus = 0x80;

constexpr unsigned kFifoSize = 64;

} // namespace

Sja1000::Sja1000(unsigned bus) {
  PowerOn();
  Attach(bus);
}

Sja1000::~Sja1000() {
  Detach();
}

std::uint8_t Sja1000::Read(unsigned reg) {
  CanBus::Guard guard(*Bus());
  const std::uint8_t value = ReadLocked(reg);
  trace_.Record(reg, 1, false, value);
  return value;
}

void Sja1000::Write(unsigned reg, std::uint8_t value) {
  CanBus::Guard guard(*Bus());
  trace_.Record(reg, 1, true, value);
  // A write during a held reset still appears in the trace but changes no register.
  if (!held_)
    WriteLocked(reg, value);
}

void Sja1000::HardwareReset() {
  CanBus::Guard guard(*Bus());
  PowerOn();
}

void Sja1000::HoldReset(bool held) {
  CanBus::Guard guard(*Bus());
  // Only the step into the hold resets the registers. After release the controller is still in
  // reset mode, as PowerOn left it, until the control register is written.
  if (held && !held_)
    PowerOn();
  held_ = held;
}

void Sja1000::SetInterruptLine(std::function<void(Sja1000 &)> raise) {
  CanBus::Guard guard(*Bus());
  raise_ = std::move(raise);
}

bool Sja1000::InterruptActive() {
  CanBus::Guard guard(*Bus());
  return interrupts_ != 0;
}

void Sja1000::JamResetRequest(bool jammed) {
  CanBus::Guard guard(*Bus());
  jammed_ = jammed;
  if (jammed)
    LeaveReset();
}

std::uint32_t Sja1000::BitRate() {
  CanBus::Guard guard(*Bus());
  return RateLocked();
}

// Bit time = (1 + (TSEG1 + 1) + (TSEG2 + 1)) quanta of 2 x (BRP + 1) clocks.
std::uint32_t Sja1000::RateLocked() const {
  // With timing 0 = 0x00 and timing 1 = 0x1C the prescaler is 2 and the bit has 3 + 12 + 1 = 16
  // quanta, giving 16000000 / 32 = 500000 bit/s.
  const unsigned prescaler = 2 * ((timing0_ & 0x3F) + 1u);
  const unsigned quanta = 3 + (timing1_ & 0x0F) + ((timing1_ >> 4) & 0x07);
  return kSja1000Clock / (prescaler * quanta);
}

// Unlike EnterReset this also clears the fault confinement and the configuration registers. The
// interrupt callback and the held and jammed flags belong to the board or test and stay as they
// are.
void Sja1000::PowerOn() {
  SetOnline(false);
  ResetFaultConfinement();
  control_ = kCrReset;
  interrupts_ = 0;
  acceptanceCode_ = acceptanceMask_ = timing0_ = timing1_ = outputControl_ = 0;
  clockDivider_ = test_ = 0;
  transmitPending_ = false;
  transmitComplete_ = true;
  overrun_ = false;
  lastWarning_ = lastBusOff_ = false;
  fifoRead_ = fifoUsed_ = 0;
  fifoFrames_.clear();
}

std::uint8_t Sja1000::Status() const {
  std::uint8_t s = 0;
  if (!fifoFrames_.empty())
    s |= kSrReceiveBuffer;
  if (overrun_)
    s |= kSrOverrun;
  if (!transmitPending_)
    s |= kSrTransmitBuffer;
  if (transmitComplete_)
    s |= kSrTransmitComplete;
  if (ErrorWarning())
    s |= kSrError;
  if (BusOff())
    s |= kSrBus;
  return s;
}

std::uint8_t Sja1000::ReadLocked(unsigned reg) {
  const bool reset = (control_ & kCrReset) != 0;
  switch (reg) {
  case kControl:
    return control_;
  case kCommand:
    return 0xFF;
  case kStatus:
    return Status();
  case kInterrupt: {
    // The value is taken before the register is cleared, so the reader sees each latched cause
    // once. A lone receive interrupt reads as 0xE1.
    const std::uint8_t value = static_cast<std::uint8_t>(interrupts_ | kIrReserved);
    // The receive interrupt stays while a frame waits.
    interrupts_ = !fifoFrames_.empty() && (control_ & (kIrReceive << 1)) ? kIrReceive : 0;
    return value;
  }
  case kAcceptanceCode:
    return reset ? acceptanceCode_ : 0xFF;
  case kAcceptanceMask:
    return reset ? acceptanceMask_ : 0xFF;
  case kTiming0:
    return reset ? timing0_ : 0xFF;
  case kTiming1:
    return reset ? timing1_ : 0xFF;
  case kOutputControl:
    return reset ? outputControl_ : 0xFF;
  case kTest:
    return test_;
  case kClockDivider:
    return clockDivider_;
  default:
    // Register 20 shows the first byte of the oldest frame. The window wraps with the ring: with
    // fifoRead_ at 60, register 25 reads fifo_[1]. Reading does not move on to the next frame; the
    // release command does.
    if (reg >= kReceiveBuffer && reg < kReceiveBuffer + 10)
      return fifo_[(fifoRead_ + reg - kReceiveBuffer) % kFifoSize];
    return 0xFF; // transmit buffer and what lies beyond the registers
  }
}

void Sja1000::WriteLocked(unsigned reg, std::uint8_t value) {
  const bool reset = (control_ & kCrReset) != 0;
  switch (reg) {
  case kControl: {
    const bool toReset = (value & kCrReset) && !jammed_;
    control_ = static_cast<std::uint8_t>((value & kCrBits & ~kCrReset) | (toReset ? kCrReset : 0));
    // Only a change of the reset bit has side effects. Rewriting the control register with the bit
    // unchanged just updates the interrupt enables and keeps the FIFO and any pending
    // transmission.
    if (toReset && !reset)
      EnterReset();
    else if (!toReset && reset)
      LeaveReset();
    return;
  }
  case kCommand:
    if (!reset)
      Command(value);
    return;
  case kTest:
    test_ = value;
    return;
  default:
    break;
  }
  if (reset) {
    switch (reg) {
    case kAcceptanceCode:
      acceptanceCode_ = value;
      return;
    case kAcceptanceMask:
      acceptanceMask_ = value;
      return;
    case kTiming0:
      timing0_ = value;
      return;
    case kTiming1:
      timing1_ = value;
      return;
    case kOutputControl:
      outputControl_ = value;
      return;
    case kClockDivider:
      clockDivider_ = value;
      return;
    default:
      return;
    }
  }
  // While a transmission is pending the buffer is locked and bytes written to it are lost.
  if (reg >= kTransmitBuffer && reg < kTransmitBuffer + 10 && !transmitPending_)
    transmitBuffer_[reg - kTransmitBuffer] = value;
}

void Sja1000::Command(std::uint8_t bits) {
  if ((bits & kCmdTransmit) && !transmitPending_) {
    CanBusFrame frame;
    // The first byte holds identifier bits 10..3, the top three bits of the second hold bits 2..0.
    // Bytes 0x24 0x68 give identifier 0x123, no remote request and a length code of 8.
    frame.id = static_cast<std::uint16_t>(transmitBuffer_[0] << 3 | transmitBuffer_[1] >> 5);
    frame.remote = (transmitBuffer_[1] & 0x10) != 0;
    frame.dlc = transmitBuffer_[1] & 0x0F;
    for (unsigned i = 0; i < frame.DataBytes(); ++i)
      frame.data[i] = transmitBuffer_[2 + i];
    transmitPending_ = true;
    transmitComplete_ = false;
    Offer(frame);
  }
  // If the frame can no longer be withdrawn, it stays pending and its end is reported by OnSent or
  // OnOfferDropped. After a successful abort transmitComplete_ stays false, which tells an aborted
  // frame from a sent one.
  if ((bits & kCmdAbort) && transmitPending_ && Withdraw()) {
    transmitPending_ = false;
    Interrupt(kIrTransmit);
  }
  // The stored length says how far to move, since frames take 2 to 10 bytes. The receive interrupt
  // drops only with the last frame.
  if ((bits & kCmdRelease) && !fifoFrames_.empty()) {
    const unsigned length = fifoFrames_.front();
    fifoFrames_.pop_front();
    fifoRead_ = (fifoRead_ + length) % kFifoSize;
    fifoUsed_ -= length;
    if (fifoFrames_.empty())
      interrupts_ &= static_cast<std::uint8_t>(~kIrReceive);
  }
  if (bits & kCmdClearOverrun)
    overrun_ = false;
}

void Sja1000::EnterReset() {
  control_ |= kCrReset;
  Withdraw();
  transmitPending_ = false;
  transmitComplete_ = true;
  fifoFrames_.clear();
  fifoUsed_ = 0;
  overrun_ = false;
  interrupts_ = 0;
  SetOnline(false);
}

void Sja1000::LeaveReset() {
  control_ &= static_cast<std::uint8_t>(~kCrReset);
  // The rate is taken here once. The timing registers accept writes only in reset mode, so it
  // cannot go stale while the node is on line.
  SetOnline(true, RateLocked());
  if (BusOff())
    StartRecovery();
}

void Sja1000::Interrupt(std::uint8_t bit) {
  // The receive bit 0x01 is enabled by control bit 0x02, and so on upwards. A cause that is
  // disabled when it arises is not latched.
  if (!(control_ & (bit << 1)))
    return;
  interrupts_ |= bit;
  if (raise_)
    raise_(*this);
}

void Sja1000::OnReceived(const CanBusFrame &frame, std::uint64_t) {
  // Acceptance filter on identifier bits 10..3; mask bits set are ignored.
  if (((frame.id >> 3) ^ acceptanceCode_) & ~acceptanceMask_ & 0xFF)
    return;
  const unsigned length = 2 + frame.DataBytes();
  // A frame takes two header bytes plus its data. Six 8-byte frames fill 60 of the 64 bytes; a
  // seventh needs 10 and is lost, while a 2-byte frame needs 4 and still fits.
  if (fifoUsed_ + length > kFifoSize) {
    overrun_ = true;
    Interrupt(kIrOverrun);
    return;
  }
  const unsigned at = fifoRead_ + fifoUsed_;
  fifo_[at % kFifoSize] = static_cast<std::uint8_t>(frame.id >> 3);
  fifo_[(at + 1) % kFifoSize] =
      static_cast<std::uint8_t>((frame.id & 7) << 5 | (frame.remote ? 0x10 : 0) | frame.dlc);
  for (unsigned i = 0; i < frame.DataBytes(); ++i)
    fifo_[(at + 2 + i) % kFifoSize] = frame.data[i];
  fifoUsed_ += length;
  fifoFrames_.push_back(length);
  Interrupt(kIrReceive);
}

void Sja1000::OnSent(std::uint64_t) {
  transmitPending_ = false;
  transmitComplete_ = true;
  Interrupt(kIrTransmit);
}

// The buffer is released without setting transmitComplete_, so the status shows that the frame did
// not go out.
void Sja1000::OnOfferDropped(std::uint64_t) {
  transmitPending_ = false;
  Interrupt(kIrTransmit);
}

void Sja1000::OnErrorState() {
  const bool warning = ErrorWarning(), busOff = BusOff();
  // EnterReset is not used here because it would also empty the FIFO and clear the pending
  // interrupts.
  if (busOff && !lastBusOff_) {
    // Bus-off sets reset mode; the interrupt register keeps what it has.
    control_ |= kCrReset;
    Withdraw();
    transmitPending_ = false;
    SetOnline(false);
  }
  // Comparing with the last reported pair gives one error interrupt per change, even when warning
  // and bus-off change together.
  if (warning != lastWarning_ || busOff != lastBusOff_) {
    lastWarning_ = warning;
    lastBusOff_ = busOff;
    Interrupt(kIrError);
  }
}

} // namespace host
