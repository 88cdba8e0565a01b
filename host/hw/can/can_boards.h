#pragma once
// CAN interface boards with SJA1000 controllers, on the panel's buses:
//
// - memory window (ISA): the controller's registers at base + n, a write of
//   base + 0x100 resets the board; interrupts on an ISA line;
// - parallel port: data, status and control at base..base+2, the extended
//   control register at base + 0x402. The board latches a register address
//   from the data lines on the rising edge of control bit 0 (data bit 7 set:
//   a read, fetched then), writes the data lines to it on the falling edge;
//   a fetched value shows on status bits 3, 4, 5 and 7 (inverted), high
//   nibble while data bit 6 is clear, and on the data lines while control
//   bit 5 is set with the port in byte mode (extended control 001). The
//   controller's interrupt reaches the port's line on nACK while control
//   bit 4 is set;
// - PCI, behind a PLX 9050 bridge ([PCI] 10b5:9050, subsystem 1971:3450,
//   3460: one controller; 3451, 3455: two): the bridge's registers at BAR0
//   (interrupt control and status at 0x4C, power-on 0x49: bits 0 and 3
//   enable the controllers' interrupts, bits 2 and 5 show them, bit 6
//   enables the PCI interrupt; control at 0x50, whose bits 2 and 5 hold the
//   first and second controller in reset while clear), the controllers at
//   BAR2 and BAR4; interrupts on the function's line.
//
// Each attach returns null when the board's addresses are taken (or, for
// PCI, when [PCI] has no such board).

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/hw/can/sja1000.h"
#include "host/hw/memory_window.h"
#include "host/hw/port_bus.h"

namespace host {

class CanWindowBoard {
public:
  static std::unique_ptr<CanWindowBoard> Attach(std::uint32_t base, int irq, unsigned bus);
  Sja1000 &Controller() { return *controller_; }

private:
  std::shared_ptr<Sja1000> controller_;
  WindowClaim claim_;
};

class CanParallelBoard {
public:
  static std::unique_ptr<CanParallelBoard> Attach(std::uint16_t base, int irq, unsigned bus);
  Sja1000 &Controller() { return *controller_; }

private:
  std::shared_ptr<Sja1000> controller_;
  PortClaim ports_, extended_;
};

class CanPciBoard {
public:
  // The controllers go on buses firstBus and secondBus.
  static std::unique_ptr<CanPciBoard> Attach(unsigned firstBus, unsigned secondBus);
  int Controllers() const { return controllers_; }
  Sja1000 &Controller(int n) { return *controller_[n]; }

private:
  int controllers_ = 0;
  std::shared_ptr<Sja1000> controller_[2];
  WindowClaim bridge_, windows_[2];
};

} // namespace host
