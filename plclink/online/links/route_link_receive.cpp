// The request side of block link B: blocks are checked, acknowledged (all
// but the last, which the answer acknowledges) and gathered into the request
// buffer; code downloads stream into a code memory instead.
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/links/route_link.h"
#include "plclink/online/links/route_link_state.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint8_t kReceiveRetries = 3;

// A download interrupted after block n goes on behind it when the
// programming system starts again with block n.
void Resume(std::uint16_t number) {
  RouteLinkState &s = LinkB;
  s.expectedBlock = number;
  RouteSendAck(kRouteAck, number);
  s.offset = std::uint32_t(number) * kRouteBlockData - DownloadHeadSkip(RequestBuffer[0]);
  s.expectedBlock = static_cast<std::uint16_t>(number + 1);
}

bool Refuse() {
  RouteLinkState &s = LinkB;
  if (s.retries > kReceiveRetries) {
    s.expectedBlock = 0;
    return false;
  }
  RouteSendAck(kRouteNak, s.expectedBlock);
  ++s.retries;
  return false;
}

} // namespace

bool RouteReceiveBlock(bool &useChecksum) {
  RouteLinkState &s = LinkB;
  std::uint8_t *f = RouteFrame;
  const std::uint8_t *data = f + kRouteHeader;
  if (s.expectedBlock == 0) {
    s.offset = 0;
    s.retries = 0;
    s.requestLength = 0;
    s.expectedBlock = 1;
  }
  std::uint32_t length = WireGet32(f + offsetof(RouteBlockHeader, length));
  std::uint16_t number = WireGet16(f + offsetof(RouteBlockHeader, number));
  std::uint32_t flags = WireGet32(f + offsetof(RouteBlockHeader, flags));
  if (WireGet16(f) != kRouteBlockMagic || length > kRouteBlockData)
    return Refuse();
  if (s.expectedBlock == 1 && number > 1 && s.streaming) {
    Resume(number);
    return false;
  }
  if (number != s.expectedBlock)
    return Refuse();
  useChecksum = (flags & kRouteNoChecksum) == 0;
  // A first block without its service code is no request.
  if ((useChecksum && !RouteChecksumOk(f, data, length)) || (number == 1 && length == 0))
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
  const bool last = (flags & kRouteLast) != 0;
  if (stored)
    s.requestLength += length;
  if (!stored)
    RouteSendAck(kRouteNak, number);
  else if (!last)
    RouteSendAck(kRouteAck, number);
  s.retries = 0;
  s.expectedBlock = static_cast<std::uint16_t>(number + 1);
  if (stored && last) {
    s.expectedBlock = 0;
    return true;
  }
  return false;
}
