#pragma once
// The trace every emulated bus keeps: the most recent accesses with their
// host-clock time stamps, so that tests can see what reached a device and in
// which order.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace host {

struct BusAccess {
  std::uint64_t time;    // host clock, milliseconds
  std::uint32_t address; // port, physical address, or PCI location and register
  std::uint32_t value;   // value written, or value the read returned
  std::uint8_t width;    // bytes: 1, 2 or 4
  bool write;
};

class BusTrace {
public:
  explicit BusTrace(std::size_t capacity) : ring_(capacity) {}

  void Record(std::uint32_t address, unsigned width, bool write, std::uint32_t value);

  // The kept accesses, oldest first.
  std::vector<BusAccess> Snapshot() const;
  void Clear();

private:
  mutable std::mutex lock_;
  std::vector<BusAccess> ring_;
  std::size_t next_ = 0;  // slot of the next record
  std::size_t count_ = 0; // records kept (at most the capacity)
};

} // namespace host
