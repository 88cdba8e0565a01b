/*
 * Plays a small CANopen I/O device whose behaviour is read from one object dictionary, a map from
 * index and subindex to little-endian bytes. Received frames are ignored while the dictionary is
 * empty; Boot fills it when a peer comes on line and again on an NMT reset. OnReceived then sorts
 * frames by identifier into network management, SYNC, guarding, heartbeats, SDO and process data,
 * while OnTimer handles lost partners and the device's own heartbeat. Outputs from a PDO or an SDO
 * both go through ApplyOutputs, which updates the inputs and may send the transmit PDO. Public
 * calls take the bus lock; the callbacks rely on it being held.
 */
#include "host/hw/canopen/canopen_device.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/hw/canopen/nmt_states.h"

namespace host {
namespace {

// SDO abort codes.
constexpr std::uint32_t kToggleNotAlternated = 0x05030000;
constexpr std::uint32_t kBadCommand = 0x05040001;
constexpr std::uint32_t kReadOnly = 0x06010002;
constexpr std::uint32_t kNoObject = 0x06020000;
constexpr std::uint32_t kLengthMismatch = 0x06070010;
constexpr std::uint32_t kNoSubindex = 0x06090011;

// Error register: generic error, communication error.
constexpr std::uint8_t kCommunicationErrorRegister = 0x11;
constexpr char kDeviceName[] = "Simulated CiA 301 I/O device";

// Lowest byte first, as CANopen sends numbers: Le(0x1234, 2) gives 34 12. The vector's size also
// becomes the object's length, which SDO downloads must match.
std::vector<std::uint8_t> Le(std::uint32_t value, unsigned bytes) {
  std::vector<std::uint8_t> out(bytes);
  for (unsigned i = 0; i < bytes; ++i)
    out[i] = static_cast<std::uint8_t>(value >> 8 * i);
  return out;
}

std::uint32_t ReadLe(const std::uint8_t *bytes, unsigned count) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < count; ++i)
    v |= std::uint32_t{bytes[i]} << 8 * i;
  return v;
}

} // namespace

CanOpenDevice::CanOpenDevice(const CanOpenConfig &config) : config_(config) {
  // NextTimer takes the smallest deadline, so unused ones must stand at kCanNever or they would
  // fire.
  std::fill(std::begin(consumerDeadline_), std::end(consumerDeadline_), kCanNever);
  SetOnline(true, config.bitRate);
  CanNode::SetSilent(config.behaviour == CanOpenBehaviour::kSilent);
  Attach(config.bus);
}

CanOpenDevice::~CanOpenDevice() {
  Detach();
}

std::uint8_t CanOpenDevice::State() {
  CanBus::Guard guard(*Bus());
  return state_;
}

std::vector<std::uint8_t> CanOpenDevice::Outputs() {
  CanBus::Guard guard(*Bus());
  return std::vector<std::uint8_t>(outputs_, outputs_ + 8);
}

void CanOpenDevice::SetInputs(const std::uint8_t *bytes) {
  CanBus::Guard guard(*Bus());
  std::memcpy(inputs_, bytes, 8);
  for (int i = 0; i < 8; ++i)
    Define(0x6000, static_cast<std::uint8_t>(i + 1), {inputs_[i]});
  // Types 254 and 255 send as soon as the inputs are set, even to the same values; lower types
  // leave the sending to Sync.
  const std::uint8_t type = static_cast<std::uint8_t>(U32(0x1800, 2));
  if (state_ == kNmtOperational && type >= 254)
    SendTpdo();
}

void CanOpenDevice::RaiseEmergency(std::uint16_t code, std::uint8_t errorRegister) {
  CanBus::Guard guard(*Bus());
  // The register is stored first because SendEmergency reads it back from the dictionary.
  Define(0x1001, 0, {errorRegister});
  SendEmergency(code);
}

void CanOpenDevice::SendEmergency(std::uint16_t code) {
  const std::uint16_t id = static_cast<std::uint16_t>(U32(0x1014, 0) & 0x7FF);
  // The code goes low byte first, followed by the error register: code 0x8130 with register 0x11
  // starts 30 81 11.
  Send(id, {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8),
            static_cast<std::uint8_t>(U32(0x1001, 0)), 0, 0, 0, 0, 0});
}

// The first loss raises the error register's communication bit with its
// emergency; the last recovery clears it with an error reset.
void CanOpenDevice::CommunicationError(bool raised, std::uint16_t code) {
  if (raised) {
    // Each loss counts and sends its own emergency. With two partners lost, the first recovery
    // takes the count from 2 to 1 and stays quiet; the second reaches 0 and sends the error reset.
    ++errorsRaised_;
    Define(0x1001, 0, {kCommunicationErrorRegister});
    SendEmergency(code);
  } else if (errorsRaised_ > 0 && --errorsRaised_ == 0) {
    Define(0x1001, 0, {0});
    SendEmergency(kCanOpenEmcyErrorReset);
  }
}

// The dictionary as it is after a reset.
void CanOpenDevice::Boot() {
  const std::uint8_t n = config_.nodeId;
  // Values written by SDO are lost here and the configured ones return. The input and output bytes
  // live outside the dictionary and are copied back in below, so they outlast a reset.
  dictionary_.clear();
  DefineU32(0x1000, 0, 0x000F0191, false); // a digital I/O device
  Define(0x1001, 0, {0});
  Define(0x1008, 0, std::vector<std::uint8_t>(kDeviceName, kDeviceName + sizeof kDeviceName - 1));
  Define(0x100C, 0, Le(config_.guardTimeMs, 2), true);
  Define(0x100D, 0, {config_.lifeTimeFactor}, true);
  DefineU32(0x1014, 0, 0x80u + n, true);
  Define(0x1016, 0, {kConsumers});
  // An entry holds the producer's node in bits 16 to 23 and the time in the low 16 bits: node 5
  // with 1500 ms is 0x000505DC. The entries after the first start at 0, which Heartbeat skips.
  for (std::uint8_t s = 1; s <= kConsumers; ++s)
    DefineU32(0x1016, s,
              s == 1 ? std::uint32_t{config_.consumedNode} << 16 | config_.consumerTimeMs : 0,
              true);
  Define(0x1017, 0, Le(config_.heartbeatMs, 2), true);
  Define(0x1018, 0, {4});
  DefineU32(0x1018, 1, 0x0000ABCD, false);
  DefineU32(0x1018, 2, 0x00000301, false);
  DefineU32(0x1018, 3, 0x00010000, false);
  DefineU32(0x1018, 4, n, false);
  const std::uint16_t rpdo[4] = {0x200, 0x280, 0x300, 0x380};
  const std::uint16_t tpdo[4] = {0x180, 0x281, 0x301, 0x381};
  for (std::uint16_t p = 0; p < 4; ++p) {
    // Only PDO1 is mapped (eight bytes of the I/O area); the others exist
    // for their COB-IDs and stay disabled.
    const std::uint32_t off = p == 0 ? 0 : 0x80000000;
    Define(0x1400 + p, 0, {2});
    // A configured COB-ID of 0 means the default one; for node 5 the first receive PDO then
    // listens on 0x205.
    const bool own1 = p == 0 && config_.rpdo1Cob != 0;
    DefineU32(0x1400 + p, 1, off | (own1 ? config_.rpdo1Cob : rpdo[p] + n), true);
    Define(0x1400 + p, 2, {p == 0 ? config_.rpdoType : std::uint8_t{255}}, true);
    Define(0x1800 + p, 0, {2});
    const bool ownT1 = p == 0 && config_.tpdo1Cob != 0;
    DefineU32(0x1800 + p, 1, off | (ownT1 ? config_.tpdo1Cob : tpdo[p] + n), true);
    Define(0x1800 + p, 2, {p == 0 ? config_.tpdoType : std::uint8_t{255}}, true);
    Define(0x1600 + p, 0, {std::uint8_t(p == 0 ? 8 : 0)});
    Define(0x1A00 + p, 0, {std::uint8_t(p == 0 ? 8 : 0)});
    for (std::uint8_t s = 1; p == 0 && s <= 8; ++s) {
      // A mapping entry is index, subindex and length in bits: s = 3 gives 0x62000308, object
      // 0x6200 subindex 3 with 8 bits.
      DefineU32(0x1600, s, 0x62000008u | std::uint32_t{s} << 8, false);
      DefineU32(0x1A00, s, 0x60000008u | std::uint32_t{s} << 8, false);
    }
  }
  Define(0x6000, 0, {8});
  Define(0x6200, 0, {8});
  for (std::uint8_t s = 1; s <= 8; ++s) {
    Define(0x6000, s, {inputs_[s - 1]});
    Define(0x6200, s, {outputs_[s - 1]}, true);
  }
  transfer_ = Transfer::kNone;
  guardToggle_ = 0;
  lifeDeadline_ = kCanNever;
  lifeLost_ = false;
  std::fill(std::begin(consumerDeadline_), std::end(consumerDeadline_), kCanNever);
  std::fill(std::begin(consumerLost_), std::end(consumerLost_), false);
  errorsRaised_ = 0;
  syncCount_ = 0;
  sentOnce_ = false;
  state_ = kNmtBootUp;
  // The boot-up message uses the heartbeat identifier with a data byte of 0. The device then moves
  // on to pre-operational by itself, without waiting for a command.
  Send(static_cast<std::uint16_t>(0x700 + n), {0x00});
  state_ = kNmtPreOperational;
}

void CanOpenDevice::Define(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t> value,
                           bool writable) {
  Entry &e = dictionary_[Key{index} << 8 | sub];
  e.value = std::move(value);
  // Write access once given is kept, so updates that leave the argument out, such as those in
  // ApplyOutputs, do not turn an output object read-only.
  e.writable = writable || e.writable;
}

void CanOpenDevice::DefineU32(std::uint16_t index, std::uint8_t sub, std::uint32_t value,
                              bool writable) {
  Define(index, sub, Le(value, 4), writable);
}

std::uint32_t CanOpenDevice::U32(std::uint16_t index, std::uint8_t sub) const {
  // The key is the index above an 8-bit subindex, so 0x6200 subindex 1 is 0x620001. A missing
  // object reads as 0, and a value longer than four bytes gives its first four.
  auto it = dictionary_.find(Key{index} << 8 | sub);
  if (it == dictionary_.end())
    return 0;
  const auto &v = it->second.value;
  return ReadLe(v.data(), v.size() < 4 ? unsigned(v.size()) : 4);
}

std::uint16_t CanOpenDevice::Cob(std::uint16_t index) const {
  const std::uint32_t cob = U32(index, 1);
  // Bit 31 marks the PDO as disabled, which callers see as 0: 0x80000205 gives 0, 0x00000205 gives
  // 0x205.
  return (cob & 0x80000000) ? 0 : static_cast<std::uint16_t>(cob & 0x7FF);
}

void CanOpenDevice::Send(std::uint16_t id, std::initializer_list<std::uint8_t> data, bool remote) {
  CanBusFrame f;
  f.id = id;
  // The frame has room for eight data bytes, so callers must not pass more.
  f.remote = remote;
  f.dlc = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), f.data);
  if (config_.behaviour == CanOpenBehaviour::kSilent)
    return;
  Queue(f);
}

void CanOpenDevice::SendBytes(std::uint16_t id, const std::uint8_t *data, unsigned length) {
  CanBusFrame f;
  f.id = id;
  f.dlc = static_cast<std::uint8_t>(length);
  std::memcpy(f.data, data, length);
  if (config_.behaviour == CanOpenBehaviour::kSilent)
    return;
  Queue(f);
}

void CanOpenDevice::OnPeerOnline(std::uint64_t timeNs) {
  // The empty dictionary marks a device that has not booted, so further peers coming on line do
  // not restart it.
  if (state_ == kNmtBootUp && dictionary_.empty()) {
    Boot();
    nextHeartbeat_ = config_.heartbeatMs ? timeNs + config_.heartbeatMs * 1000000ull : kCanNever;
    Reschedule();
  }
}

std::uint64_t CanOpenDevice::NextTimer() const {
  std::uint64_t next = std::min(nextHeartbeat_, lifeDeadline_);
  for (std::uint64_t deadline : consumerDeadline_)
    next = std::min(next, deadline);
  return next;
}

void CanOpenDevice::OnTimer(std::uint64_t timeNs) {
  if (lifeDeadline_ <= timeNs) {
    // A deadline that has passed is disarmed, so a loss is reported once; the next guarding
    // request or heartbeat arms it again.
    lifeDeadline_ = kCanNever;
    lifeLost_ = true;
    CommunicationError(true, kCanOpenEmcyLifeGuard);
  }
  for (unsigned i = 0; i < kConsumers; ++i) {
    if (consumerDeadline_[i] <= timeNs) {
      consumerDeadline_[i] = kCanNever;
      consumerLost_[i] = true;
      CommunicationError(true, kCanOpenEmcyLifeGuard);
    }
  }
  // This check comes last because it returns: the timer may have fired for a lost partner while
  // the heartbeat is not due yet.
  if (nextHeartbeat_ > timeNs)
    return;
  // The period is read anew for each beat, so a value written by SDO takes effect from the next
  // one, and 0 stops the producer.
  const std::uint32_t period = U32(0x1017, 0) & 0xFFFF;
  if (period == 0) {
    nextHeartbeat_ = kCanNever;
    return;
  }
  Send(static_cast<std::uint16_t>(0x700 + config_.nodeId), {state_});
  nextHeartbeat_ = timeNs + period * 1000000ull;
}

void CanOpenDevice::OnReceived(const CanBusFrame &frame, std::uint64_t timeNs) {
  const std::uint8_t n = config_.nodeId;
  if (dictionary_.empty())
    return; // not booted yet
  if (frame.id == 0x000 && !frame.remote && frame.dlc >= 2) {
    // Node 0 addresses all nodes. A command for another node is dropped by the return below.
    if (frame.data[1] == 0 || frame.data[1] == n) {
      // A reset command brings back the configured heartbeat time. If the producer was off before,
      // its timer has to be started here; a running one keeps its deadline.
      const bool wasSilentBeat = (U32(0x1017, 0) & 0xFFFF) == 0;
      Nmt(frame.data);
      if (wasSilentBeat && (U32(0x1017, 0) & 0xFFFF) != 0) {
        nextHeartbeat_ = timeNs + (U32(0x1017, 0) & 0xFFFF) * 1000000ull;
        Reschedule();
      }
    }
    return;
  }
  if (frame.id == 0x080 && !frame.remote) {
    if (state_ == kNmtOperational)
      Sync();
    return;
  }
  // The order of the checks matters: network management, guarding and heartbeats are handled
  // before the stopped check below, so a stopped device still serves them but ignores SDOs and
  // PDOs.
  if (frame.id == 0x700 + n && frame.remote) {
    Guard(timeNs);
    return;
  }
  if (frame.id > 0x700 && frame.id <= 0x77F && !frame.remote && frame.dlc >= 1) {
    Heartbeat(static_cast<std::uint8_t>(frame.id - 0x700), timeNs);
    return;
  }
  if (state_ == kNmtStopped)
    return;
  if (frame.id == 0x600 + n && !frame.remote) {
    if (frame.dlc < 8)
      return; // SDO frames carry 8 bytes; shorter ones are ignored
    Sdo(frame);
    return;
  }
  // Cob gives 0 for a disabled PDO, so the extra test keeps that from matching a real identifier.
  if (state_ == kNmtOperational && !frame.remote && Cob(0x1400) != 0 && frame.id == Cob(0x1400))
    Rpdo(frame);
  // A heartbeat producer that was switched on by SDO starts its timer.
  if ((U32(0x1017, 0) & 0xFFFF) != 0 && nextHeartbeat_ == kCanNever) {
    nextHeartbeat_ = timeNs + (U32(0x1017, 0) & 0xFFFF) * 1000000ull;
    Reschedule();
  }
}

void CanOpenDevice::Nmt(const std::uint8_t *data) {
  // NmtCommand gets the state by pointer to change it; a reset needs the whole dictionary rebuilt
  // as well.
  if (NmtCommand(data[0], &state_) == NmtStep::kReset)
    Boot();
}

// Every guarding request restarts the node life time (guard time x life
// time factor); the first one starts life guarding.
void CanOpenDevice::Guard(std::uint64_t timeNs) {
  // Bit 7 alternates between answers, so the master can tell a fresh one from a repeat: an
  // operational device answers 0x05, then 0x85, then 0x05. Boot sets it back to 0.
  Send(static_cast<std::uint16_t>(0x700 + config_.nodeId),
       {static_cast<std::uint8_t>(state_ | guardToggle_)});
  guardToggle_ ^= 0x80;
  // A guard time of 100 ms with factor 3 allows 300 ms between requests. If either is 0, life
  // guarding is off.
  const std::uint64_t lifeMs = std::uint64_t{U32(0x100C, 0) & 0xFFFF} * (U32(0x100D, 0) & 0xFF);
  lifeDeadline_ = lifeMs != 0 ? timeNs + lifeMs * 1000000ull : kCanNever;
  if (lifeLost_) {
    lifeLost_ = false;
    CommunicationError(false, kCanOpenEmcyLifeGuard);
  }
  Reschedule();
}

// Each consumer watches one producer from its first heartbeat (a boot-up
// counts) on.
void CanOpenDevice::Heartbeat(std::uint8_t producer, std::uint64_t timeNs) {
  for (unsigned i = 0; i < kConsumers; ++i) {
    const std::uint32_t entry = U32(0x1016, static_cast<std::uint8_t>(i + 1));
    const std::uint32_t timeMs = entry & 0xFFFF;
    // A time of 0 marks an unused entry. The loop does not stop at a match, so entries naming the
    // same producer are all restarted.
    if (((entry >> 16) & 0xFF) != producer || timeMs == 0)
      continue;
    consumerDeadline_[i] = timeNs + timeMs * 1000000ull;
    if (consumerLost_[i]) {
      consumerLost_[i] = false;
      CommunicationError(false, kCanOpenEmcyLifeGuard);
    }
  }
  Reschedule();
}

void CanOpenDevice::SdoAbort(const std::uint8_t *request, std::uint32_t code) {
  // An abort ends the running transfer whatever caused it. Of the request only bytes 1 to 3, index
  // and subindex, are used.
  transfer_ = Transfer::kNone;
  Send(static_cast<std::uint16_t>(0x580 + config_.nodeId),
       {0x80, request[1], request[2], request[3], static_cast<std::uint8_t>(code),
        static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code >> 16),
        static_cast<std::uint8_t>(code >> 24)});
}

void CanOpenDevice::Sdo(const CanBusFrame &frame) {
  const std::uint8_t *d = frame.data;
  const std::uint16_t answerId = static_cast<std::uint16_t>(0x580 + config_.nodeId);
  const std::uint8_t ccs = d[0] >> 5;
  // The index comes low byte first: request bytes 00 62 01 give the key 0x620001.
  const Key key = Key(d[1] | d[2] << 8) << 8 | d[3];
  auto find = [&](Key k, const std::uint8_t *request) -> Entry * {
    auto it = dictionary_.find(k);
    if (it != dictionary_.end())
      return &it->second;
    // Subindex 0 tells whether the object exists at all, as Boot defines it for each object.
    // 0x6000 subindex 9 is thus a missing subindex, 0x7000 a missing object.
    SdoAbort(request, dictionary_.count(k & ~0xFFu) ? kNoSubindex : kNoObject);
    return nullptr;
  };
  // Writes an entry: its length must match; the outputs and PDO types
  // take effect at once.
  auto write = [&](Key k, const std::vector<std::uint8_t> &value, const std::uint8_t *request) {
    Entry *e = find(k, request);
    if (e == nullptr)
      return false;
    if (!e->writable) {
      SdoAbort(request, kReadOnly);
      return false;
    }
    // No padding or cutting: one byte written to the two-byte heartbeat time 0x1017 is refused and
    // the old value stays.
    if (value.size() != e->value.size()) {
      SdoAbort(request, kLengthMismatch);
      return false;
    }
    e->value = value;
    const std::uint8_t sub = static_cast<std::uint8_t>(k);
    if ((k >> 8) == 0x1016 && sub >= 1 && sub <= kConsumers) {
      // A new consumer entry waits for its producer's first heartbeat.
      consumerDeadline_[sub - 1] = kCanNever;
      if (consumerLost_[sub - 1]) {
        consumerLost_[sub - 1] = false;
        CommunicationError(false, kCanOpenEmcyLifeGuard);
      }
    }
    // A write to one output byte applies all eight, so the inputs and an event-driven transmit PDO
    // follow just as after a receive PDO.
    if ((k >> 8) == 0x6200) {
      std::uint8_t out[8];
      for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(U32(0x6200, std::uint8_t(i + 1)));
      ApplyOutputs(out);
    }
    return true;
  };
  switch (ccs) {
  case 1: { // initiate download
    if (transfer_ != Transfer::kNone)
      transfer_ = Transfer::kNone;
    const bool expedited = d[0] & 0x02, sized = d[0] & 0x01;
    if (expedited) {
      // Bits 2 and 3 count the unused data bytes: command 0x2B leaves 4 - 2 = 2 bytes. Without the
      // size bit all four are taken.
      const unsigned length = sized ? 4 - ((d[0] >> 2) & 3) : 4;
      if (!write(key, std::vector<std::uint8_t>(d + 4, d + 4 + length), d))
        return;
      Send(answerId, {0x60, d[1], d[2], d[3], 0, 0, 0, 0});
      return;
    }
    // Only the object's existence is checked here; write checks access and length once the last
    // segment has come.
    if (find(key, d) == nullptr)
      return;
    transfer_ = Transfer::kDownload;
    transferKey_ = key;
    transferData_.clear();
    transferToggle_ = 0;
    Send(answerId, {0x60, d[1], d[2], d[3], 0, 0, 0, 0});
    return;
  }
  case 0: { // download segment
    if (transfer_ != Transfer::kDownload) {
      SdoAbort(d, kBadCommand);
      return;
    }
    // The toggle bit starts at 0 and must change with each segment, so a repeated or lost one ends
    // the transfer instead of corrupting the data.
    if ((d[0] & 0x10) != transferToggle_) {
      SdoAbort(d, kToggleNotAlternated);
      return;
    }
    // Bits 1 to 3 count the unused bytes of the seven: command 0x09 carries 7 - 4 = 3 bytes and,
    // by bit 0, is the last segment.
    const unsigned count = 7 - ((d[0] >> 1) & 7);
    transferData_.insert(transferData_.end(), d + 1, d + 1 + count);
    Send(answerId, {static_cast<std::uint8_t>(0x20 | transferToggle_), 0, 0, 0, 0, 0, 0, 0});
    transferToggle_ ^= 0x10;
    if (d[0] & 0x01) {
      transfer_ = Transfer::kNone;
      // A segment carries no index, so the request bytes an abort would need are rebuilt from the
      // key: 0x620001 becomes 00 00 62 01.
      const std::uint8_t request[4] = {0, std::uint8_t(transferKey_ >> 8),
                                       std::uint8_t(transferKey_ >> 16),
                                       std::uint8_t(transferKey_)};
      write(transferKey_, transferData_, request);
    }
    return;
  }
  case 2: { // initiate upload
    transfer_ = Transfer::kNone;
    Entry *e = find(key, d);
    if (e == nullptr)
      return;
    const std::size_t size = e->value.size();
    if (size <= 4) {
      // The command byte gives the number of unused data bytes in bits 2 and 3: a two-byte value
      // answers with 0x4B, a four-byte one with 0x43.
      std::uint8_t answer[8] = {static_cast<std::uint8_t>(0x43 | (4 - size) << 2), d[1], d[2],
                                d[3]};
      // With kTopBytes a short value sits at the end of the data field: two bytes go to positions
      // 6 and 7 instead of 4 and 5.
      const bool top = config_.behaviour == CanOpenBehaviour::kTopBytes && size < 4;
      std::memcpy(answer + (top ? 8 - size : 4), e->value.data(), size);
      SendBytes(answerId, answer, 8);
      return;
    }
    transfer_ = Transfer::kUpload;
    // The upload works on a copy, so a change to the object between segments does not mix old and
    // new bytes.
    transferData_ = e->value;
    transferPos_ = 0;
    transferToggle_ = 0;
    const std::uint32_t n = static_cast<std::uint32_t>(size);
    Send(answerId,
         {0x41, d[1], d[2], d[3], static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
    return;
  }
  case 3: { // upload segment
    if (transfer_ != Transfer::kUpload) {
      SdoAbort(d, kBadCommand);
      return;
    }
    if ((d[0] & 0x10) != transferToggle_) {
      SdoAbort(d, kToggleNotAlternated);
      return;
    }
    std::uint8_t answer[8] = {};
    unsigned count = 0;
    while (count < 7 && transferPos_ < transferData_.size())
      answer[1 + count++] = transferData_[transferPos_++];
    // The last flag goes with the final data, not with an empty segment after it. The 28-byte
    // device name takes four segments of seven, and the fourth answers with 0x11: toggle set, no
    // unused bytes, last.
    const bool last = transferPos_ >= transferData_.size();
    answer[0] = static_cast<std::uint8_t>(transferToggle_ | (7 - count) << 1 | (last ? 1 : 0));
    transferToggle_ ^= 0x10;
    if (last)
      transfer_ = Transfer::kNone;
    SendBytes(answerId, answer, 8);
    return;
  }
  case 4: // abort from the client
    // An abort is not answered.
    transfer_ = Transfer::kNone;
    return;
  default: // block transfers and unknown specifiers
    SdoAbort(d, kBadCommand);
    return;
  }
}

void CanOpenDevice::Rpdo(const CanBusFrame &frame) {
  if (frame.DataBytes() < 8) {
    // The mapping wants eight bytes: the PDO is not processed.
    const std::uint16_t id = static_cast<std::uint16_t>(U32(0x1014, 0) & 0x7FF);
    // The 0x11 goes into this message only; object 0x1001 and the count of lost partners stay as
    // they are.
    Send(id, {static_cast<std::uint8_t>(kCanOpenEmcyPdoLength),
              static_cast<std::uint8_t>(kCanOpenEmcyPdoLength >> 8), 0x11, 0, 0, 0, 0, 0});
    return;
  }
  const std::uint8_t type = static_cast<std::uint8_t>(U32(0x1400, 2));
  // Types up to 240 hold the data until the next SYNC. A second PDO before it overwrites the
  // first, so the latest outputs win.
  if (type <= 240) {
    std::memcpy(pendingOutputs_, frame.data, 8);
    outputsPending_ = true;
  } else {
    ApplyOutputs(frame.data);
  }
}

void CanOpenDevice::ApplyOutputs(const std::uint8_t *bytes) {
  std::memcpy(outputs_, bytes, 8);
  for (int i = 0; i < 8; ++i) {
    Define(0x6200, static_cast<std::uint8_t>(i + 1), {outputs_[i]});
    // The inputs echo the outputs inverted, so output 0x0F reads back as 0xF0. With kCounter they
    // belong to the counter that Sync advances.
    if (config_.behaviour != CanOpenBehaviour::kCounter)
      inputs_[i] = outputs_[i] ^ 0xFF;
    Define(0x6000, static_cast<std::uint8_t>(i + 1), {inputs_[i]});
  }
  const std::uint8_t type = static_cast<std::uint8_t>(U32(0x1800, 2));
  if (state_ == kNmtOperational && type >= 254)
    SendTpdo();
}

void CanOpenDevice::Sync() {
  // Waiting outputs are applied before the transmit decision, so a PDO sent on this SYNC already
  // carries the inputs that follow from them.
  if (outputsPending_) {
    outputsPending_ = false;
    ApplyOutputs(pendingOutputs_);
  }
  if (config_.behaviour == CanOpenBehaviour::kCounter) {
    ++counter_;
    for (int i = 0; i < 4; ++i)
      inputs_[i] = static_cast<std::uint8_t>(counter_ >> 8 * i);
  }
  const std::uint8_t type = static_cast<std::uint8_t>(U32(0x1800, 2));
  ++syncCount_;
  // Type 0 sends on a SYNC only if the inputs differ from those last sent, or if nothing has been
  // sent since the reset. Types 1 to 240 send on every such multiple: type 3 on the third and
  // sixth SYNC.
  if (type == 0) {
    if (!sentOnce_ || std::memcmp(lastSent_, inputs_, 8) != 0)
      SendTpdo();
  } else if (type <= 240 && syncCount_ % type == 0) {
    SendTpdo();
  }
}

void CanOpenDevice::SendTpdo() {
  const std::uint16_t id = Cob(0x1800);
  // A disabled PDO returns before lastSent_ is updated, so inputs that did not go out are not
  // taken as sent.
  if (id == 0)
    return;
  std::memcpy(lastSent_, inputs_, 8);
  sentOnce_ = true;
  SendBytes(id, inputs_, 8);
}

} // namespace host
