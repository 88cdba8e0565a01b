#pragma once
// A simulated remote station (device kind 7) on an in-process CAN bus: the
// peer of the tests of the panel's remote words and bits. It takes the
// remote-data messages (remote_data.h) addressed to it on 0x280 + n, keeps
// the last word and bit of every buffer element, and sends the remote data
// a test gives it, or a script plays, on 0x281 + n. Around that it is a
// small CiA 301 NMT slave: boot-up message, NMT commands, node guarding with
// the toggle bit. Remote data flows only while it is operational; what a
// test gives it before that goes out once it is started.
//
// It shares no code with the panel's CANopen client or I/O management.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "host/hw/can/can_queued_node.h"
#include "host/hw/canopen/remote_data.h"
#include "host/hw/canopen/station_script.h"

namespace host {

struct CanStationConfig {
  unsigned bus = 0;
  std::uint8_t nodeId = 64;
  std::uint32_t bitRate = 0; // 0: the bus's
};

// Messages received and not yet taken that the station keeps; older ones
// go first.
constexpr std::size_t kStationHistory = 4096;

class CanRemoteStation final : public CanQueuedNode {
public:
  explicit CanRemoteStation(const CanStationConfig &config);
  ~CanRemoteStation() override;

  // NMT state as a heartbeat would show it (0x7F pre-operational).
  std::uint8_t State();
  // The last value received for an element; false when none came (or the
  // numbers are out of range).
  bool Word(std::uint16_t buffer, std::uint8_t element, std::uint32_t *value);
  bool Bit(std::uint16_t buffer, std::uint8_t element, std::uint32_t *value);
  // Well-formed messages received since the last call, oldest first.
  std::vector<RemoteData> Take();
  // Frames on its receive identifier, while operational, that were no
  // well-formed remote-data message.
  unsigned Rejected();

  // Sends one message (element and buffer as given, unchecked).
  void Send(const RemoteData &data);
  // Sends 0..8 bytes of any content on its transmit identifier, for the
  // tests of a clumsy peer.
  void SendRaw(const std::vector<std::uint8_t> &bytes);
  // Sends each step at its time after the station was first started (steps
  // already due at once).
  void Play(std::vector<CanStationStep> script);

private:
  void Boot();
  void Started(std::uint64_t timeNs);
  void Take(const CanBusFrame &frame);
  void Transmit(const std::uint8_t *bytes, unsigned length);

  void OnReceived(const CanBusFrame &frame, std::uint64_t timeNs) override;
  void OnPeerOnline(std::uint64_t timeNs) override;
  std::uint64_t NextTimer() const override;
  void OnTimer(std::uint64_t timeNs) override;

  CanStationConfig config_;
  bool booted_ = false;
  std::uint8_t state_ = 0;
  std::uint8_t guardToggle_ = 0;
  std::deque<CanBusFrame> waiting_; // remote data given before the start
  // The last value of each element, and whether one came.
  std::array<std::array<std::uint32_t, kStationElements>, kStationWordBuffers> words_{};
  std::array<std::array<std::uint32_t, kStationElements>, kStationBitBuffers> bits_{};
  std::array<std::uint16_t, kStationWordBuffers> wordSeen_{}; // bit k: element k
  std::array<std::uint16_t, kStationBitBuffers> bitSeen_{};
  std::deque<RemoteData> history_;
  unsigned rejected_ = 0;
  std::vector<CanStationStep> script_;
  std::size_t scriptNext_ = 0;
  std::uint64_t startedNs_ = kCanNever; // bus time of the first NMT start
};

} // namespace host
