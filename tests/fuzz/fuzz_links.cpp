/*
 * Both links read from one shared cursor, so a byte taken through link A is gone for link B.
 * FuzzLinkStream sets the cursor and the read size, each read copies from it and moves it on, and
 * the two MayWait functions answer from what is left. The remaining link functions do nothing or
 * return 0.
 */
#include "tests/fuzz/fuzz_links.h"

#include <algorithm>
#include <cstring>

#include "plclink/online/transports/link_transport.h"
#include "plclink/online/transports/route_transport.h"

namespace {

const std::uint8_t *streamAt = nullptr;
std::size_t streamLeft = 0;
std::uint32_t streamReadSize = 1;

std::uint32_t StreamRead(std::uint8_t *buffer, std::uint32_t room) {
  // The smallest limit wins: with room 100, read size 16 and 5 bytes left, 5 are copied.
  const auto count = std::uint32_t(std::min<std::size_t>({room, streamReadSize, streamLeft}));
  if (count == 0)
    return 0;
  std::memcpy(buffer, streamAt, count);
  streamAt += count;
  streamLeft -= count;
  return count;
}

} // namespace

void FuzzLinkStream(const std::uint8_t *data, std::size_t size, std::uint32_t readSize) {
  streamAt = data;
  streamLeft = size;
  // With a read size of 0 the stream would never drain, while LinkMayWait kept answering true.
  streamReadSize = readSize == 0 ? 1 : readSize;
}

std::size_t FuzzLinkLeft() {
  return streamLeft;
}

// Link A.
void LinkTransportOpen(std::uint8_t, std::uint32_t) {}
void LinkTransportClose() {}
std::uint32_t LinkRead(std::uint8_t *buffer, std::uint32_t room) {
  return StreamRead(buffer, room);
}
void LinkWrite(const std::uint8_t *, std::uint32_t) {}
void LinkFlush() {}
// A link that waits for more finds it at once while the stream lasts.
bool LinkMayWait() {
  return streamLeft > 0;
}
void LinkTcpRestart() {}
std::uint32_t LinkConnectionNumber() {
  return 0;
}
void LinkIdleHook() {}

// Link B.
void RouteListen() {}
std::uint32_t RouteRead(std::uint8_t *buffer, std::uint32_t room) {
  return StreamRead(buffer, room);
}
void RouteBlckOut(const std::uint8_t *, std::uint32_t) {}
void RouteFlush() {}
bool RouteMayWait() {
  return streamLeft > 0;
}
void RouteCloseClient() {}
void RouteRestart() {}
std::uint32_t RouteConnectionNumber() {
  return 0;
}
void RouteClose() {}
