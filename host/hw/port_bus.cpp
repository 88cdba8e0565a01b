/*
 * Routes each port access to the device that claimed the port and records it in one trace.
 * PortBusAttach stores a device in a slot and writes that slot's number into the table entries of
 * its ports. An access looks the device up under the bus lock but calls it with the lock released,
 * so a device may use the bus itself. The C functions at the end only convert types around
 * PortRead and PortWrite.
 */
#include "host/hw/port_bus.h"

#include <array>
#include <mutex>
#include <vector>

namespace host {
namespace {

constexpr unsigned kPorts = 0x10000;
constexpr std::size_t kTraceCapacity = 4096;

// Each port names the slot of its device (0: unclaimed), so routing an access
// costs one table read; devices are held by shared pointers so that a claim
// released while an access is in flight does not destroy the device under it.
struct Bus {
  std::mutex lock;
  std::array<std::uint16_t, kPorts> slotOfPort{};
  std::vector<std::shared_ptr<PortDevice>> slots{nullptr}; // slot 0 stays empty
  BusTrace trace{kTraceCapacity};
};

Bus &TheBus() {
  static Bus *bus = new Bus; // used by device threads until the very end
  return *bus;
}

std::uint32_t AllOnes(unsigned width) {
  // Width 4 is handled apart because shifting a 32-bit value by 32 is undefined; width 1 gives
  // 0xFF, width 2 gives 0xFFFF.
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

std::shared_ptr<PortDevice> DeviceAt(std::uint16_t port) {
  Bus &bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  return bus.slots[bus.slotOfPort[port]];
}

} // namespace

PortClaim &PortClaim::operator=(PortClaim &&other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = 0;
  }
  return *this;
}

void PortClaim::Release() {
  if (slot_ == 0)
    return;
  // Declared before the guard, so it goes out of scope after the guard has unlocked. A device
  // whose destructor used the bus would otherwise deadlock on it.
  std::shared_ptr<PortDevice> device; // destroyed outside the bus lock
  Bus &bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  for (std::uint16_t &slot : bus.slotOfPort)
    if (slot == slot_)
      slot = 0;
  device = std::move(bus.slots[slot_]);
  slot_ = 0;
}

PortClaim PortBusAttach(std::uint16_t first, unsigned count, std::shared_ptr<PortDevice> device) {
  if (count == 0 || first + count > kPorts || !device)
    return PortClaim();
  Bus &bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  // The whole range is checked before any entry is written, so a refused claim leaves the table as
  // it was.
  for (unsigned port = first; port < first + count; ++port)
    if (bus.slotOfPort[port] != 0)
      return PortClaim();
  unsigned slot = 1;
  // Takes the lowest slot that a release has emptied, and ends at size() when none is free.
  while (slot < bus.slots.size() && bus.slots[slot])
    ++slot;
  // Slot numbers must fit the table's 16-bit entries.
  if (slot >= 0xFFFF)
    return PortClaim();
  if (slot == bus.slots.size())
    bus.slots.push_back(nullptr);
  bus.slots[slot] = std::move(device);
  for (unsigned port = first; port < first + count; ++port)
    bus.slotOfPort[port] = static_cast<std::uint16_t>(slot);
  return PortClaim(slot);
}

std::uint32_t PortRead(std::uint16_t port, unsigned width) {
  std::shared_ptr<PortDevice> device = DeviceAt(port);
  std::uint32_t value = device ? device->PortRead(port, width) & AllOnes(width) : AllOnes(width);
  TheBus().trace.Record(port, width, false, value);
  return value;
}

void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) {
  value &= AllOnes(width);
  // Recorded before the device acts, so accesses made while handling this write follow it in the
  // trace. A read can only be recorded afterwards, once its value is known.
  TheBus().trace.Record(port, width, true, value);
  if (std::shared_ptr<PortDevice> device = DeviceAt(port))
    device->PortWrite(port, width, value);
}

BusTrace &PortTrace() {
  return TheBus().trace;
}

} // namespace host

extern "C" {

int _inp(unsigned short port) {
  // The value was cut to one byte before the cast, so an unclaimed port reads as 255 here, not -1.
  return static_cast<int>(host::PortRead(port, 1));
}
unsigned short _inpw(unsigned short port) {
  return static_cast<unsigned short>(host::PortRead(port, 2));
}
unsigned long _inpd(unsigned short port) {
  return host::PortRead(port, 4);
}
int _outp(unsigned short port, int value) {
  host::PortWrite(port, 1, static_cast<std::uint32_t>(value));
  return value;
}
unsigned short _outpw(unsigned short port, unsigned short value) {
  host::PortWrite(port, 2, value);
  return value;
}
unsigned long _outpd(unsigned short port, unsigned long value) {
  host::PortWrite(port, 4, static_cast<std::uint32_t>(value));
  return value;
}

int inp(unsigned short port) {
  return _inp(port);
}
unsigned short inpw(unsigned short port) {
  return _inpw(port);
}
unsigned long inpd(unsigned short port) {
  return _inpd(port);
}
int outp(unsigned short port, int value) {
  return _outp(port, value);
}
unsigned short outpw(unsigned short port, unsigned short value) {
  return _outpw(port, value);
}
unsigned long outpd(unsigned short port, unsigned long value) {
  return _outpd(port, value);
}

} // extern "C"
