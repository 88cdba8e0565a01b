#pragma once
// The processor's I/O port space. No access ever reaches real hardware: the
// bus routes each one to the device model that claimed the port, and a read
// of an unclaimed port gives all ones, as on an ISA bus with nothing behind
// it. Every access lands in the bus trace.

#include <cstdint>
#include <memory>

#include "host/hw/bus_trace.h"

namespace host {

// A device model on the port bus. Accesses come with the first port they
// touch and their width in bytes (1, 2 or 4); they may arrive from any
// thread, also from interrupt context.
class PortDevice {
public:
  virtual ~PortDevice() = default;
  virtual std::uint32_t PortRead(std::uint16_t port, unsigned width) = 0;
  virtual void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) = 0;
};

// A claim of a port range for one device, released when the claim goes away.
class PortClaim {
public:
  PortClaim() = default;
  PortClaim(PortClaim &&other) noexcept : slot_(other.slot_) { other.slot_ = 0; }
  PortClaim &operator=(PortClaim &&other) noexcept;
  PortClaim(const PortClaim &) = delete;
  PortClaim &operator=(const PortClaim &) = delete;
  ~PortClaim() { Release(); }

  bool Claimed() const { return slot_ != 0; }
  void Release();

private:
  friend PortClaim PortBusAttach(std::uint16_t, unsigned, std::shared_ptr<PortDevice>);
  explicit PortClaim(unsigned slot) : slot_(slot) {}
  unsigned slot_ = 0;
};

// Claims ports first .. first+count-1 for the device. The claim is empty
// (nothing attached) when count is 0, the range passes port 0xFFFF or any of
// its ports is claimed already.
PortClaim PortBusAttach(std::uint16_t first, unsigned count, std::shared_ptr<PortDevice> device);

std::uint32_t PortRead(std::uint16_t port, unsigned width);
void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value);

// The trace of every port access.
BusTrace &PortTrace();

} // namespace host

// The port instructions as the C run-time offers them.
extern "C" {
int _inp(unsigned short port);
unsigned short _inpw(unsigned short port);
unsigned long _inpd(unsigned short port);
int _outp(unsigned short port, int value);
unsigned short _outpw(unsigned short port, unsigned short value);
unsigned long _outpd(unsigned short port, unsigned long value);
int inp(unsigned short port);
unsigned short inpw(unsigned short port);
unsigned long inpd(unsigned short port);
int outp(unsigned short port, int value);
unsigned short outpw(unsigned short port, unsigned short value);
unsigned long outpd(unsigned short port, unsigned long value);
}
