#include "plclink/online/links/route_link.h"

#include "plclink/online/link_kernel.h"
#include "plclink/online/links/link_frames.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/links/route_link_state.h"
#include "plclink/online/online_dispatch.h"
#include "plclink/online/transports/route_transport.h"
#include "plclink/online/wire_bytes.h"
#include "plclink/online/wire_sum.h"

RouteLinkState LinkB;
std::uint8_t RouteFrame[kRouteFrameMax];

namespace {

constexpr std::int32_t kSilenceLogoutMs = 10000;
constexpr std::uint32_t kNotifyLinkSilent = 211;

// Milliseconds since `then`, right across the wrap of the clock.
std::int32_t Since(std::uint32_t now, std::uint32_t then) {
  return static_cast<std::int32_t>(now - then);
}

// A header that announces more than a frame holds is complete by itself and
// refused at once; waiting for its data would never end.
std::uint32_t FrameLength(const std::uint8_t *head) {
  if (WireGet16(head) != kRouteBlockMagic)
    return kRouteHeader;
  LinkB.active = true;
  std::uint32_t length = WireGet32(head + offsetof(RouteBlockHeader, length));
  return kRouteHeader + (length <= kRouteBlockData ? length : 0);
}

// A new peer finds no frame, request or answer of the one before; a
// download it broke off can still be resumed.
void NewPeer() {
  RouteLinkState &s = LinkB;
  OnlineSessionEnd(kLinkB);
  bool streaming = s.streaming;
  RouteLinkReset(0);
  s.streaming = streaming;
  s.active = false;
  if (AnswerPending == kLinkB)
    AnswerPending = kLinkNone;
}

constexpr LinkFrameFormat kFormat{
    RouteFrame, kRouteFrameMax,            // the buffer
    0xCC, 0x66, kRouteHeader, FrameLength, // the frames
    // Reads end with the frame being received: the frame buffer also
    // carries the answer, which must not overwrite bytes a peer sent ahead.
    false, RouteRead, RouteConnectionNumber, RouteMayWait, NewPeer};

LinkFrames Frames() {
  return LinkFrames(kFormat, LinkB.input);
}

void FrameComplete() {
  RouteLinkState &s = LinkB;
  if (AnswerPending == kLinkB) {
    Frames().FrameTaken();
    RouteSendAnswer(false);
    Frames().FrameDone();
    return;
  }
  // The request buffer and the answer buffer serve one request at a time:
  // the frame waits while the other link receives a request or owns the
  // answer.
  if (!OnlineLinkFree(kLinkB))
    return;
  Frames().FrameTaken();
  // An answer that went to the other link is none of this link's business.
  s.answerBlock = 0;
  s.awaiting = false;
  bool useChecksum = false;
  if (RouteReceiveBlock(useChecksum)) {
    s.answerLength = OnlineDispatchFor(kLinkB, s.requestLength);
    s.requestLength = 0;
    if (AnswerPending == kLinkB)
      RouteSendAnswer(useChecksum);
  }
  Frames().FrameDone();
}

bool Streaming() {
  const RouteLinkState &s = LinkB;
  return s.expectedBlock != 0 && s.streaming && s.target == StreamTarget::kCodeMemory;
}

} // namespace

std::uint32_t RouteChecksum(std::uint8_t *header, const std::uint8_t *data, std::uint32_t length) {
  WirePut32(header + offsetof(RouteBlockHeader, checksum), 0);
  return WireByteSum(header, kRouteHeader) + WireByteSum(data, length);
}

bool RouteChecksumOk(std::uint8_t *header, const std::uint8_t *data, std::uint32_t length) {
  std::uint32_t sent = WireGet32(header + offsetof(RouteBlockHeader, checksum));
  return RouteChecksum(header, data, length) == sent;
}

void RouteLinkPoll() {
  RouteFlush();
  if (Frames().Whole()) {
    FrameComplete();
    return;
  }
  std::uint32_t got = Frames().Read();
  std::uint32_t now = GetTime();
  if (got == 0) {
    if (LinkB.active && Since(now, LinkB.lastByteTime) > kSilenceLogoutMs) {
      OnlineLinkSilent(kLinkB);
      TargetNotify(kNotifyLinkSilent, 0);
    }
    return;
  }
  LinkB.lastByteTime = now;
  if (Frames().Whole()) {
    FrameComplete();
    Frames().ServeWhile(Streaming, FrameComplete, LinkB.lastByteTime);
  }
}

void RouteLinkReset(std::uint8_t restart) {
  RouteLinkState &s = LinkB;
  s.awaiting = false;
  Frames().Clear();
  s.requestLength = 0;
  s.expectedBlock = 0;
  s.answerBlock = 0;
  s.streaming = false;
  s.lastByteTime = GetTime();
  if (restart)
    RouteListen();
}

void RouteLinkEnd() {
  RouteLinkReset(0);
  LinkB.active = false;
}

bool RouteLinkIdle() {
  return !LinkB.active || Since(GetTime(), LinkB.lastByteTime) > kSilenceLogoutMs;
}

bool RouteLinkRequestOpen() {
  return LinkB.expectedBlock != 0;
}

std::uint32_t RouteAckCheck(std::uint16_t block) {
  const std::uint8_t *f = RouteFrame;
  if (WireGet16(f) != kRouteAckMagic || WireGet16(f + offsetof(RouteBlockHeader, number)) != block)
    return kRouteNak;
  std::uint32_t flags = WireGet32(f + offsetof(RouteBlockHeader, flags));
  if (flags & kRouteAck)
    return kRouteAck;
  return flags & kRouteNak ? kRouteNak : kRouteNeither;
}

void RouteSendAck(std::uint32_t flags, std::uint16_t block) {
  std::uint8_t frame[kRouteHeader] = {};
  WirePut16(frame, kRouteAckMagic);
  WirePut16(frame + offsetof(RouteBlockHeader, number), block);
  WirePut32(frame + offsetof(RouteBlockHeader, flags), flags);
  RouteBlckOut(frame, sizeof frame);
}
