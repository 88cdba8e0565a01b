/*
 * Carries a request to the panel in small numbered blocks and collects the answer, repeating what
 * is refused or lost. SendRequest builds and sends each block through SendBlock and waits in
 * ReadFrame for its acknowledgement; FetchAnswer then asks for the answer and acknowledges its
 * blocks in turn. Received bytes gather in in_, from which TakeFrame cuts one frame at a time, so
 * bytes beyond a frame stay there for the next call. The request must be acknowledged in full
 * before the answer is fetched. ParseHex and ToHex stand apart and turn bytes to and from text.
 */
#include "tools/plcclient/link_a_client.h"

#include <algorithm>
#include <cctype>

#include "tools/plcclient/byte_sum.h"
#include "tools/plcclient/le_bytes.h"

namespace plcclient {

namespace {

constexpr std::uint16_t kBlockMagic = 0xAAAA;
constexpr std::uint16_t kAckMagic = 0x5555;
constexpr std::size_t kHeader = 8;
constexpr std::size_t kAckFrame = 6;

// Header of a data block with its checksum: the low byte of the sum of every
// header and data byte, the checksum byte itself taken as 0.
std::vector<std::uint8_t> BlockFrame(std::uint16_t lengthField, std::uint16_t number, bool last,
                                     const std::uint8_t *data, std::size_t count) {
  // The announced length is separate from count, so that a header can promise more data than
  // follows it.
  std::vector<std::uint8_t> f;
  Put16(f, kBlockMagic);
  Put16(f, lengthField);
  Put16(f, number);
  f.push_back(0);
  f.push_back(last ? 1 : 0);
  f.insert(f.end(), data, data + count);
  // The sum is taken while byte 6 is still 0. Block 1, marked last, with the single data byte 5
  // sums to 170 + 170 + 1 + 1 + 1 + 5 = 348, which gives the checksum 348 - 256 = 92.
  f[6] = static_cast<std::uint8_t>(ByteSum(f.data(), f.size()));
  return f;
}

} // namespace

bool LinkAClient::SendAckFrame(std::uint16_t code, std::uint16_t number) {
  std::vector<std::uint8_t> f;
  Put16(f, kAckMagic);
  Put16(f, code);
  Put16(f, number);
  return SendRaw(f);
}

bool LinkAClient::SendBlock(std::uint16_t number, const std::uint8_t *data, std::size_t count,
                            bool last, Fault fault) {
  auto length = static_cast<std::uint16_t>(count);
  std::vector<std::uint8_t> f;
  // These faults go in before the checksum is worked out, so the frame is wrong in the one field
  // only and its checksum still fits.
  switch (fault) {
  case Fault::kWrongNumber:
    f = BlockFrame(length, static_cast<std::uint16_t>(number + 1), last, data, count);
    break;
  case Fault::kOversizedLength:
    f = BlockFrame(4096, number, last, data, count);
    break;
  default:
    f = BlockFrame(length, number, last, data, count);
    break;
  }
  // These faults act on the finished frame or on how it is sent.
  switch (fault) {
  case Fault::kBadChecksum:
    ++f[6];
    return SendRaw(f);
  case Fault::kPartialThenSilence:
    f.resize(f.size() / 2);
    return SendRaw(f);
  case Fault::kDisconnectMidFrame:
    f.resize(f.size() / 2);
    SendRaw(f);
    t_.Close();
    return Fail("disconnected on purpose");
  case Fault::kJunk:
    // Sent on its own, so that the panel sees it apart from the frame.
    if (!SendRaw({0x01, 0x02, 0x03, 0x04}))
      return false;
    Pause(20);
    return SendRaw(f);
  default:
    return SendRaw(f);
  }
}

// Cuts the next frame from the front of in_. False means that more bytes are needed; the beginning
// of a frame then stays in in_ until the next read completes it.
bool LinkAClient::TakeFrame(Frame &frame) {
  // Bytes that start no frame are skipped.
  std::size_t skip = 0;
  while (skip + 1 < in_.size() && !((in_[skip] == 0x55 && in_[skip + 1] == 0x55) ||
                                    (in_[skip] == 0xAA && in_[skip + 1] == 0xAA)))
    ++skip;
  // A lone last byte of 0x55 or 0xAA is kept, since its twin may come with the next read.
  if (skip + 1 == in_.size() && in_[skip] != 0x55 && in_[skip] != 0xAA)
    ++skip;
  in_.erase(in_.begin(), in_.begin() + static_cast<long>(skip));
  if (in_.size() < kAckFrame)
    return false;
  frame = Frame{};
  if (in_[0] == 0x55) {
    frame.code = Get16(&in_[2]);
    frame.number = Get16(&in_[4]);
    in_.erase(in_.begin(), in_.begin() + kAckFrame);
    return true;
  }
  if (in_.size() < kHeader)
    return false;
  std::size_t length = Get16(&in_[2]);
  // A length above 128 is not believed: only the header is taken, checksumOk stays false, and the
  // bytes behind it are searched for the next frame.
  std::size_t size = kHeader + (length <= kBlockData ? length : 0);
  if (in_.size() < size)
    return false;
  frame.isBlock = true;
  frame.number = Get16(&in_[4]);
  frame.last = in_[7] != 0;
  if (length <= kBlockData) {
    frame.data.assign(in_.begin() + kHeader, in_.begin() + static_cast<long>(size));
    // Taking the checksum byte out of the sum gives the same result as counting it as 0, as the
    // sender does.
    const std::uint32_t sum = ByteSum(in_.data(), size) - in_[6];
    frame.checksumOk = static_cast<std::uint8_t>(sum) == in_[6];
  }
  in_.erase(in_.begin(), in_.begin() + static_cast<long>(size));
  return true;
}

// Frames already in in_ are served before the transport is read. The deadline is set once for the
// whole frame, but it is tested only when a read brings nothing, so bytes already waiting are
// still used after it has passed.
bool LinkAClient::ReadFrame(Frame &frame) {
  std::uint64_t deadline = pacer_.now() + timeoutMs_;
  std::vector<std::uint8_t> chunk(readChunk_);
  for (;;) {
    if (TakeFrame(frame))
      return true;
    std::size_t got = t_.Read(chunk.data(), chunk.size());
    if (got > 0) {
      in_.insert(in_.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
      continue;
    }
    if (t_.Lost())
      return Fail("connection lost");
    if (pacer_.now() >= deadline)
      return Fail("no frame within " + std::to_string(timeoutMs_) + " ms");
    pacer_.waitInput(t_.Fd());
  }
}

bool LinkAClient::SendRequest(const std::vector<std::uint8_t> &request, const FaultPlan &plan,
                              std::uint16_t firstBlock) {
  // Rounds up, and an empty request still makes one block. 300 bytes give (300 + 127) / 128 = 3
  // blocks, of 128, 128 and 44 bytes.
  std::size_t blocks = std::max<std::size_t>(1, (request.size() + kBlockData - 1) / kBlockData);
  bool faultDone = plan.fault == Fault::kNone;
  for (std::size_t number = firstBlock; number <= blocks; ++number) {
    std::size_t at = (number - 1) * kBlockData;
    std::size_t count = std::min(kBlockData, request.size() - std::min(at, request.size()));
    auto n = static_cast<std::uint16_t>(number);
    bool acked = false;
    // One sending plus retries_ repeats: 4 sendings with the default of 3. The fault is used up by
    // the first, so the repeats go out whole.
    for (unsigned attempt = 0; attempt <= retries_ && !acked; ++attempt) {
      Fault fault = Fault::kNone;
      if (!faultDone && n == plan.atBlock) {
        fault = plan.fault;
        faultDone = true;
      }
      if (!SendBlock(n, request.data() + std::min(at, request.size()), count, number == blocks,
                     fault))
        return false;
      Frame f;
      // An ACK for another block is recorded and passed over. A NAK or a time-out ends the wait,
      // and the block is sent again.
      while (ReadFrame(f)) {
        if (f.isBlock)
          return Fail("data block while sending a request");
        acks_.push_back({f.code, f.number});
        if (f.code == kAck && f.number == n) {
          acked = true;
          break;
        }
        if (f.code == kNak)
          break;
      }
      // ReadFrame returns false for silence as well as for a lost connection, and only silence is
      // worth another attempt.
      if (t_.Lost())
        return Fail("connection lost");
    }
    if (!acked)
      return Fail("block " + std::to_string(number) + " not acknowledged");
  }
  return true;
}

// The ACK for block 0 asks for the answer. After that the blocks must come in order from 1, and
// the answer counts as whole only when the closing frame follows the block marked last. A time-out
// ends the fetch without another attempt.
bool LinkAClient::FetchAnswer(std::vector<std::uint8_t> &answer) {
  answer.clear();
  if (!SendAckFrame(kAck, 0))
    return false;
  std::uint16_t expected = 1;
  bool closing = false;
  unsigned bad = 0;
  for (;;) {
    Frame f;
    if (!ReadFrame(f))
      return false;
    if (!f.isBlock) {
      if (closing && f.code == kAck && f.number == 0)
        return true;
      return Fail("acknowledge frame " + std::to_string(f.code) + "/" + std::to_string(f.number) +
                  " instead of the answer");
    }
    // The data was added the first time, so the block is only acknowledged again.
    if (f.checksumOk && f.number + 1 == expected) {
      // Our acknowledgement went astray; the panel sent the block again.
      SendAckFrame(kAck, f.number);
      continue;
    }
    if (!f.checksumOk || f.number != expected) {
      if (++bad > retries_)
        return Fail("answer block " + std::to_string(expected) + " kept failing");
      SendAckFrame(kNak, expected);
      continue;
    }
    // A good block clears the count, so retries_ applies to each block and not to the whole
    // answer.
    bad = 0;
    answer.insert(answer.end(), f.data.begin(), f.data.end());
    if (!SendAckFrame(kAck, f.number))
      return false;
    ++expected;
    closing = f.last;
  }
}

// high holds the first digit of a pair, or -1 between pairs. White space is skipped even inside a
// pair, so "0 a" gives the byte 0x0a. When the result is false, bytes may hold the pairs read so
// far.
bool ParseHex(const std::string &text, std::vector<std::uint8_t> &bytes) {
  bytes.clear();
  int high = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)))
      continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return false;
    int v = std::isdigit(static_cast<unsigned char>(c))
                ? c - '0'
                : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return high < 0;
}

std::string ToHex(const std::vector<std::uint8_t> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i)
      s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

} // namespace plcclient
