#include "host/hw/bus_trace.h"

#include "host/kernel/clock.h"

namespace host {

void BusTrace::Record(std::uint32_t address, unsigned width, bool write, std::uint32_t value) {
  BusAccess access{ClockNowMs(), address, value, static_cast<std::uint8_t>(width), write};
  std::lock_guard<std::mutex> guard(lock_);
  // A driver polling a status register reads it as often as the machine lets
  // it until the device answers: on a loaded host that alone would push
  // every earlier access out of the ring. A read that repeats the one before
  // it in the same millisecond is kept once.
  if (!write && count_ > 0) {
    const BusAccess &last = ring_[(next_ + ring_.size() - 1) % ring_.size()];
    if (!last.write && last.address == address && last.value == value &&
        last.width == access.width && last.time == access.time)
      return;
  }
  ring_[next_] = access;
  next_ = (next_ + 1) % ring_.size();
  if (count_ < ring_.size())
    ++count_;
}

std::vector<BusAccess> BusTrace::Snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<BusAccess> out;
  out.reserve(count_);
  std::size_t first = (next_ + ring_.size() - count_) % ring_.size();
  for (std::size_t i = 0; i < count_; ++i)
    out.push_back(ring_[(first + i) % ring_.size()]);
  return out;
}

void BusTrace::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  next_ = 0;
  count_ = 0;
}

} // namespace host
