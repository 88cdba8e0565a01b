#pragma once
// Block link B: the routed link on TCP port 1202. Requests arrive in blocks
// of up to 0x20000 bytes behind a 24-byte header, with a 32-bit checksum the
// sender may leave out, and reach the online service dispatcher whole; the
// answer goes back at once in one block. Downloads of program code stream
// block by block into a code memory, as on link A. Polled from the PLC loop
// thread only.

#include <cstdint>

// One poll step: at most one transport read and one frame handled; while a
// download streams into the code memory, the blocks that follow as well
// (see README.md).
void RouteLinkPoll();
// Forgets any frame, request and answer in progress (and the download to
// resume); with restart set also creates the listener and arms the accept.
void RouteLinkReset(std::uint8_t restart);

// The steps of a poll, on the frame just completed.
bool RouteReceiveBlock(bool &useChecksum);
bool RouteSendAnswer(bool useChecksum);
// kRouteAck or kRouteNak of an acknowledge frame for `block`, kRouteNak for
// any other frame, kRouteNeither for one without either flag.
std::uint32_t RouteAckCheck(std::uint16_t block);
void RouteSendAck(std::uint32_t flags, std::uint16_t block);

// The link's silence ended its work: the link starts afresh, and no
// download can be resumed.
void RouteLinkEnd();
// True when the link has no peer at work: no block header since its last
// end, or none for the silence time.
bool RouteLinkIdle();
// True while a request is being received into the request buffer or the
// code memory.
bool RouteLinkRequestOpen();
