#pragma once
// A node that sends the frames it is given one after the other: the first
// waiting frame is offered, offered again after a failed attempt, and the
// next one follows once it has gone out. The base of the test nodes and
// simulated devices; all of it runs with the bus lock held.

#include <cstddef>
#include <deque>

#include "host/hw/can/can_bus.h"

namespace host {

class CanQueuedNode : public CanNode {
protected:
  void Queue(const CanBusFrame &frame) {
    queue_.push_back(frame);
    OfferNext();
  }
  std::size_t Queued() const { return queue_.size(); }

  void OnSent(std::uint64_t) override {
    queue_.pop_front();
    OfferNext();
  }
  void OnOfferDropped(std::uint64_t) override { OfferNext(); }
  // Offers the first waiting frame unless one is offered already.
  void OfferNext() {
    if (!queue_.empty() && !Offering())
      Offer(queue_.front());
  }

private:
  std::deque<CanBusFrame> queue_;
};

} // namespace host
