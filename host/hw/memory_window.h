#pragma once
// Physical memory of the panel that lives at fixed addresses (a board's
// memory window, the non-volatile window, memory kept free for the next
// program): plain mappings at exactly those addresses, so that code that was
// handed an address uses it as it is.
//
// A device model can be attached to an address range. Code whose behaviour
// depends on a device reacting to its registers reaches it through PhysRead
// and PhysWrite, which go to the attached model, else to the plain memory,
// else (nothing there) read all ones and drop the write. These accesses land
// in the bus trace.

#include <cstdint>
#include <memory>

#include "host/hw/bus_trace.h"

namespace host {

// A mapping of plain memory at a fixed address, unmapped when it goes away.
class PhysicalWindow {
public:
  enum Access { kReadWrite, kReadWriteExecute };

  PhysicalWindow() = default;
  PhysicalWindow(PhysicalWindow &&other) noexcept;
  PhysicalWindow &operator=(PhysicalWindow &&other) noexcept;
  PhysicalWindow(const PhysicalWindow &) = delete;
  PhysicalWindow &operator=(const PhysicalWindow &) = delete;
  ~PhysicalWindow() { Unmap(); }

  // Maps size bytes at address (a page boundary). With a file descriptor the
  // window shows the file's first size bytes and writes reach the file (the
  // caller keeps ownership of the descriptor); without one it is zero-filled
  // memory. The window is empty when the address is not page aligned, the
  // size is 0, or anything else is mapped in the range already.
  static PhysicalWindow Map(std::uint32_t address, std::uint32_t size, Access access = kReadWrite,
                            int fd = -1);

  bool Mapped() const { return size_ != 0; }
  std::uint32_t Address() const { return address_; }
  std::uint32_t Size() const { return size_; }
  void *Base() const;
  void Unmap();

private:
  std::uint32_t address_ = 0;
  std::uint32_t size_ = 0;
};

// A device model behind a physical address range. Offsets count from the
// start of the range; widths are 1, 2 or 4 bytes.
class WindowDevice {
public:
  virtual ~WindowDevice() = default;
  virtual std::uint32_t WindowRead(std::uint32_t offset, unsigned width) = 0;
  virtual void WindowWrite(std::uint32_t offset, unsigned width, std::uint32_t value) = 0;
};

// An attachment of a device to a range, detached when it goes away.
class WindowClaim {
public:
  WindowClaim() = default;
  WindowClaim(WindowClaim &&other) noexcept : id_(other.id_) { other.id_ = 0; }
  WindowClaim &operator=(WindowClaim &&other) noexcept;
  WindowClaim(const WindowClaim &) = delete;
  WindowClaim &operator=(const WindowClaim &) = delete;
  ~WindowClaim() { Release(); }

  bool Claimed() const { return id_ != 0; }
  void Release();

private:
  friend WindowClaim PhysAttach(std::uint32_t, std::uint32_t, std::shared_ptr<WindowDevice>);
  explicit WindowClaim(unsigned id) : id_(id) {}
  unsigned id_ = 0;
};

// Attaches the device to address .. address+size-1; the claim is empty when
// the range is empty, wraps, or overlaps another device's range.
WindowClaim PhysAttach(std::uint32_t address, std::uint32_t size,
                       std::shared_ptr<WindowDevice> device);

std::uint32_t PhysRead(std::uint32_t address, unsigned width);
void PhysWrite(std::uint32_t address, unsigned width, std::uint32_t value);

// The trace of PhysRead and PhysWrite.
BusTrace &PhysTrace();

} // namespace host
