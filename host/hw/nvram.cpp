/*
 * Maps one retain memory window on first use and copies data in and out of it after a range check.
 * The address comes from the PCI model, the size and file from the machine description. The
 * mapping is made under the window's lock, while the write budget is a separate atomic that
 * writers share without it.
 */
#include "host/hw/nvram.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "host/hw/memory_window.h"
#include "host/hw/pci.h"
#include "host/hw/unchecked_copy.h"
#include "host/kernel/machine.h"

namespace host {
namespace {

constexpr std::uint16_t kPlxVendor = 0x10B5;
constexpr std::uint16_t kPlx9050 = 0x9050;
constexpr unsigned kBaseAddress5 = 0x24;

struct Window {
  std::mutex lock;
  // Set even when mapping fails, so a failure is not retried on each access but lasts until
  // NvReload.
  bool tried = false;
  PhysicalWindow mapping;
  std::atomic<std::size_t> budget{SIZE_MAX};
};

Window &TheWindow() {
  static Window *window = new Window; // retain writes may come until the very end
  return *window;
}

// The file-backed window, or plain memory without a file.
PhysicalWindow MapFromDescription() {
  const MachineDescription &d = Machine();
  std::uint32_t address = PciDeviceRegister(kPlxVendor, kPlx9050, kBaseAddress5, kNvDefaultAddress);
  // A base address register that is present but zero counts as not set.
  if (address == 0)
    address = kNvDefaultAddress;
  long size = d.Number("NVRAM", "Size", kNvDefaultSize);
  if (size <= 0)
    size = kNvDefaultSize;
  std::string path = d.Path("NVRAM", "File");
  if (path.empty())
    return PhysicalWindow::Map(address, static_cast<std::uint32_t>(size));
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct stat st {};
  // The file is only ever grown: a longer one keeps its length, and just its first size bytes are
  // mapped.
  if (fd < 0 || fstat(fd, &st) != 0 ||
      (st.st_size < size && ftruncate(fd, size) != 0)) { // a new file reads as zeros
    std::fprintf(stderr, "machine: [NVRAM] File %s cannot be used\n", path.c_str());
    if (fd >= 0)
      close(fd);
    // There is no fall back to plain memory here; the window stays empty, so writes store 0 bytes
    // and reads return false.
    return PhysicalWindow();
  }
  PhysicalWindow w = PhysicalWindow::Map(address, static_cast<std::uint32_t>(size),
                                         PhysicalWindow::kReadWrite, fd);
  close(fd); // the mapping keeps the file
  return w;
}

Window &Mapped() {
  Window &w = TheWindow();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.tried) {
    w.tried = true;
    w.mapping = MapFromDescription();
  }
  return w;
}

bool InWindow(const Window &w, std::uint32_t address, std::size_t size) {
  std::uint32_t base = w.mapping.Address(), end = base + w.mapping.Size();
  // address <= end is tested before the subtraction, which could otherwise go below zero and let
  // any size pass. In a 0x10000 window, 0x10 bytes at offset 0xFFF0 fit and 0x11 do not.
  return w.mapping.Mapped() && address >= base && address <= end && size <= end - address;
}

void *Pointer(std::uint32_t address) {
  return reinterpret_cast<void *>(static_cast<std::uintptr_t>(address));
}

} // namespace

std::uint32_t NvAddress() {
  return Mapped().mapping.Address();
}

std::uint32_t NvSize() {
  return Mapped().mapping.Size();
}

std::size_t NvWrite(std::uint32_t address, const void *data, std::size_t size) {
  Window &w = Mapped();
  if (!data || !InWindow(w, address, size))
    return 0;
  std::size_t allowed = w.budget.load();
  // Claims bytes from the budget before copying, so concurrent writers cannot spend the same ones.
  // A failed exchange reloads allowed and the share is worked out anew. With 10 bytes left, a
  // 16-byte write stores 10 and the next stores 0. SIZE_MAX skips the loop and is never counted
  // down.
  while (allowed != SIZE_MAX) {
    std::size_t take = allowed < size ? allowed : size;
    if (w.budget.compare_exchange_weak(allowed, allowed - take)) {
      size = take;
      break;
    }
  }
  UncheckedCopy(Pointer(address), data, size);
  return size;
}

bool NvRead(std::uint32_t address, void *data, std::size_t size) {
  Window &w = Mapped();
  if (!data || !InWindow(w, address, size))
    return false;
  UncheckedCopy(data, Pointer(address), size);
  return true;
}

void NvSetWriteBudget(std::size_t bytes) {
  TheWindow().budget = bytes;
}

bool NvReload() {
  Window &w = TheWindow();
  std::lock_guard<std::mutex> guard(w.lock);
  w.tried = true;
  // The old mapping has to go first: Map refuses a range that is already in use, and the new
  // window usually has the same address.
  w.mapping.Unmap();
  w.mapping = MapFromDescription();
  return w.mapping.Mapped();
}

} // namespace host
