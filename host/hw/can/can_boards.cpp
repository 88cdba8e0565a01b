/*
 * Puts emulated CAN controllers behind three kinds of board hardware: a memory window, a parallel
 * port and a PCI bridge. Each Attach creates the controllers, connects their interrupt callback,
 * and claims address ranges for models that translate bus accesses into byte-wide register
 * accesses. Models share ownership of the controllers with the board, and callbacks that need a
 * model hold it weakly. If a claim fails, the half-built board is dropped and null is returned.
 */
#include "host/hw/can/can_boards.h"

#include <mutex>

#include "host/hw/pci.h"

namespace host {
namespace {

constexpr unsigned kRegisters = 32;

std::uint32_t Ones(unsigned width) {
  // Width 4 is handled apart because shifting a 32-bit value by 32 is undefined; width 2 gives
  // 0xFFFF.
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

// Byte accesses reach the controller; wider ones are split into bytes.
std::uint32_t ReadBytes(Sja1000 &c, std::uint32_t offset, unsigned width) {
  std::uint32_t value = 0;
  // The lowest register lands in the lowest byte. Bytes past register 31 read as 0xFF without
  // touching the controller, so a 2-byte read at 31 has 0xFF on top.
  for (unsigned i = 0; i < width; ++i) {
    const std::uint32_t reg = offset + i;
    value |= std::uint32_t{reg < kRegisters ? c.Read(reg) : 0xFFu} << (8 * i);
  }
  return value;
}

void WriteBytes(Sja1000 &c, std::uint32_t offset, unsigned width, std::uint32_t value) {
  // Registers are written in ascending order, low byte first, and bytes past register 31 are
  // dropped.
  for (unsigned i = 0; i < width; ++i)
    if (offset + i < kRegisters)
      c.Write(offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

// ----- memory window -----

constexpr std::uint32_t kWindowReset = 0x100;
constexpr std::uint32_t kWindowSize = 0x200;

class WindowDeviceModel final : public WindowDevice {
public:
  explicit WindowDeviceModel(std::shared_ptr<Sja1000> c) : c_(std::move(c)) {}
  std::uint32_t WindowRead(std::uint32_t offset, unsigned width) override {
    return offset < kWindowReset ? ReadBytes(*c_, offset, width) : Ones(width);
  }
  void WindowWrite(std::uint32_t offset, unsigned width, std::uint32_t value) override {
    // The value written does not matter, but the access must start exactly at 0x100; writes above
    // that offset are ignored.
    if (offset == kWindowReset)
      c_->HardwareReset();
    else if (offset < kWindowReset)
      WriteBytes(*c_, offset, width, value);
  }

private:
  std::shared_ptr<Sja1000> c_;
};

// ----- parallel port -----

constexpr std::uint8_t kControlStrobe = 0x01;
constexpr std::uint8_t kControlInterrupt = 0x10;
constexpr std::uint8_t kControlInput = 0x20;
constexpr std::uint8_t kReadFlag = 0x80;
constexpr std::uint8_t kLowNibble = 0x40;
constexpr std::uint8_t kEcrModeMask = 0xE0;
constexpr std::uint8_t kEcrByteMode = 0x20;
constexpr std::uint8_t kEcrPowerOn = 0x15;
constexpr std::uint16_t kEcrBlock = 0x400;
constexpr std::uint16_t kEcr = 2; // in the block at base + 0x400

class ParallelPortModel final : public PortDevice {
public:
  ParallelPortModel(std::shared_ptr<Sja1000> c, std::uint16_t base)
      : c_(std::move(c)), base_(base) {}

  // Called from the controller's interrupt callback. It reads the atomic instead of taking lock_,
  // because register accesses are made with lock_ held and a callback from inside one would
  // otherwise wait for itself.
  bool InterruptsEnabled() const { return (control_.load() & kControlInterrupt) != 0; }

  std::uint32_t PortRead(std::uint16_t port, unsigned) override {
    std::lock_guard<std::mutex> guard(lock_);
    switch (port - base_) {
    case 0:
      // The fetched value shows only with both the input bit set and byte mode selected; otherwise
      // the last data byte written reads back.
      return (control_ & kControlInput) && (ecr_ & kEcrModeMask) == kEcrByteMode ? fetched_ : data_;
    case 1:
      return Status();
    case 2:
      return control_ | 0xC0;
    case kEcrBlock + kEcr:
      return ecr_;
    default:
      return 0xFF;
    }
  }

  void PortWrite(std::uint16_t port, unsigned, std::uint32_t value) override {
    std::lock_guard<std::mutex> guard(lock_);
    const auto byte = static_cast<std::uint8_t>(value);
    // One model serves both claimed ranges, so the distance from base_ tells the registers apart:
    // 0 to 2 for the basic ones, 0x402 for the extended control.
    switch (port - base_) {
    case 0:
      data_ = byte;
      break;
    case 2:
      Control(byte);
      break;
    case kEcrBlock + kEcr:
      ecr_ = byte;
      break;
    default:
      break;
    }
  }

private:
  void Control(std::uint8_t next) {
    const std::uint8_t before = control_;
    control_ = next;
    // To write 0xAA to register 5: data 0x05, strobe up latches the address, data 0xAA, strobe
    // down passes it on. Rewriting control without changing bit 0 does nothing to the controller.
    if (!(before & kControlStrobe) && (next & kControlStrobe)) {
      address_ = data_;
      // A read happens once, here, and both nibbles are later served from fetched_, so they belong
      // to the same register access. Data 0x85 fetches register 5.
      if (address_ & kReadFlag)
        fetched_ = c_->Read(address_ & 0x1F);
    } else if ((before & kControlStrobe) && !(next & kControlStrobe) && !(address_ & kReadFlag)) {
      c_->Write(address_ & 0x1F, data_);
      address_ = kReadFlag; // written once
    }
  }

  // Nibble bits 0-2 on status bits 3-5, bit 3 on BUSY (read inverted);
  // nACK low while the controller interrupts.
  std::uint8_t Status() const {
    // With 0xA5 fetched and data bit 6 clear the nibble is 0xA: its low bits 010 give 0x10, its
    // set bit 3 leaves BUSY clear, and without an interrupt the result is 0x57.
    const std::uint8_t nibble = data_ & kLowNibble ? fetched_ & 0x0F : fetched_ >> 4;
    std::uint8_t status = static_cast<std::uint8_t>((nibble & 0x07) << 3 | 0x07);
    if (!(nibble & 0x08))
      status |= 0x80;
    if (!c_->InterruptActive())
      status |= 0x40;
    return status;
  }

  std::shared_ptr<Sja1000> c_;
  const std::uint16_t base_;
  std::mutex lock_;
  std::uint8_t data_ = 0, fetched_ = 0xFF, address_ = kReadFlag, ecr_ = kEcrPowerOn;
  std::atomic<std::uint8_t> control_{0};
};

// ----- PCI -----

constexpr std::uint16_t kPlxVendor = 0x10B5, kPlx9050 = 0x9050, kBoardVendor = 0x1971;
constexpr unsigned kBar0 = 0x10, kBar2 = 0x18, kBar4 = 0x20, kSubsystem = 0x2C, kIrqLine = 0x3C;
constexpr std::uint32_t kBridgeSize = 0x80, kControllerSize = 0x80;
constexpr std::uint32_t kIntcsr = 0x4C, kCntrl = 0x50;
constexpr std::uint32_t kIntcsrPowerOn = 0x49;
constexpr std::uint32_t kIntcsrStatus[2] = {0x04, 0x20};
constexpr std::uint32_t kIntcsrEnable[2] = {0x01, 0x08};
constexpr std::uint32_t kIntcsrPci = 0x40;
constexpr std::uint32_t kCntrlRun[2] = {0x04, 0x20};
constexpr std::uint32_t kCntrlPowerOn = 0x24;

class PlxBridgeModel final : public WindowDevice {
public:
  PlxBridgeModel(std::shared_ptr<Sja1000> first, std::shared_ptr<Sja1000> second)
      : c_{std::move(first), std::move(second)} {}

  // Lock-free for the same reason as on the parallel port: WindowWrite calls HoldReset with lock_
  // held. Both the controller's own enable bit and the common PCI bit must be set.
  bool Enabled(int n) const {
    const std::uint32_t intcsr = intcsr_.load();
    return (intcsr & kIntcsrEnable[n]) && (intcsr & kIntcsrPci);
  }

  std::uint32_t WindowRead(std::uint32_t offset, unsigned width) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (offset == kIntcsr && width == 4) {
      std::uint32_t value = intcsr_.load();
      // Status bits are worked out at each read from the controllers' present state. On a board
      // with one controller the second pointer is null and its bit stays as stored.
      for (int n = 0; n < 2; ++n)
        if (c_[n] && c_[n]->InterruptActive())
          value |= kIntcsrStatus[n];
      return value;
    }
    if (offset == kCntrl && width == 4)
      return cntrl_;
    return Ones(width);
  }

  void WindowWrite(std::uint32_t offset, unsigned width, std::uint32_t value) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (offset == kIntcsr && width == 4) {
      // Status bits are never stored, so a driver that writes back what it read cannot leave a
      // stale interrupt showing.
      intcsr_ = value & ~(kIntcsrStatus[0] | kIntcsrStatus[1]);
    } else if (offset == kCntrl && width == 4) {
      cntrl_ = value;
      // Writing 0x04 lets the first controller run and holds the second in reset.
      for (int n = 0; n < 2; ++n)
        if (c_[n])
          c_[n]->HoldReset(!(value & kCntrlRun[n]));
    }
  }

private:
  std::shared_ptr<Sja1000> c_[2];
  std::mutex lock_;
  std::atomic<std::uint32_t> intcsr_{kIntcsrPowerOn};
  std::uint32_t cntrl_ = kCntrlPowerOn;
};

class ControllerWindowModel final : public WindowDevice {
public:
  explicit ControllerWindowModel(std::shared_ptr<Sja1000> c) : c_(std::move(c)) {}
  std::uint32_t WindowRead(std::uint32_t offset, unsigned width) override {
    return ReadBytes(*c_, offset, width);
  }
  void WindowWrite(std::uint32_t offset, unsigned width, std::uint32_t value) override {
    WriteBytes(*c_, offset, width, value);
  }

private:
  std::shared_ptr<Sja1000> c_;
};

} // namespace

std::unique_ptr<CanWindowBoard> CanWindowBoard::Attach(std::uint32_t base, int irq, unsigned bus) {
  auto board = std::make_unique<CanWindowBoard>();
  board->controller_ = std::make_shared<Sja1000>(bus);
  // Captures only the line number, so the controller does not own anything that owns it.
  board->controller_->SetInterruptLine([irq](Sja1000 &c) { c.RaisePicLine(irq); });
  board->claim_ =
      PhysAttach(base, kWindowSize, std::make_shared<WindowDeviceModel>(board->controller_));
  return board->claim_.Claimed() ? std::move(board) : nullptr;
}

std::unique_ptr<CanParallelBoard> CanParallelBoard::Attach(std::uint16_t base, int irq,
                                                           unsigned bus) {
  // The highest port used is base + 0x402, which must fit in 16 bits: 0xFBFD is the last base
  // accepted.
  if (base > 0xFFFF - kEcrBlock - kEcr)
    return nullptr;
  auto board = std::make_unique<CanParallelBoard>();
  board->controller_ = std::make_shared<Sja1000>(bus);
  auto port = std::make_shared<ParallelPortModel>(board->controller_, base);
  // The model owns the controller and the controller owns its callback; a shared pointer in the
  // callback would close a cycle and neither would be freed.
  std::weak_ptr<ParallelPortModel> weak = port;
  board->controller_->SetInterruptLine([irq, weak](Sja1000 &c) {
    if (auto p = weak.lock(); p && p->InterruptsEnabled())
      c.RaisePicLine(irq);
  });
  board->ports_ = PortBusAttach(base, 3, port);
  board->extended_ = PortBusAttach(static_cast<std::uint16_t>(base + kEcrBlock), 3, port);
  if (!board->ports_.Claimed() || !board->extended_.Claimed())
    return nullptr;
  return board;
}

std::unique_ptr<CanPciBoard> CanPciBoard::Attach(unsigned firstBus, unsigned secondBus) {
  // The low half is the subsystem vendor and the high half the board id, so 0x34511971 is a board
  // with two controllers.
  const std::uint32_t subsystem = PciDeviceRegister(kPlxVendor, kPlx9050, kSubsystem, 0);
  if ((subsystem & 0xFFFF) != kBoardVendor)
    return nullptr;
  int controllers = 0;
  switch (subsystem >> 16) {
  case 0x3450:
  case 0x3460:
    controllers = 1;
    break;
  case 0x3451:
  case 0x3455:
    controllers = 2;
    break;
  default:
    return nullptr;
  }
  auto board = std::make_unique<CanPciBoard>();
  board->controllers_ = controllers;
  const int irq = static_cast<int>(PciDeviceRegister(kPlxVendor, kPlx9050, kIrqLine, 0) & 0xFF);
  const unsigned buses[2] = {firstBus, secondBus};
  for (int n = 0; n < controllers; ++n)
    board->controller_[n] = std::make_shared<Sja1000>(buses[n]);
  // With one controller the second argument is null, which the bridge checks for.
  auto bridge = std::make_shared<PlxBridgeModel>(board->controller_[0], board->controller_[1]);
  std::weak_ptr<PlxBridgeModel> weak = bridge;
  const unsigned bars[2] = {kBar2, kBar4};
  for (int n = 0; n < controllers; ++n) {
    // Weak for the same reason as on the parallel port; n is copied because the callback outlives
    // the loop.
    board->controller_[n]->SetInterruptLine([irq, weak, n](Sja1000 &c) {
      if (auto b = weak.lock(); b && b->Enabled(n))
        c.RaisePicLine(irq);
    });
    const std::uint32_t bar = PciDeviceRegister(kPlxVendor, kPlx9050, bars[n], 0);
    board->windows_[n] = PhysAttach(bar, kControllerSize,
                                    std::make_shared<ControllerWindowModel>(board->controller_[n]));
    if (!board->windows_[n].Claimed())
      return nullptr;
  }
  board->bridge_ =
      PhysAttach(PciDeviceRegister(kPlxVendor, kPlx9050, kBar0, 0), kBridgeSize, bridge);
  if (!board->bridge_.Claimed())
    return nullptr;
  return board;
}

} // namespace host
