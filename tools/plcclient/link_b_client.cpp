/*
 * Carries a request to the panel in large numbered blocks and takes the answer back in a single
 * block. SendRequest waits for an acknowledgement of every block but the last, which it keeps in
 * last_ and lastNumber_ and leaves to FetchAnswer, because the answer itself acknowledges it.
 * FetchAnswer therefore has to follow SendRequest on the same client. Received bytes gather in
 * in_, from which TakeFrame cuts whole frames; ReadFrame fills it until a frame is complete or the
 * time is up.
 */
#include "tools/plcclient/link_b_client.h"

#include <algorithm>

#include "tools/plcclient/byte_sum.h"
#include "tools/plcclient/le_bytes.h"

namespace plcclient {

namespace {

constexpr std::uint16_t kBlockMagic = 0xCCCC;
constexpr std::uint16_t kAckMagic = 0x6666;
constexpr std::uint32_t kLastFlag = 1;
constexpr std::uint32_t kNoChecksumFlag = 2;
constexpr std::size_t kChecksumAt = 8;

// Starts the frame in `f` (whose room is kept from frame to frame, so that a
// 128 KiB block is copied once and into memory already touched).
void PutHeader(std::vector<std::uint8_t> &f, std::uint16_t magic, std::uint16_t number,
               std::uint32_t length, std::uint32_t flags) {
  f.clear();
  Put16(f, magic);
  Put16(f, number);
  Put32(f, length);
  Put32(f, 0); // checksum
  Put32(f, 0);
  Put32(f, 0);
  Put32(f, flags);
}

// Overwrites the zero field that PutHeader left, low byte first: a sum of 0x2FE is stored as FE 02
// 00 00. The sum must be taken before this, while the field is still 0.
void SetChecksumField(std::vector<std::uint8_t> &f, std::uint32_t sum) {
  for (int i = 0; i < 4; ++i)
    f[kChecksumAt + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

} // namespace

bool LinkBClient::SendAckFrame(std::uint32_t flags, std::uint16_t number) {
  PutHeader(out_, kAckMagic, number, 0, flags);
  return SendRaw(out_);
}

bool LinkBClient::SendBlock(std::uint16_t number, const std::uint8_t *data, std::size_t count,
                            std::uint32_t flags, RouteFault fault) {
  // Without a checksum the field stays 0 and the flag tells the panel not to check it.
  const bool sum = checksum_ && fault != RouteFault::kNoChecksum;
  if (!sum)
    flags |= kNoChecksumFlag;
  std::uint16_t magic = fault == RouteFault::kBadMagic ? 0xDDCC : kBlockMagic;
  if (fault == RouteFault::kWrongNumber)
    ++number;
  std::vector<std::uint8_t> &f = out_;
  PutHeader(f, magic, number, static_cast<std::uint32_t>(count), flags);
  // Writes the length 0x20001, low byte first, and sends the header alone with its checksum field
  // still 0.
  if (fault == RouteFault::kOversizedLength) {
    f[4] = 0x01;
    f[5] = 0x00;
    f[6] = 0x02;
    f[7] = 0x00;
    return SendRaw(f);
  }
  f.insert(f.end(), data, data + count);
  // The sum covers header and data, so it can be set only after the data is in the frame. Cutting
  // the frame comes later still, so a half frame carries the checksum of the whole.
  if (sum)
    SetChecksumField(f, ByteSum(f.data(), f.size()) + (fault == RouteFault::kBadChecksum ? 1 : 0));
  switch (fault) {
  case RouteFault::kPartialFrame:
    f.resize(f.size() / 2);
    return SendRaw(f);
  case RouteFault::kDisconnectMidFrame:
    f.resize(f.size() / 2);
    SendRaw(f);
    t_.Close();
    return Fail("disconnected on purpose");
  default:
    return SendRaw(f);
  }
}

// Cuts the next frame from the front of in_. When it returns false, an unfinished frame stays
// there and is looked at again after the next read.
bool LinkBClient::TakeFrame(RouteFrameIn &frame) {
  // Bytes that start no frame are skipped.
  std::size_t skip = 0;
  while (skip + 1 < in_.size() && !((in_[skip] == 0xCC && in_[skip + 1] == 0xCC) ||
                                    (in_[skip] == 0x66 && in_[skip + 1] == 0x66)))
    ++skip;
  // A lone last byte that could begin a frame is kept until its twin can be seen.
  if (skip + 1 == in_.size() && in_[skip] != 0xCC && in_[skip] != 0x66)
    ++skip;
  in_.erase(in_.begin(), in_.begin() + static_cast<long>(skip));
  if (in_.size() < kRouteHeaderSize)
    return false;
  frame = RouteFrameIn{};
  frame.isBlock = in_[0] == 0xCC;
  frame.number = Get16(&in_[2]);
  frame.length = Get32(&in_[4]);
  frame.checksum = Get32(&in_[kChecksumAt]);
  frame.flags = Get32(&in_[20]);
  std::size_t size = kRouteHeaderSize;
  // An acknowledge frame is its header only, whatever its length field says. For a block
  // announcing more than 0x20000 bytes just the header is taken, which leaves data empty and
  // checksumOk false.
  if (frame.isBlock && frame.length <= kRouteBlockMax) {
    size += frame.length;
    if (in_.size() < size)
      return false;
    frame.data.assign(in_.begin() + kRouteHeaderSize, in_.begin() + static_cast<long>(size));
    // Subtracting the four bytes of the checksum field amounts to counting that field as 0.
    std::uint32_t sum = ByteSum(in_.data(), size) - ByteSum(&in_[kChecksumAt], 4);
    frame.checksumOk = sum == frame.checksum;
  }
  in_.erase(in_.begin(), in_.begin() + static_cast<long>(size));
  return true;
}

bool LinkBClient::ReadFrame(RouteFrameIn &frame) {
  std::uint64_t deadline = pacer_.now() + timeoutMs_;
  // The buffer takes 64 KiB a read, so a full block with its header, 131096 bytes, needs at least
  // three reads. After the first call the resize changes nothing.
  chunk_.resize(0x10000);
  for (;;) {
    if (TakeFrame(frame))
      return true;
    std::size_t got = t_.Read(chunk_.data(), chunk_.size());
    if (got > 0) {
      in_.insert(in_.end(), chunk_.begin(), chunk_.begin() + static_cast<long>(got));
      continue;
    }
    if (t_.Lost())
      return Fail("connection lost");
    // The deadline is looked at only when a read brings nothing, so a large block that keeps
    // arriving is not cut off halfway.
    if (pacer_.now() >= deadline)
      return Fail("no frame within " + std::to_string(timeoutMs_) + " ms");
    pacer_.waitInput(t_.Fd());
  }
}

bool LinkBClient::SendRequest(const std::vector<std::uint8_t> &request, const RoutePlan &plan,
                              std::uint16_t firstBlock) {
  // Keeps the block size between 1 and 0x20000, which also rules out a division by zero below. At
  // the full size, 300000 bytes make 3 blocks: 131072, 131072 and 37856.
  const std::size_t size = std::min(std::max<std::size_t>(blockSize_, 1), kRouteBlockMax);
  const std::size_t blocks = std::max<std::size_t>(1, (request.size() + size - 1) / size);
  bool faultDone = plan.fault == RouteFault::kNone;
  for (std::size_t number = firstBlock; number <= blocks; ++number) {
    const std::size_t at = std::min((number - 1) * size, request.size());
    const std::size_t count = std::min(size, request.size() - at);
    const auto n = static_cast<std::uint16_t>(number);
    const bool last = number == blocks;
    if (last) {
      // The answer acknowledges the last block; FetchAnswer sends it again
      // when the panel refuses it.
      last_.assign(request.begin() + static_cast<long>(at),
                   request.begin() + static_cast<long>(at + count));
      lastNumber_ = n;
    }
    bool acked = false;
    for (unsigned attempt = 0; attempt <= retries_ && !acked; ++attempt) {
      RouteFault fault = RouteFault::kNone;
      if (!faultDone && n == plan.atBlock) {
        fault = plan.fault;
        faultDone = true;
      }
      if (!SendBlock(n, request.data() + at, count, last ? kLastFlag : 0, fault))
        return false;
      // A last block sent whole is not waited for here. One broken by the plan is: after a NAK or
      // a time-out it goes out again whole, if retries_ allows, and that sending returns here.
      if (last && fault == RouteFault::kNone)
        return true;
      RouteFrameIn f;
      // An ACK for another block is recorded and skipped; a NAK or a time-out leads to the next
      // attempt.
      while (ReadFrame(f)) {
        if (f.isBlock)
          return Fail("data block while sending a request");
        acks_.push_back({f.number, f.flags});
        if ((f.flags & kRouteAckFlag) && f.number == n) {
          acked = true;
          break;
        }
        if (f.flags & kRouteNakFlag)
          break;
      }
      if (t_.Lost())
        return Fail("connection lost");
    }
    if (!acked)
      return Fail("block " + std::to_string(number) + " not acknowledged");
  }
  return true;
}

// Runs until the closing frame arrives, with taken telling whether an answer has been accepted. If
// that frame fails to come, the result is false although answer already holds the data, so callers
// must go by the result.
bool LinkBClient::FetchAnswer(std::vector<std::uint8_t> &answer) {
  answer.clear();
  unsigned refused = 0, bad = 0;
  bool taken = false;
  for (;;) {
    RouteFrameIn f;
    if (!ReadFrame(f))
      return false;
    if (!f.isBlock) {
      // The closing frame counts only after an answer was taken, and it is not added to acks_.
      if (taken && f.number == 0 && (f.flags & kRouteAckFlag))
        return true;
      acks_.push_back({f.number, f.flags});
      // The panel refused the request's last block: it goes again.
      if (!taken && (f.flags & kRouteNakFlag) && f.number == lastNumber_ && ++refused <= retries_) {
        if (!SendBlock(lastNumber_, last_.data(), last_.size(), kLastFlag))
          return false;
        continue;
      }
      return Fail("acknowledge frame " + std::to_string(f.number) + "/" + std::to_string(f.flags) +
                  " instead of the answer");
    }
    const bool intact = (f.flags & kNoChecksumFlag) || f.checksumOk;
    // While answerNaks_ is above 0 even a good answer is refused. These refusals count in bad too:
    // with 3 retries, 2 of them are followed by a normal answer, but 4 make the fetch fail.
    if (!intact || f.number != 1 || answerNaks_ > 0) {
      if (answerNaks_ > 0)
        --answerNaks_;
      if (++bad > retries_)
        return Fail("the answer kept failing");
      if (!SendAckFrame(kRouteNakFlag, 1))
        return false;
      continue;
    }
    // The data replaces what was there, so an answer that the panel sends a second time is
    // acknowledged again without being doubled.
    answer = f.data;
    taken = true;
    if (!SendAckFrame(kRouteAckFlag, f.number))
      return false;
  }
}

} // namespace plcclient
