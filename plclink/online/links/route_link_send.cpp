// The answer side of block link B: the answer leaves at once in one block
// (the answer buffer holds no more than a block), is sent again when the
// peer refuses it, and ends with a closing frame after its acknowledgement.
#include <algorithm>
#include <cstring>

#include "plclink/online/links/online_buffers.h"
#include "plclink/online/links/route_link.h"
#include "plclink/online/links/route_link_state.h"
#include "plclink/online/transports/route_transport.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint8_t kSendRetries = 3;

// The block is built in the frame buffer, which the request has left, and
// leaves in one write: a header on its own would wait for the peer's
// acknowledgement of it before the data could follow.
void SendBlock() {
  RouteLinkState &s = LinkB;
  const bool last = s.answerBlock == s.blockCount;
  std::uint32_t length = kRouteBlockData;
  if (last && (s.remainder != 0 || s.answerLength == 0))
    length = s.remainder;
  std::uint32_t flags = s.answerFlags;
  flags = last ? flags | kRouteLast | kRouteAnswerLast : flags & ~kRouteLast;
  flags = s.answerChecksum ? flags & ~kRouteNoChecksum : flags | kRouteNoChecksum;
  std::uint8_t *f = RouteFrame;
  std::memset(f, 0, kRouteHeader);
  WirePut16(f, kRouteBlockMagic);
  WirePut16(f + offsetof(RouteBlockHeader, number), s.answerBlock);
  WirePut32(f + offsetof(RouteBlockHeader, length), length);
  WirePut32(f + offsetof(RouteBlockHeader, flags), flags);
  std::memcpy(f + kRouteHeader, AnswerBuffer + s.sendOffset, length);
  if (s.answerChecksum)
    WirePut32(f + offsetof(RouteBlockHeader, checksum), RouteChecksum(f, f + kRouteHeader, length));
  RouteBlckOut(f, kRouteHeader + length);
  s.sentLength = length;
  s.awaiting = true;
}

void AnswerDone() {
  AnswerPending = 0;
  LinkB.answerBlock = 0;
  LinkB.awaiting = false;
}

} // namespace

bool RouteSendAnswer(bool useChecksum) {
  RouteLinkState &s = LinkB;
  if (s.answerBlock == 0) {
    std::uint32_t length = std::min(s.answerLength, kOnlineBufferSize);
    s.answerLength = length;
    s.blockCount = static_cast<std::uint16_t>(length == 0 ? 1 : (length - 1) / kRouteBlockData + 1);
    s.remainder = length % kRouteBlockData;
    s.sendOffset = 0;
    s.sendRetries = 0;
    s.answerBlock = 1;
    // The frame buffer still holds the request's last block.
    s.answerFlags = WireGet32(RouteFrame + offsetof(RouteBlockHeader, flags));
    s.answerChecksum = useChecksum;
    SendBlock();
    return true;
  }
  if (RouteAckCheck(s.answerBlock) == kRouteAck) {
    s.sendOffset += s.sentLength;
    ++s.answerBlock;
    s.sendRetries = 0;
    if (s.answerBlock > s.blockCount) {
      RouteSendAck(kRouteAck, 0);
      AnswerDone();
    } else {
      SendBlock();
    }
    return true;
  }
  // A refused or garbled answer goes out again, a few times.
  if (++s.sendRetries > kSendRetries) {
    AnswerDone();
    return false;
  }
  SendBlock();
  return false;
}
