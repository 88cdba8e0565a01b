/*
 * Acts as a slave node that boots when a peer comes online, follows NMT commands and answers
 * guarding requests, while received messages update the value tables and a bounded history. Remote
 * data leaves through Transmit, which queues it when operational and otherwise parks it in
 * waiting_ until Started flushes it. The first start also fixes the time origin of the script,
 * which NextTimer and OnTimer then play. Public calls take the bus guard; the callbacks and
 * private helpers do not.
 */
#include "host/hw/canopen/remote_station.h"

#include <algorithm>

#include "host/hw/canopen/nmt_states.h"

namespace host {
namespace {

constexpr std::uint8_t kToggle = 0x80;

constexpr std::uint16_t kNmtFrameId = 0x000;
constexpr std::uint16_t kReceiveBase = 0x280;  // remote data to the station
constexpr std::uint16_t kTransmitBase = 0x281; // remote data from it
constexpr std::uint16_t kGuardBase = 0x700;

} // namespace

CanRemoteStation::CanRemoteStation(const CanStationConfig &config) : config_(config) {
  SetOnline(true, config.bitRate);
  Attach(config.bus);
}

CanRemoteStation::~CanRemoteStation() {
  Detach();
}

std::uint8_t CanRemoteStation::State() {
  CanBus::Guard guard(*Bus());
  return state_;
}

bool CanRemoteStation::Word(std::uint16_t buffer, std::uint8_t element, std::uint32_t *value) {
  CanBus::Guard guard(*Bus());
  // The ranges are tested before indexing. The seen bit tells a received 0 from no value at all,
  // and *value is left alone on false.
  if (buffer >= kStationWordBuffers || element >= kStationElements ||
      !(wordSeen_[buffer] >> element & 1))
    return false;
  *value = words_[buffer][element];
  return true;
}

bool CanRemoteStation::Bit(std::uint16_t buffer, std::uint8_t element, std::uint32_t *value) {
  CanBus::Guard guard(*Bus());
  if (buffer >= kStationBitBuffers || element >= kStationElements ||
      !(bitSeen_[buffer] >> element & 1))
    return false;
  *value = bits_[buffer][element];
  return true;
}

std::vector<RemoteData> CanRemoteStation::Take() {
  CanBus::Guard guard(*Bus());
  std::vector<RemoteData> out(history_.begin(), history_.end());
  history_.clear();
  return out;
}

unsigned CanRemoteStation::Rejected() {
  CanBus::Guard guard(*Bus());
  return rejected_;
}

void CanRemoteStation::Send(const RemoteData &data) {
  CanBus::Guard guard(*Bus());
  std::uint8_t bytes[8];
  RemoteDataEncode(data, bytes);
  Transmit(bytes, 8);
}

void CanRemoteStation::SendRaw(const std::vector<std::uint8_t> &bytes) {
  CanBus::Guard guard(*Bus());
  // A CAN frame holds at most eight bytes, so longer input is cut.
  Transmit(bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 8)));
}

void CanRemoteStation::Transmit(const std::uint8_t *bytes, unsigned length) {
  CanBusFrame f;
  f.id = static_cast<std::uint16_t>(kTransmitBase + config_.nodeId);
  f.dlc = static_cast<std::uint8_t>(length);
  std::copy(bytes, bytes + length, f.data);
  if (state_ == kNmtOperational)
    Queue(f);
  else
    waiting_.push_back(f);
}

void CanRemoteStation::Play(std::vector<CanStationStep> script) {
  CanBus::Guard guard(*Bus());
  // NextTimer looks only at the next step, so times must ascend; the stable sort keeps steps of
  // equal time in the given order.
  std::stable_sort(
      script.begin(), script.end(),
      [](const CanStationStep &a, const CanStationStep &b) { return a.atMs < b.atMs; });
  script_ = std::move(script);
  // Replaces any script still running, dropping its unsent steps. Rescheduling is needed because
  // the next due time has changed.
  scriptNext_ = 0;
  Reschedule();
}

// Boot-up message, then pre-operational; what it received stays.
void CanRemoteStation::Boot() {
  booted_ = true;
  // The first guarding answer after each boot has the toggle bit clear.
  guardToggle_ = 0;
  CanBusFrame f;
  f.id = static_cast<std::uint16_t>(kGuardBase + config_.nodeId);
  f.dlc = 1;
  Queue(f);
  state_ = kNmtPreOperational;
}

void CanRemoteStation::OnPeerOnline(std::uint64_t) {
  // Boots once only; later boots come from NMT resets.
  if (!booted_)
    Boot();
}

void CanRemoteStation::Started(std::uint64_t timeNs) {
  // Set once: a reset and a second start do not move the script's time origin.
  if (startedNs_ == kCanNever) {
    startedNs_ = timeNs;
    Reschedule();
  }
  // Runs on each NMT frame for this node that leaves it operational, and does nothing when
  // waiting_ is empty.
  for (const CanBusFrame &f : waiting_)
    Queue(f);
  waiting_.clear();
}

void CanRemoteStation::Take(const CanBusFrame &frame) {
  RemoteData d;
  if (!RemoteDataDecode(frame.data, frame.DataBytes(), &d)) {
    ++rejected_;
    return;
  }
  // Decoding has limited the element to 15 and the buffer to its table, so the shift fits 16 bits
  // and the indexes below need no check.
  const auto bit = static_cast<std::uint16_t>(1u << d.element);
  if (d.word) {
    words_[d.buffer][d.element] = d.value;
    wordSeen_[d.buffer] |= bit;
  } else {
    bits_[d.buffer][d.element] = d.value;
    bitSeen_[d.buffer] |= bit;
  }
  if (history_.size() == kStationHistory)
    history_.pop_front();
  history_.push_back(d);
}

void CanRemoteStation::OnReceived(const CanBusFrame &frame, std::uint64_t timeNs) {
  const std::uint8_t n = config_.nodeId;
  // Until it has booted, the station ignores even NMT commands.
  if (!booted_)
    return;
  if (frame.id == kNmtFrameId && !frame.remote && frame.dlc >= 2) {
    if (frame.data[1] == 0 || frame.data[1] == n) {
      // A reset ends in pre-operational, so the test below cannot start the station in the same
      // frame.
      if (NmtCommand(frame.data[0], &state_) == NmtStep::kReset)
        Boot();
      if (state_ == kNmtOperational)
        Started(timeNs);
    }
    return;
  }
  if (frame.id == kGuardBase + n && frame.remote) {
    CanBusFrame answer;
    answer.id = frame.id;
    answer.dlc = 1;
    // Bit 7 alternates above the state: operational answers 0x05, 0x85, 0x05.
    answer.data[0] = static_cast<std::uint8_t>(state_ | guardToggle_);
    guardToggle_ ^= kToggle;
    Queue(answer);
    return;
  }
  // Data arriving in another state is dropped and not counted as rejected.
  if (frame.id == kReceiveBase + n && !frame.remote && state_ == kNmtOperational)
    Take(frame);
}

std::uint64_t CanRemoteStation::NextTimer() const {
  if (startedNs_ == kCanNever || scriptNext_ >= script_.size())
    return kCanNever;
  const std::uint64_t atMs = script_[scriptNext_].atMs;
  // Keeps the sum below from passing kCanNever - 1, since kCanNever itself means no timer. A step
  // too far away is held at that limit.
  if (atMs > (kCanNever - 1 - startedNs_) / 1000000)
    return kCanNever - 1;
  // A start at 2000000 ns and a step at 5 ms give 7000000 ns.
  return startedNs_ + atMs * 1000000;
}

void CanRemoteStation::OnTimer(std::uint64_t timeNs) {
  // One call sends all steps already due; advancing scriptNext_ in the body moves NextTimer on. If
  // the node is not operational, Transmit parks them.
  while (scriptNext_ < script_.size() && NextTimer() <= timeNs) {
    std::uint8_t bytes[8];
    RemoteDataEncode(script_[scriptNext_++].data, bytes);
    Transmit(bytes, 8);
  }
}

} // namespace host
