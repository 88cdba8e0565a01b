#include "host/kernel/memory_check.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace host {
namespace {

constexpr std::size_t kChunk = 4096;

struct Region {
  unsigned id;
  std::uint32_t base;
  std::uint32_t size;
  bool writable;

  bool Holds(std::uint32_t address, std::uint32_t length, bool write) const {
    return length <= size && address >= base && address - base <= size - length &&
           (writable || !write);
  }
};

struct Registry {
  std::mutex lock;
  std::vector<Region> regions;
  unsigned nextId = 1;
};

Registry &TheRegistry() {
  static Registry *registry = new Registry;
  return *registry;
}

// The raw system calls, not the C library's: under the address sanitizer its
// wrappers would check the buffer themselves and report instead of answering.
long RawWrite(int fd, const void *data, std::size_t size) {
  return syscall(SYS_write, fd, data, size);
}
long RawRead(int fd, void *data, std::size_t size) {
  return syscall(SYS_read, fd, data, size);
}

// The kernel copies out of the caller's memory into a pipe and says EFAULT
// where it cannot read; this works the same under the user-mode emulator.
bool Readable(const void *address, std::size_t size) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  auto *p = static_cast<const char *>(address);
  bool ok = true;
  char sink[kChunk];
  while (size > 0) {
    long n = RawWrite(fds[1], p, size < kChunk ? size : kChunk);
    if (n <= 0) {
      ok = false;
      break;
    }
    RawRead(fds[0], sink, static_cast<std::size_t>(n));
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fds[0]);
  close(fds[1]);
  return ok;
}

// Writability is read from the process's own map (which the emulator keeps
// for its guest as well), so that nothing is written to find out.
bool MappedWritable(std::uintptr_t start, std::size_t size) {
  std::FILE *maps = std::fopen("/proc/self/maps", "re");
  if (!maps)
    return false;
  std::uintptr_t need = start;
  const std::uintptr_t end = start + size;
  char line[512];
  while (need < end && std::fgets(line, sizeof line, maps)) {
    std::uintmax_t from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%jx-%jx %4s", &from, &to, perms) != 3)
      continue;
    if (from <= need && need < to) {
      if (perms[1] != 'w')
        break;
      need = to;
    }
  }
  std::fclose(maps);
  return need >= end;
}

} // namespace

unsigned MemoryRegionRegister(std::uint32_t base, std::uint32_t size, bool writable) {
  if (size == 0 || std::uint64_t{base} + size > 0x100000000ull)
    return 0;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  unsigned id = r.nextId++;
  r.regions.push_back({id, base, size, writable});
  return id;
}

void MemoryRegionUnregister(unsigned id) {
  if (id == 0)
    return;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.regions.begin(); it != r.regions.end(); ++it)
    if (it->id == id) {
      r.regions.erase(it);
      return;
    }
}

bool MemoryRegionCheck(std::uint32_t address, std::uint32_t size, bool write) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const Region &region : r.regions)
    if (region.Holds(address, size, write))
      return true;
  return false;
}

RegionCopy MemoryRegionReadText(std::uint32_t address, char *text, std::uint32_t room) {
  if (room == 0)
    return RegionCopy::kUnterminated;
  text[0] = '\0';
  RegionCopy result = RegionCopy::kOutside;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const Region &region : r.regions) {
    if (!region.Holds(address, 1, false))
      continue;
    const std::uint32_t left = region.size - (address - region.base);
    const std::uint32_t size = left < room ? left : room;
    std::memcpy(text, reinterpret_cast<const void *>(std::uintptr_t{address}), size);
    if (std::memchr(text, '\0', size) != nullptr)
      return RegionCopy::kDone;
    text[0] = '\0';
    result = RegionCopy::kUnterminated;
  }
  return result;
}

RegionCopy MemoryRegionWrite(std::uint32_t address, const void *data, std::uint32_t size) {
  if (size == 0)
    return RegionCopy::kDone;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const Region &region : r.regions) {
    if (!region.Holds(address, size, true))
      continue;
    auto *to = reinterpret_cast<std::uint8_t *>(std::uintptr_t{address});
    auto *from = static_cast<const std::uint8_t *>(data);
    to[size - 1] = from[size - 1];
    // A reader on another processor sees the last byte before the others
    // (x86 keeps stores in order; this keeps the compiler from moving it).
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(to, from, size - 1);
    return RegionCopy::kDone;
  }
  return RegionCopy::kOutside;
}

} // namespace host

extern "C" BOOL PtrIsReadable(const void *address, DWORD size) {
  if (size == 0)
    return TRUE;
  auto start = reinterpret_cast<std::uintptr_t>(address);
  if (start + size < start)
    return FALSE;
  return host::Readable(address, size) ? TRUE : FALSE;
}

extern "C" BOOL PtrIsWritable(void *address, DWORD size) {
  if (size == 0)
    return TRUE;
  auto start = reinterpret_cast<std::uintptr_t>(address);
  if (start + size < start)
    return FALSE;
  return host::Readable(address, size) && host::MappedWritable(start, size) ? TRUE : FALSE;
}
