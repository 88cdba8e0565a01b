/*
 * Runs one SDO transfer at a time as a state machine driven by the frames that arrive. SdoDownload
 * or SdoUpload queues the opening request; each server frame then passes from OnReceived to
 * Answer, which queues the next request or ends the transfer through Finish, and Sdo reads the
 * outcome. Between frames, toggle_ and data_ carry the progress, with position_ for downloads. The
 * public calls take the bus guard before touching this state, while the private steps take none
 * themselves.
 */
#include "host/hw/canopen/canopen_tool.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

constexpr std::uint8_t kToggle = 0x10;

std::uint32_t Le32(const std::uint8_t *b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}

} // namespace

CanOpenTool::CanOpenTool(unsigned bus, std::uint32_t bitRate) {
  SetOnline(true, bitRate);
  Attach(bus);
}

CanOpenTool::~CanOpenTool() {
  // Detached here, while virtual calls still reach this class's OnReceived.
  Detach();
}

void CanOpenTool::Send(std::uint16_t id, const std::uint8_t *data, unsigned length, bool remote) {
  CanBusFrame f;
  f.id = id;
  f.remote = remote;
  f.dlc = static_cast<std::uint8_t>(length);
  // A remote frame carries a length but no bytes, and GuardRequest passes a null pointer.
  if (!remote)
    std::memcpy(f.data, data, length);
  Queue(f);
}

void CanOpenTool::Nmt(std::uint8_t command, std::uint8_t node) {
  CanBus::Guard guard(*Bus());
  const std::uint8_t data[2] = {command, node};
  Send(0x000, data, 2);
}

void CanOpenTool::Sync() {
  CanBus::Guard guard(*Bus());
  Send(0x080, nullptr, 0);
}

void CanOpenTool::GuardRequest(std::uint8_t node) {
  CanBus::Guard guard(*Bus());
  Send(static_cast<std::uint16_t>(0x700 + node), nullptr, 1, true);
}

std::vector<std::uint8_t> CanOpenTool::ErrorControl(std::uint8_t node) {
  CanBus::Guard guard(*Bus());
  std::vector<std::uint8_t> out;
  auto mine = [&](const CanBusFrame &f) { return f.id == 0x700 + node; };
  for (const CanBusFrame &f : errorControl_)
    if (mine(f))
      out.push_back(f.data[0]);
  // Frames of other nodes stay in their order for their own calls.
  errorControl_.erase(std::remove_if(errorControl_.begin(), errorControl_.end(), mine),
                      errorControl_.end());
  return out;
}

void CanOpenTool::SdoChannel(std::uint16_t request, std::uint16_t answer) {
  CanBus::Guard guard(*Bus());
  request_ = request;
  answer_ = answer;
}

void CanOpenTool::SdoDownload(std::uint16_t index, std::uint8_t sub,
                              const std::vector<std::uint8_t> &data, bool segmented) {
  CanBus::Guard guard(*Bus());
  result_ = {};
  transfer_ = Transfer::kDownload;
  index_ = index;
  sub_ = sub;
  data_ = data;
  position_ = 0;
  toggle_ = 0;
  std::uint8_t d[8] = {0, std::uint8_t(index), std::uint8_t(index >> 8), sub};
  // Two bytes give 0x23 | 2 << 2 = 0x2B. Empty data also takes the segmented branch.
  if (!segmented && data.size() >= 1 && data.size() <= 4) {
    // Expedited, size indicated: n = 4 - size bytes do not hold data.
    d[0] = static_cast<std::uint8_t>(0x23 | (4 - data.size()) << 2);
    std::memcpy(d + 4, data.data(), data.size());
    // Marks everything as sent, so the answer to this request finishes the transfer.
    position_ = data.size();
  } else {
    d[0] = 0x21; // segmented, size indicated
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
      d[4 + i] = static_cast<std::uint8_t>(n >> 8 * i);
  }
  Send(request_, d, 8);
}

void CanOpenTool::SdoUpload(std::uint16_t index, std::uint8_t sub) {
  CanBus::Guard guard(*Bus());
  result_ = {};
  transfer_ = Transfer::kUpload;
  index_ = index;
  sub_ = sub;
  // Answer appends segments to data_, so bytes of an earlier transfer must go.
  data_.clear();
  toggle_ = 0;
  const std::uint8_t d[8] = {0x40, std::uint8_t(index), std::uint8_t(index >> 8), sub};
  Send(request_, d, 8);
}

void CanOpenTool::BreakNextToggle() {
  CanBus::Guard guard(*Bus());
  breakToggle_ = true;
}

CanOpenSdoResult CanOpenTool::Sdo() {
  CanBus::Guard guard(*Bus());
  return result_;
}

// Sends up to seven bytes from position_. Ten bytes go as 7 and 3: the first command byte is 0x00,
// the second 0x10 | 4 << 1 | 1 = 0x19.
void CanOpenTool::SendSegment() {
  std::uint8_t d[8] = {};
  const std::size_t count = std::min<std::size_t>(7, data_.size() - position_);
  std::memcpy(d + 1, data_.data() + position_, count);
  position_ += count;
  const bool last = position_ == data_.size();
  std::uint8_t toggle = toggle_;
  // Flips only the bit sent, once; toggle_ keeps the value the answer is compared with.
  if (breakToggle_) {
    toggle ^= kToggle;
    breakToggle_ = false;
  }
  d[0] = static_cast<std::uint8_t>(toggle | (7 - count) << 1 | (last ? 1 : 0));
  Send(request_, d, 8);
}

// Leaving the transfer at kNone makes OnReceived ignore later answers. Data is handed over on
// success only; after a download it is the bytes sent.
void CanOpenTool::Finish(std::uint32_t abort) {
  transfer_ = Transfer::kNone;
  result_.done = true;
  result_.abort = abort;
  if (abort == 0)
    result_.data = data_;
}

void CanOpenTool::Answer(const std::uint8_t *d) {
  const std::uint8_t scs = d[0] >> 5;
  // An abort ends either direction, so it is tested first; its code is in bytes 4-7.
  if (d[0] == 0x80) {
    Finish(Le32(d + 4));
    return;
  }
  if (transfer_ == Transfer::kDownload) {
    if (scs == 3) { // initiate download answered
      if (position_ == data_.size())
        Finish(0);
      else
        SendSegment();
    } else if (scs == 1 && (d[0] & kToggle) == toggle_) {
      // The toggle moves on only after a matching confirmation; an answer with the other toggle is
      // ignored and the transfer stays open.
      toggle_ ^= kToggle;
      // SendSegment has already advanced position_, so equality means the last segment is now
      // confirmed.
      if (position_ == data_.size())
        Finish(0);
      else
        SendSegment();
    }
    return;
  }
  std::uint8_t request[8] = {};
  if (scs == 2) { // initiate upload answered
    // Bit 1 marks an expedited answer, bit 0 a given size: 0x4B leaves 2 bytes unused and yields
    // 2. Without a size all four are kept.
    if (d[0] & 0x02) {
      const unsigned n = (d[0] & 0x01) ? 4 - ((d[0] >> 2) & 3) : 4;
      data_.assign(d + 4, d + 4 + n);
      Finish(0);
      return;
    }
  } else if (scs == 0 && (d[0] & kToggle) == toggle_) {
    // Bits 1-3 count the unused bytes: 4 unused appends d[1] to d[3].
    data_.insert(data_.end(), d + 1, d + 8 - ((d[0] >> 1) & 7));
    toggle_ ^= kToggle;
    if (d[0] & 0x01) {
      Finish(0);
      return;
    }
  } else {
    return;
  }
  // Asks for the next segment: 0x60 after the initiate answer, 0x70 after the first segment.
  request[0] = static_cast<std::uint8_t>(0x60 | toggle_);
  Send(request_, request, 8);
}

void CanOpenTool::OnReceived(const CanBusFrame &frame, std::uint64_t) {
  if (frame.remote)
    return;
  if (frame.id > 0x700 && frame.id <= 0x77F && frame.dlc >= 1) {
    errorControl_.push_back(frame);
    return;
  }
  // Answer reads all eight bytes, so shorter frames are dropped.
  if (frame.id == answer_ && transfer_ != Transfer::kNone && frame.dlc >= 8)
    Answer(frame.data);
}

} // namespace host
