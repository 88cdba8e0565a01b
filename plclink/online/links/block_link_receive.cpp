// The request side of block link A: blocks are checked, acknowledged and
// gathered into the request buffer; code downloads stream into a code memory
// instead, and only their service code reaches the request buffer.
#include "plclink/online/links/block_link.h"
#include "plclink/online/links/block_link_state.h"
#include "plclink/online/links/download_stream.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint8_t kReceiveRetries = 3;

// A download interrupted after block n goes on behind it when the
// programming system starts again with block n.
void Resume(std::uint16_t number) {
  BlockLinkState &s = LinkA;
  s.expectedBlock = number;
  BlockLinkSendAck(kLinkAck, number);
  s.offset = std::uint32_t(number) * kLinkBlockData - DownloadHeadSkip(RequestBuffer[0]);
  s.expectedBlock = static_cast<std::uint16_t>(number + 1);
}

// Block 1 always begins a new request with a length of its own: nothing of
// a request that was abandoned or cut off counts for the next one.
void RequestBegin() {
  BlockLinkState &s = LinkA;
  s.offset = 0;
  s.retries = 0;
  s.requestLength = 0;
  s.expectedBlock = 1;
}

bool Refuse() {
  BlockLinkState &s = LinkA;
  if (s.retries > kReceiveRetries) {
    s.expectedBlock = 0;
    return false;
  }
  BlockLinkSendAck(kLinkNak, s.expectedBlock);
  ++s.retries;
  return false;
}

} // namespace

bool BlockLinkReceiveBlock() {
  BlockLinkState &s = LinkA;
  const std::uint8_t *f = s.frame;
  const std::uint8_t *data = f + sizeof(LinkBlockHeader);
  if (s.expectedBlock == 0)
    RequestBegin();
  std::uint32_t length = WireGet16(f + offsetof(LinkBlockHeader, length));
  std::uint16_t number = WireGet16(f + offsetof(LinkBlockHeader, number));
  if (WireGet16(f) != kLinkBlockMagic || length > kLinkBlockData)
    return Refuse();
  if (s.expectedBlock == 1 && number > 1 && s.streaming) {
    Resume(number);
    return false;
  }
  const bool intact = f[offsetof(LinkBlockHeader, checksum)] == LinkBlockChecksum(f, length);
  // A first block without its service code is no request. One with it drops
  // the request in progress, whose client has given it up (a serial line
  // does not tell when a client goes).
  if (number == 1 && intact && length > 0)
    RequestBegin();
  if (number != s.expectedBlock || !intact || (number == 1 && length == 0))
    return Refuse();

  if (number == 1) {
    std::uint8_t code = data[0];
    s.streaming = OnlineRequestStreamed(code);
    s.headSkip = DownloadHeadSkip(code);
    RequestBuffer[0] = code;
    if (s.streaming && !DownloadStreamStart(code, data, length, s.headSkip, s.target))
      return false;
  }
  bool stored = true;
  if (s.streaming)
    DownloadStreamStore(s.target, s.offset, s.headSkip, data, length);
  else
    stored = OnlineRequestStore(s.offset, data, length);
  if (stored)
    s.requestLength += length;
  BlockLinkSendAck(stored ? kLinkAck : kLinkNak, number);
  s.retries = 0;
  s.expectedBlock = static_cast<std::uint16_t>(number + 1);
  if (stored && f[offsetof(LinkBlockHeader, last)]) {
    s.expectedBlock = 0;
    return true;
  }
  return false;
}
