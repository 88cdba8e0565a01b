#pragma once
// A simulated CANopen device (CiA 301 slave) on an in-process CAN bus: the
// peer of the master's tests. It shares no code with the master.
//
// NMT slave with its boot-up message; an object dictionary with the
// communication objects (0x1000, 0x1001, 0x1008, 0x100C, 0x100D, 0x1014,
// 0x1016, 0x1017, 0x1018, RPDO/TPDO communication 0x1400-0x1403 and 0x1800-0x1803
// with writable COB-IDs) and an I/O area (0x6000 inputs, 0x6200 outputs,
// eight bytes each); an SDO server for expedited and segmented transfers
// with CiA abort codes; RPDO1 into the outputs, immediate or at the next
// SYNC; TPDO1 with the inputs every nth SYNC, or on change; node guarding
// with the toggle bit and life guarding (0x100C x 0x100D), a heartbeat
// producer and consumer (0x1016); emergencies raised by the test. COB-IDs follow the master's
// defaults: RPDO1 0x200+n, TPDO1 0x180+n, RPDO2 0x280+n, TPDO2 0x281+n, RPDO3 0x300+n, TPDO3
// 0x301+n.

#include <cstdint>
#include <map>
#include <vector>

#include "host/hw/can/can_queued_node.h"

namespace host {

// How the inputs follow the outputs.
enum class CanOpenBehaviour {
  kEcho,     // input byte i = output byte i XOR 0xFF
  kCounter,  // input bytes 0-3 count the SYNCs received while operational
  kTopBytes, // like kEcho; expedited uploads of 1 or 2 bytes carry the data in the top bytes
  kSilent,   // sees frames, sends nothing, acknowledges nothing
};

struct CanOpenConfig {
  unsigned bus = 0;
  std::uint8_t nodeId = 1;
  std::uint32_t bitRate = 0; // 0: the bus's
  CanOpenBehaviour behaviour = CanOpenBehaviour::kEcho;
  std::uint16_t heartbeatMs = 0;   // 0x1017
  std::uint8_t tpdoType = 1;       // 0x1800 sub 2: 1..240 every nth SYNC, 254/255 on change
  std::uint8_t rpdoType = 255;     // 0x1400 sub 2: 0..240 at the next SYNC, 254/255 at once
  std::uint16_t rpdo1Cob = 0;      // 0x1400 sub 1; 0: 0x200 + node id
  std::uint16_t tpdo1Cob = 0;      // 0x1800 sub 1; 0: 0x180 + node id
  std::uint16_t guardTimeMs = 0;   // 0x100C
  std::uint8_t lifeTimeFactor = 0; // 0x100D
  // 0x1016 sub 1: the heartbeat this device consumes (node 0: none).
  std::uint8_t consumedNode = 0;
  std::uint16_t consumerTimeMs = 0;
};

// Emergency error codes the device sends.
constexpr std::uint16_t kCanOpenEmcyErrorReset = 0x0000;
constexpr std::uint16_t kCanOpenEmcyLifeGuard = 0x8130; // life guard or heartbeat error
constexpr std::uint16_t kCanOpenEmcyPdoLength = 0x8210;

class CanOpenDevice final : public CanQueuedNode {
public:
  explicit CanOpenDevice(const CanOpenConfig &config);
  ~CanOpenDevice() override;

  // NMT states as the heartbeat shows them.
  std::uint8_t State();
  std::vector<std::uint8_t> Outputs();
  void SetInputs(const std::uint8_t *bytes); // 8 bytes
  // An emergency frame: error code, error register.
  void RaiseEmergency(std::uint16_t code, std::uint8_t errorRegister);

private:
  struct Entry {
    std::vector<std::uint8_t> value;
    bool writable = false;
  };
  using Key = std::uint32_t; // index << 8 | subindex

  void Boot();
  void Send(std::uint16_t id, std::initializer_list<std::uint8_t> data, bool remote = false);
  void SendBytes(std::uint16_t id, const std::uint8_t *data, unsigned length);
  void Define(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t> value,
              bool writable = false);
  void DefineU32(std::uint16_t index, std::uint8_t sub, std::uint32_t value, bool writable);
  std::uint32_t U32(std::uint16_t index, std::uint8_t sub) const;
  std::uint16_t Cob(std::uint16_t index) const; // PDO COB-ID (0 when disabled)

  void Nmt(const std::uint8_t *data);
  void Sdo(const CanBusFrame &frame);
  void SdoAbort(const std::uint8_t *request, std::uint32_t code);
  void Rpdo(const CanBusFrame &frame);
  void Sync();
  void ApplyOutputs(const std::uint8_t *bytes);
  void SendTpdo();
  void Guard(std::uint64_t timeNs);
  void Heartbeat(std::uint8_t producer, std::uint64_t timeNs);
  // The communication error of error register bit 4, raised or cleared with
  // its emergency.
  void CommunicationError(bool raised, std::uint16_t code);
  void SendEmergency(std::uint16_t code);

  void OnReceived(const CanBusFrame &frame, std::uint64_t timeNs) override;
  void OnPeerOnline(std::uint64_t timeNs) override;
  std::uint64_t NextTimer() const override;
  void OnTimer(std::uint64_t timeNs) override;

  CanOpenConfig config_;
  std::map<Key, Entry> dictionary_;
  std::uint8_t state_ = 0; // 0 boot-up, 4 stopped, 5 operational, 0x7F pre-operational
  std::uint8_t guardToggle_ = 0;
  std::uint8_t outputs_[8] = {};
  std::uint8_t inputs_[8] = {};
  std::uint8_t pendingOutputs_[8] = {};
  bool outputsPending_ = false;
  std::uint8_t lastSent_[8] = {};
  bool sentOnce_ = false;
  unsigned syncCount_ = 0;
  std::uint32_t counter_ = 0;
  std::uint64_t nextHeartbeat_ = kCanNever;
  // Life guarding: armed by the first guarding request, lost once per
  // silence.
  std::uint64_t lifeDeadline_ = kCanNever;
  bool lifeLost_ = false;
  // Heartbeat consumers (0x1016 sub 1-4): armed by the first heartbeat.
  static constexpr unsigned kConsumers = 4;
  std::uint64_t consumerDeadline_[kConsumers] = {};
  bool consumerLost_[kConsumers] = {};
  unsigned errorsRaised_ = 0; // life guard and heartbeat losses not yet over
  // SDO segmented transfer in progress.
  enum class Transfer { kNone, kDownload, kUpload } transfer_ = Transfer::kNone;
  Key transferKey_ = 0;
  std::vector<std::uint8_t> transferData_;
  std::size_t transferPos_ = 0;
  std::uint8_t transferToggle_ = 0;
};

} // namespace host
