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

// Checked copies for callers outside the PLC (the HMI's extension plug-ins).
// Each tests and copies under the registry's lock, and the PLC unregisters a
// memory before it frees it, so a region cannot go away under a copy.
enum class RegionCopy {
  kDone,
  kOutside,      // not inside one registered (and, for a write, writable) region
  kUnterminated, // a text: no terminator within its region and the room given
};

// Copies the NUL-terminated text at address into text (room bytes, the
// terminator included). The text must start inside a registered region and
// end inside the same region within room bytes. The bytes are copied before
// the terminator is looked for, so a text that changes meanwhile still gives
// a terminated copy. On failure text is left empty (room > 0).
RegionCopy MemoryRegionReadText(std::uint32_t address, char *text, std::uint32_t room);

// Copies size bytes from data to address, which with its size must lie
// inside one writable registered region. The last byte is stored first: a
// text written with its terminator is terminated inside the destination at
// every moment of the copy, for a reader that does not wait for it.
RegionCopy MemoryRegionWrite(std::uint32_t address, const void *data, std::uint32_t size);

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
