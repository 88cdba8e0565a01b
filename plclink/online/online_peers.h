#pragma once
// What the session services call in the debugging, overlay, file and second
// link services.

#include <cstdint>

// Breakpoints and capture points. permanent 0 sets a breakpoint that goes
// with its first hit. Results are online status words.
std::uint16_t BreakpointSet(std::uint16_t pou, std::uint32_t offset, std::uint8_t permanent);
std::uint16_t BreakpointDeleteAll();
void CapturePointsDelete();

// The POU overlay of a download: restores the patched code, then is off.
void PouOverlayRestore();
void PouOverlayOff();

// Closes the file the file services hold open, if any.
void TransferFileClose();

// Link B.
void RouteLinkReset(std::uint8_t reopen);
