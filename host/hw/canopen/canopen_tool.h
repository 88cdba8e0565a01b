#pragma once
// A CANopen master tool on an in-process CAN bus, for the tests that talk
// to a master's own node as another master would: NMT commands, SYNC,
// guarding requests, and an SDO client, expedited and segmented, one
// transfer at a time. Written from CiA 301; it shares no code with the
// master in plclink/fieldio/. Calls return at once; the bus and the peer
// move on with the clock, and the test reads the outcome afterwards.

#include <cstdint>
#include <vector>

#include "host/hw/can/can_queued_node.h"

namespace host {

struct CanOpenSdoResult {
  bool done = false;
  std::uint32_t abort = 0;        // the server's abort code, 0 when it succeeded
  std::vector<std::uint8_t> data; // an upload's bytes
};

class CanOpenTool final : public CanQueuedNode {
public:
  explicit CanOpenTool(unsigned bus, std::uint32_t bitRate = 0);
  ~CanOpenTool() override;

  void Nmt(std::uint8_t command, std::uint8_t node); // node 0: all
  void Sync();
  void GuardRequest(std::uint8_t node);
  // Byte 0 of each guarding answer or heartbeat from `node` since the last
  // call, oldest first.
  std::vector<std::uint8_t> ErrorControl(std::uint8_t node);

  // The SDO channel of the next transfers: requests on `request`, answers
  // on `answer` (CiA's default channel of node n: 0x600 + n, 0x580 + n).
  void SdoChannel(std::uint16_t request, std::uint16_t answer);
  // Four bytes or fewer go expedited unless `segmented`.
  void SdoDownload(std::uint16_t index, std::uint8_t sub, const std::vector<std::uint8_t> &data,
                   bool segmented = false);
  void SdoUpload(std::uint16_t index, std::uint8_t sub);
  // The next download segment goes with the wrong toggle bit.
  void BreakNextToggle();
  CanOpenSdoResult Sdo();

private:
  void Send(std::uint16_t id, const std::uint8_t *data, unsigned length, bool remote = false);
  void SendSegment();
  void Answer(const std::uint8_t *d);
  void Finish(std::uint32_t abort);

  void OnReceived(const CanBusFrame &frame, std::uint64_t timeNs) override;

  std::vector<CanBusFrame> errorControl_;
  std::uint16_t request_ = 0, answer_ = 0;
  enum class Transfer { kNone, kDownload, kUpload } transfer_ = Transfer::kNone;
  std::uint16_t index_ = 0;
  std::uint8_t sub_ = 0;
  std::vector<std::uint8_t> data_;
  std::size_t position_ = 0;
  std::uint8_t toggle_ = 0;
  bool breakToggle_ = false;
  CanOpenSdoResult result_;
};

} // namespace host
