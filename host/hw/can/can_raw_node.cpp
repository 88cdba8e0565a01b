#include "host/hw/can/can_raw_node.h"

#include <unistd.h>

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

namespace {
constexpr std::uint64_t kStartFilePollNs = 10'000'000;
} // namespace

void CanRawNode::Play(const std::vector<CanLogLine> &script, const std::string &startFile) {
  CanBus::Guard guard(*Bus());
  script_.clear();
  for (const CanLogLine &line : script)
    if (!line.error)
      script_.push_back(line);
  scriptNext_ = 0;
  startFile_ = startFile;
  if (!startFile_.empty() && scriptZero_ != kCanNever) {
    // A controller is on line already: look for the file from now on.
    startCheck_ = scriptZero_;
    scriptZero_ = kCanNever;
  }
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
  if (scriptZero_ == kCanNever && startCheck_ == kCanNever) {
    (startFile_.empty() ? scriptZero_ : startCheck_) = timeNs;
    Reschedule();
  }
}

std::uint64_t CanRawNode::NextTimer() const {
  if (startCheck_ != kCanNever)
    return startCheck_;
  if (scriptZero_ == kCanNever || scriptNext_ >= script_.size())
    return kCanNever;
  // Stamps that go back in time count as the first one; far ones as never.
  const std::uint64_t first = script_[0].timeUs, at = script_[scriptNext_].timeUs;
  const std::uint64_t offsetUs = at > first ? at - first : 0;
  if (offsetUs > (kCanNever - 1 - scriptZero_) / 1000)
    return kCanNever - 1;
  return scriptZero_ + offsetUs * 1000;
}

void CanRawNode::OnTimer(std::uint64_t timeNs) {
  if (startCheck_ != kCanNever) {
    if (access(startFile_.c_str(), F_OK) != 0) {
      startCheck_ = timeNs + kStartFilePollNs;
      return;
    }
    startCheck_ = kCanNever;
    scriptZero_ = timeNs;
  }
  while (scriptNext_ < script_.size() && NextTimer() <= timeNs)
    Queue(script_[scriptNext_++].frame);
}

} // namespace host
