#pragma once
// Checks of addresses that come from outside (HMI offsets, online services,
// PLC programs). The probes never fault: they ask the kernel, not the memory.
// The registry holds the PLC's memory regions, so that an address can be
// checked against what the PLC really owns before it is used.

#include <cstdint>

#include "host/kernel/win_types.h"

extern "C" {
// TRUE when all size bytes from address can be read (size 0: TRUE).
BOOL PtrIsReadable(const void *address, DWORD size);
// TRUE when all size bytes from address can be read and written.
BOOL PtrIsWritable(void *address, DWORD size);
}

namespace host {

// Registers a region; returns its id (0 for an empty or wrapping region).
unsigned MemoryRegionRegister(std::uint32_t base, std::uint32_t size, bool writable);
void MemoryRegionUnregister(unsigned id);

// True when address .. address+size-1 lies wholly inside one registered
// region, and that region is writable when write is asked for.
bool MemoryRegionCheck(std::uint32_t address, std::uint32_t size, bool write);

// A registration for the lifetime of the object.
class MemoryRegionEntry {
public:
  MemoryRegionEntry() = default;
  MemoryRegionEntry(std::uint32_t base, std::uint32_t size, bool writable)
      : id_(MemoryRegionRegister(base, size, writable)) {}
  MemoryRegionEntry(MemoryRegionEntry &&other) noexcept : id_(other.id_) { other.id_ = 0; }
  MemoryRegionEntry &operator=(MemoryRegionEntry &&other) noexcept {
    if (this != &other) {
      MemoryRegionUnregister(id_);
      id_ = other.id_;
      other.id_ = 0;
    }
    return *this;
  }
  MemoryRegionEntry(const MemoryRegionEntry &) = delete;
  MemoryRegionEntry &operator=(const MemoryRegionEntry &) = delete;
  ~MemoryRegionEntry() { MemoryRegionUnregister(id_); }

  bool Registered() const { return id_ != 0; }

private:
  unsigned id_ = 0;
};

} // namespace host
