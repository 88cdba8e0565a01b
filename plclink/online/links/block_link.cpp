#include "plclink/online/links/block_link.h"

#include "plclink/kernel/plc_start_settings.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/links/block_link_state.h"
#include "plclink/online/links/link_frames.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_dispatch.h"
#include "plclink/online/transports/link_transport.h"
#include "plclink/online/transports/route_transport.h"
#include "plclink/online/wire_bytes.h"
#include "plclink/online/wire_sum.h"

BlockLinkState LinkA;

namespace {

constexpr std::int32_t kPartialFrameMs = 500;
constexpr std::int32_t kSilenceLogoutMs = 10000;
constexpr std::uint32_t kNotifyLinkSilent = 211;

// Milliseconds since `then`, right across the wrap of the clock.
std::int32_t Since(std::uint32_t now, std::uint32_t then) {
  return static_cast<std::int32_t>(now - then);
}

// A header that announces more than a block holds is complete by itself and
// refused as a frame error; waiting for its data would never end.
std::uint32_t FrameLength(const std::uint8_t *head) {
  if (WireGet16(head) != kLinkBlockMagic)
    return sizeof(LinkAckFrame);
  LinkA.active = true;
  std::uint32_t length = WireGet16(head + offsetof(LinkBlockHeader, length));
  return sizeof(LinkBlockHeader) + (length <= kLinkBlockData ? length : 0);
}

// A new TCP peer starts afresh: the request and the answer a lost client
// left behind are none of its business. A download it broke off can still be
// resumed (the streaming flag stays).
void NewPeer() {
  OnlineSessionEnd(kLinkA);
  BlockLinkReset(0);
  if (AnswerPending == kLinkA)
    AnswerPending = kLinkNone;
}

constexpr LinkFrameFormat kFormat{
    LinkA.frame, kLinkFrameMax,                    // the buffer
    0xAA, 0x55, sizeof(LinkAckFrame), FrameLength, // the frames
    // Reads take what has come: bytes behind a frame wait in the buffer.
    true, LinkRead, LinkConnectionNumber, LinkMayWait, NewPeer};

LinkFrames Frames() {
  return LinkFrames(kFormat, LinkA.input);
}

void Silence(std::uint32_t now) {
  BlockLinkState &s = LinkA;
  if (s.input.count > 0 && Since(now, s.lastByteTime) > kPartialFrameMs) {
    Frames().Clear();
    BlockLinkSendAck(kLinkNak, s.expectedBlock);
  }
  if (s.active && Since(now, s.lastByteTime) > kSilenceLogoutMs) {
    OnlineLinkSilent(kLinkA);
    TargetNotify(kNotifyLinkSilent, 0);
  }
}

void FrameComplete() {
  BlockLinkState &s = LinkA;
  // The request buffer and the answer buffer serve one request at a time:
  // the frame waits while the other link receives a request or owns the
  // answer.
  if (AnswerPending != kLinkA && !OnlineLinkFree(kLinkA))
    return;
  Frames().FrameTaken();
  // An answer that went to the other link is none of this link's business.
  if (AnswerPending != kLinkA)
    s.answerBlock = 0;
  if (AnswerPending == kLinkA) {
    BlockLinkSendAnswer();
  } else if (BlockLinkReceiveBlock()) {
    s.answerLength = OnlineDispatchFor(kLinkA, s.requestLength);
    s.requestLength = 0;
  }
  Frames().FrameDone();
}

bool Streaming() {
  const BlockLinkState &s = LinkA;
  return s.expectedBlock != 0 && s.streaming && s.target == StreamTarget::kCodeMemory;
}

} // namespace

std::uint8_t LinkBlockChecksum(const std::uint8_t *frame, std::uint32_t length) {
  const std::uint32_t sum = WireByteSum(frame, sizeof(LinkBlockHeader) + length) -
                            frame[offsetof(LinkBlockHeader, checksum)];
  return static_cast<std::uint8_t>(sum);
}

void BlockLinkPoll() {
  LinkFlush();
  if (Frames().Whole()) {
    FrameComplete();
    return;
  }
  std::uint32_t got = Frames().Read();
  std::uint32_t now = GetTime();
  if (got == 0) {
    Silence(now);
    return;
  }
  LinkA.lastByteTime = now;
  if (Frames().Whole()) {
    FrameComplete();
    Frames().ServeWhile(Streaming, FrameComplete, LinkA.lastByteTime);
  }
}

void BlockLinkReset(std::uint8_t reopen) {
  BlockLinkState &s = LinkA;
  if (reopen)
    LinkTransportOpen(ComPort, ComSpeed);
  Frames().Clear();
  s.requestLength = 0;
  s.expectedBlock = 0;
  s.answerBlock = 0;
  s.lastByteTime = GetTime();
  s.active = false;
}

std::uint16_t BlockLinkAckCheck(std::uint16_t block) {
  const std::uint8_t *f = LinkA.frame;
  if (WireGet16(f) != kLinkAckMagic || WireGet16(f + offsetof(LinkAckFrame, number)) != block)
    return kLinkNak;
  return WireGet16(f + offsetof(LinkAckFrame, code));
}

void BlockLinkSendAck(std::uint16_t code, std::uint16_t block) {
  std::uint8_t frame[sizeof(LinkAckFrame)];
  WirePut16(frame, kLinkAckMagic);
  WirePut16(frame + offsetof(LinkAckFrame, code), code);
  WirePut16(frame + offsetof(LinkAckFrame, number), block);
  LinkWrite(frame, sizeof frame);
}

bool BlockLinkIdle() {
  return !LinkA.active || Since(GetTime(), LinkA.lastByteTime) > kSilenceLogoutMs;
}

bool BlockLinkRequestOpen() {
  return LinkA.expectedBlock != 0;
}

void LinksClose() {
  LinkTransportClose();
  RouteClose();
}
