/*
 * Routes physical accesses to attached devices or to memory mapped at fixed addresses. One
 * process-wide registry holds both lists under a single mutex; the move-only window and claim
 * objects add entries and remove them again when destroyed. A read or write looks for a device
 * first and then for a window, and calls the device only after the registry lock is released. Both
 * kinds of access are also recorded in the registry's trace.
 */
#include "host/hw/memory_window.h"

#include "host/hw/unchecked_copy.h"

#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace host {
namespace {

constexpr std::size_t kTraceCapacity = 4096;

struct Range {
  std::uint32_t address;
  std::uint32_t size;
  // Subtracting instead of adding keeps this right at the top of the address space. For address
  // 0xFFFFF000 and size 0x1000, a 4-byte access at 0xFFFFFFFC has offset 0xFFC and fits, while one
  // at 0xFFFFFFFD does not; address + size would have wrapped to 0.
  bool Holds(std::uint32_t a, unsigned width) const {
    return size >= width && a >= address && a - address <= size - width;
  }
  // The sums are 64 bits wide so that a range ending at 4 GiB does not wrap. Ranges that only
  // touch, such as 0x1000..0x10FF and 0x1100.., do not overlap.
  bool Overlaps(std::uint32_t a, std::uint32_t s) const {
    return a < address + std::uint64_t{size} && address < a + std::uint64_t{s};
  }
};

struct Attached {
  unsigned id;
  Range range;
  std::shared_ptr<WindowDevice> device;
};

struct Registry {
  std::mutex lock;
  std::vector<Range> windows;
  std::vector<Attached> devices;
  // Starts at 1 because id 0 marks an empty claim.
  unsigned nextId = 1;
  BusTrace trace{kTraceCapacity};
};

Registry &TheRegistry() {
  static Registry *registry = new Registry; // used by device threads until the very end
  return *registry;
}

// Width 2 gives 0xFFFF; width 4 is handled apart because shifting a 32-bit value by 32 is
// undefined.
std::uint32_t AllOnes(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

void *Pointer(std::uint32_t address) {
  return reinterpret_cast<void *>(static_cast<std::uintptr_t>(address));
}

// The device attached at address, with the offset into its range; without
// one, the plain memory there is read or written (under the lock, so that a
// window cannot go away during the copy) and null comes back.
std::shared_ptr<WindowDevice> DeviceOrMemory(std::uint32_t address, unsigned width, bool write,
                                             std::uint32_t &value, std::uint32_t &offset) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Devices come first, so one attached over a mapped window hides the memory beneath it. An
  // access must fit wholly inside the range to reach the device.
  for (const Attached &a : r.devices)
    if (a.range.Holds(address, width)) {
      offset = address - a.range.address;
      // The returned reference keeps the device alive for the caller's call, even if its claim is
      // released meanwhile.
      return a.device;
    }
  for (const Range &w : r.windows)
    if (w.Holds(address, width)) {
      if (write)
        UncheckedCopy(Pointer(address), &value, width); // little-endian, as the panel
      else
        UncheckedCopy(&value, Pointer(address), width);
      return nullptr;
    }
  // Nothing is there: value stays as the caller set it, which gives a read its all ones.
  return nullptr;
}

} // namespace

PhysicalWindow::PhysicalWindow(PhysicalWindow &&other) noexcept
    : address_(other.address_), size_(other.size_) {
  // Size 0 marks the source as empty, so its destructor unmaps nothing. The registry entry is
  // keyed by address and needs no change.
  other.size_ = 0;
}

PhysicalWindow &PhysicalWindow::operator=(PhysicalWindow &&other) noexcept {
  if (this != &other) {
    Unmap();
    address_ = other.address_;
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

PhysicalWindow PhysicalWindow::Map(std::uint32_t address, std::uint32_t size, Access access,
                                   int fd) {
  std::uint32_t page = static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE));
  PhysicalWindow window;
  if (size == 0 || address % page != 0 || std::uint64_t{address} + size > 0x100000000ull)
    return window;
  int prot = PROT_READ | PROT_WRITE | (access == kReadWriteExecute ? PROT_EXEC : 0);
  // MAP_FIXED_NOREPLACE makes mmap fail when the range is in use, where MAP_FIXED would silently
  // replace the existing mapping.
  int flags = MAP_FIXED_NOREPLACE | (fd >= 0 ? MAP_SHARED : MAP_PRIVATE | MAP_ANONYMOUS);
  void *at = mmap(Pointer(address), size, prot, flags, fd, 0);
  if (at == MAP_FAILED)
    return window;
  if (at != Pointer(address)) { // a kernel without MAP_FIXED_NOREPLACE took it as a hint
    munmap(at, size);
    return window;
  }
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.windows.push_back({address, size});
  window.address_ = address;
  window.size_ = size;
  return window;
}

void *PhysicalWindow::Base() const {
  return size_ ? Pointer(address_) : nullptr;
}

void PhysicalWindow::Unmap() {
  if (size_ == 0)
    return;
  {
    // The entry goes before the memory does. Copies run under this lock, so none can still be
    // using the window when munmap is reached.
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto it = r.windows.begin(); it != r.windows.end(); ++it)
      if (it->address == address_) {
        r.windows.erase(it);
        break;
      }
  }
  munmap(Pointer(address_), size_);
  size_ = 0;
}

WindowClaim &WindowClaim::operator=(WindowClaim &&other) noexcept {
  if (this != &other) {
    Release();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void WindowClaim::Release() {
  if (id_ == 0)
    return;
  // Declared ahead of the guard because locals are destroyed in reverse order: the lock is
  // released first, and a device destructor may then use the registry itself.
  std::shared_ptr<WindowDevice> device; // destroyed outside the registry lock
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.devices.begin(); it != r.devices.end(); ++it)
    if (it->id == id_) {
      device = std::move(it->device);
      r.devices.erase(it);
      break;
    }
  id_ = 0;
}

WindowClaim PhysAttach(std::uint32_t address, std::uint32_t size,
                       std::shared_ptr<WindowDevice> device) {
  if (size == 0 || std::uint64_t{address} + size > 0x100000000ull || !device)
    return WindowClaim();
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const Attached &a : r.devices)
    if (a.range.Overlaps(address, size))
      return WindowClaim();
  unsigned id = r.nextId++;
  r.devices.push_back({id, {address, size}, std::move(device)});
  return WindowClaim(id);
}

std::uint32_t PhysRead(std::uint32_t address, unsigned width) {
  std::uint32_t value = AllOnes(width);
  std::uint32_t offset = 0;
  if (std::shared_ptr<WindowDevice> device = DeviceOrMemory(address, width, false, value, offset))
    value = device->WindowRead(offset, width);
  // Cuts off bits a device returned beyond the access width, so the trace and the caller see the
  // same value.
  value &= AllOnes(width);
  TheRegistry().trace.Record(address, width, false, value);
  return value;
}

void PhysWrite(std::uint32_t address, unsigned width, std::uint32_t value) {
  value &= AllOnes(width);
  TheRegistry().trace.Record(address, width, true, value);
  std::uint32_t offset = 0;
  if (std::shared_ptr<WindowDevice> device = DeviceOrMemory(address, width, true, value, offset))
    device->WindowWrite(offset, width, value);
}

BusTrace &PhysTrace() {
  return TheRegistry().trace;
}

} // namespace host
