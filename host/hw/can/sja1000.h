#pragma once
// An SJA1000 CAN controller in BasicCAN mode with a 16 MHz clock, on a CAN
// bus. Registers 0-31: control, command, status, interrupt; acceptance code
// and mask, bus timing 0 and 1, output control (all four only in reset
// mode, reading 0xFF otherwise); the transmit buffer 10-19 (written in
// operating mode while released); the receive buffer 20-29, a window on the
// 64-byte receive FIFO; the clock divider 31 (written in reset mode).
//
// Commands: transmission request, abort, release receive buffer, clear data
// overrun. Reading the interrupt register clears it, except the receive
// interrupt, which stays while the FIFO holds a frame. A frame that does not
// fit into the FIFO is lost with a data overrun. The bit rate comes from the
// bus timing registers. The error status (error counter at 96 or more) and
// the bus status (bus-off, which also sets reset mode) raise the error
// interrupt on every change; leaving reset mode while bus-off starts the
// recovery of 128 x 11 recessive bits.
//
// The controller's interrupt output reaches the processor through its
// board, which sets the interrupt line.

#include <cstdint>
#include <deque>
#include <functional>

#include "host/hw/bus_trace.h"
#include "host/hw/can/can_bus.h"

namespace host {

constexpr std::uint32_t kSja1000Clock = 16000000;

class Sja1000 final : public CanNode {
public:
  explicit Sja1000(unsigned bus);
  ~Sja1000() override;

  // Register access from the processor side (any thread).
  std::uint8_t Read(unsigned reg);
  void Write(unsigned reg, std::uint8_t value);

  // The board's reset: power-on state, reset mode.
  void HardwareReset();
  // Held in reset by the board (registers keep their reset values and
  // writes are lost) until released.
  void HoldReset(bool held);

  // Called with the bus lock held whenever an enabled interrupt arises;
  // the board raises its PIC line from it.
  void SetInterruptLine(std::function<void(Sja1000 &)> raise);
  // The interrupt output: an interrupt register bit 0-4 is set.
  bool InterruptActive();

  // Every register access from the processor side: address = register.
  BusTrace &Trace() { return trace_; }

  // A defective controller: reset requests do not take, so that it never
  // reports reset mode (for tests of failing starts).
  void JamResetRequest(bool jammed);

  // The bit rate its bus timing registers give.
  std::uint32_t BitRate();

  // Raises a PIC line for the controller: from the interrupt line callback
  // (the bus lock is held there).
  void RaisePicLine(int irq) { RaiseInterrupt(irq); }

private:
  void OnReceived(const CanBusFrame &frame, std::uint64_t timeNs) override;
  void OnSent(std::uint64_t timeNs) override;
  void OnOfferDropped(std::uint64_t timeNs) override;
  void OnErrorState() override;

  std::uint8_t ReadLocked(unsigned reg);
  void WriteLocked(unsigned reg, std::uint8_t value);
  void Command(std::uint8_t bits);
  void EnterReset();
  void LeaveReset();
  void PowerOn();
  void Interrupt(std::uint8_t bit);
  std::uint8_t Status() const;
  std::uint32_t RateLocked() const;

  BusTrace trace_{4096};
  std::function<void(Sja1000 &)> raise_;
  bool held_ = false;
  bool jammed_ = false;

  std::uint8_t control_ = 0;
  std::uint8_t interrupts_ = 0; // bits 0-4
  std::uint8_t acceptanceCode_ = 0, acceptanceMask_ = 0;
  std::uint8_t timing0_ = 0, timing1_ = 0;
  std::uint8_t outputControl_ = 0, clockDivider_ = 0, test_ = 0;
  std::uint8_t transmitBuffer_[10] = {};
  bool transmitPending_ = false; // transmit buffer locked
  bool transmitComplete_ = true;
  bool overrun_ = false;
  bool lastWarning_ = false, lastBusOff_ = false;

  // The receive FIFO: 64 bytes of RAM in a ring, and the length of each
  // frame it holds, oldest first.
  std::uint8_t fifo_[64] = {};
  unsigned fifoRead_ = 0;
  unsigned fifoUsed_ = 0;
  std::deque<unsigned> fifoFrames_;
};

} // namespace host
