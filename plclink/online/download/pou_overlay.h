#pragma once
// The POU overlay: relocated code sent by the programming system that runs in
// place of one POU of the loaded program, cycle by cycle, and records what it
// saw in program segments 510 (a byte per recording index) and 511 (a u32 per
// index; the replaced POU's address at byte 4000). PouOverlayCycle and
// PouOverlayRestore (kernel_peers.h) swap it in and out around each program
// cycle.

#include <cstdint>

// Recording indices run from 0 to 999.
constexpr std::uint16_t kOverlayIndices = 1000;

// Service 40, sub-code 1: relocates the overlay image of the request (from
// byte 12) in place and keeps a copy of its code; the overlay is then on for
// the request's POU and indices. An online status: 0, 60 or 63 from the
// relocation, 60 when the fixup list would start beyond the request, 80
// when no copy can be made.
std::uint16_t PouOverlayLoad(const std::uint8_t *request, std::uint32_t length);
// Other sub-codes: the overlay is on again, for this request's POU and
// indices, when code was loaded.
void PouOverlaySwitchOn(const std::uint8_t *request, std::uint32_t length);
// Puts the replaced POU back if it is out and switches the overlay off
// (login, logout).
void PouOverlayOff();
// The recorded values of indices first to last: n bytes from segment 510,
// then 4n bytes from segment 511; 5n, or 0 with the overlay off, without a
// segment entry or with indices out of order or range.
std::uint32_t PouOverlayRead(std::uint8_t *out);
