/*
 * Gives tests a node they can drive while the bus runs. Most public calls take the bus lock and
 * then touch the same queue, receive list and script as the callbacks, which take no lock because
 * the bus already holds it. A script waits until OnPeerOnline fixes its zero; then NextTimer names
 * the next due time and OnTimer moves due lines into the send queue.
 */
#include "host/hw/can/can_raw_node.h"

namespace host {

CanRawNode::CanRawNode(unsigned bus, std::uint32_t bitRate) {
  SetOnline(true, bitRate);
  Attach(bus);
}

CanRawNode::~CanRawNode() {
  Detach();
}

void CanRawNode::Send(const CanBusFrame &frame) {
  CanBus::Guard guard(*Bus());
  Queue(frame);
}

std::size_t CanRawNode::Waiting() {
  CanBus::Guard guard(*Bus());
  return Queued();
}

std::vector<CanReceived> CanRawNode::Take() {
  CanBus::Guard guard(*Bus());
  std::vector<CanReceived> out;
  out.swap(received_);
  return out;
}

void CanRawNode::Disturb(unsigned frames) {
  Bus()->Disturb(frames);
}

void CanRawNode::SetSilent(bool silent) {
  CanBus::Guard guard(*Bus());
  CanNode::SetSilent(silent);
}

void CanRawNode::Play(const std::vector<CanLogLine> &script) {
  CanBus::Guard guard(*Bus());
  script_.clear();
  for (const CanLogLine &line : script)
    if (!line.error)
      script_.push_back(line);
  scriptNext_ = 0;
  Reschedule();
}

void CanRawNode::Restart() {
  CanBus::Guard guard(*Bus());
  ResetFaultConfinement();
  OfferNext();
}

void CanRawNode::OnReceived(const CanBusFrame &frame, std::uint64_t timeNs) {
  received_.push_back({frame, timeNs});
}

void CanRawNode::OnPeerOnline(std::uint64_t timeNs) {
  if (scriptZero_ == kCanNever) {
    scriptZero_ = timeNs;
    Reschedule();
  }
}

std::uint64_t CanRawNode::NextTimer() const {
  if (scriptZero_ == kCanNever || scriptNext_ >= script_.size())
    return kCanNever;
  // Stamps that go back in time count as the first one; far ones as never.
  const std::uint64_t first = script_[0].timeUs, at = script_[scriptNext_].timeUs;
  // With a first stamp of 5000 us, a line at 7500 us is due 2,500,000 ns after scriptZero_.
  const std::uint64_t offsetUs = at > first ? at - first : 0;
  if (offsetUs > (kCanNever - 1 - scriptZero_) / 1000)
    return kCanNever - 1;
  return scriptZero_ + offsetUs * 1000;
}

void CanRawNode::OnTimer(std::uint64_t timeNs) {
  // NextTimer is asked again after each step, so lines due together are queued in one call.
  while (scriptNext_ < script_.size() && NextTimer() <= timeNs)
    Queue(script_[scriptNext_++].frame);
}

} // namespace host
