#pragma once
// A raw CAN node for tests: it sends the frames it is given one after the
// other, keeps what it receives with the bus time, can disturb the frames
// that follow on its bus, and can fall silent (neither acknowledge nor
// send). It can also play a script of frames in the frame log's format,
// sending each at its time stamp counted from the script's first one, once
// a controller on the bus has come on line (or at once when one is on line
// already); error frame lines are skipped. It follows the bus's bit rate
// unless given its own.

#include <cstdint>
#include <vector>

#include "host/hw/can/can_log.h"
#include "host/hw/can/can_queued_node.h"

namespace host {

struct CanReceived {
  CanBusFrame frame;
  std::uint64_t timeNs;
};

class CanRawNode final : public CanQueuedNode {
public:
  explicit CanRawNode(unsigned bus, std::uint32_t bitRate = 0);
  ~CanRawNode() override;

  void Send(const CanBusFrame &frame);
  // Frames given and not yet sent.
  std::size_t Waiting();
  // What it received since the last call, oldest first.
  std::vector<CanReceived> Take();
  void Disturb(unsigned frames);
  void SetSilent(bool silent);
  void Play(const std::vector<CanLogLine> &script);
  // Back from bus-off at once, counters cleared (a node that was restarted).
  void Restart();

private:
  void OnReceived(const CanBusFrame &frame, std::uint64_t timeNs) override;
  void OnPeerOnline(std::uint64_t timeNs) override;
  std::uint64_t NextTimer() const override;
  void OnTimer(std::uint64_t timeNs) override;

  std::vector<CanReceived> received_;
  std::vector<CanLogLine> script_;
  std::size_t scriptNext_ = 0;
  std::uint64_t scriptZero_ = kCanNever; // bus time of the script's first frame
};

} // namespace host
