#pragma once
// The transport of link B: a TCP server on port 1202 (RoutePort), one client
// at a time, every call non-blocking. PLC loop thread only.

#include <cstdint>

constexpr std::uint16_t RoutePort = 1202;

// Creates the listener once and arms the accept.
void RouteListen();
// Up to room bytes that have arrived; 0 when none, when room is 0, or when
// the connection was lost (the accept is armed again then).
std::uint32_t RouteRead(std::uint8_t *buffer, std::uint32_t room);
// Sends the bytes; what the socket does not take at once goes out with the
// following RouteFlush calls.
void RouteBlckOut(const std::uint8_t *bytes, std::uint32_t count);
void RouteFlush();
// Whether the link may wait for bytes: a client is connected (see
// LinkSocketMayWait).
bool RouteMayWait();
void RouteCloseClient();
void RouteRestart();
// Counts the connections accepted: bytes held from one connection never
// join those of the next.
std::uint32_t RouteConnectionNumber();
// Closes the connection and the listener (the soft PLC's end).
void RouteClose();
