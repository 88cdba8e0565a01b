#pragma once
// What the session services and the extended groups call in the variable,
// debugging, trace, overlay, file and second link services.

#include <cstdint>

// The links.
#include "plclink/online/links/online_buffers.h"
// The trace.
#include "plclink/online/trace/trace.h"
// Variables by address descriptors.
#include "plclink/online/variables/var_descriptor_services.h"

// Breakpoints and capture points. permanent 0 sets a breakpoint that goes
// with its first hit. Results are online status words: 0, 12 (no such
// breakpoint), 50 (the table is full), 70 (no code word there).
std::uint16_t BreakpointSet(std::uint16_t pou, std::uint32_t offset, std::uint8_t permanent);
std::uint16_t BreakpointDeleteAll();
std::uint16_t BreakpointDelete(std::uint16_t pou, std::uint32_t offset);
void CapturePointsDelete();
// Capture values: u16 byte count, then 5 bytes per point; bytes written
// (nothing without capture points).
constexpr std::uint32_t kCapturePointsMax = 100;
constexpr std::uint32_t kCapturePointsReadMax = 2 + 5 * kCapturePointsMax;
std::uint32_t CapturePointsRead(std::uint8_t *out);
// 'Q' 25 from its third byte; the status.
std::uint16_t CapturePointsDefineQ(const std::uint8_t *request, std::uint32_t length);
// The call stack: kCallStackEntries 8-byte entries {u16 POU, u16, u32
// offset}; bytes written. Walked from a given hit address and frame pointer
// (which are remembered), else from the remembered ones while the PLC is
// halted; 30 empty entries otherwise.
constexpr std::uint32_t kCallStackEntries = 30;
std::uint32_t CallStackRead(std::uint8_t *out, std::uint32_t address = 0,
                            std::uint32_t framePointer = 0);
// Where the PLC stands halted (zero when it does not) and the caller frame
// recorded at the last breakpoint hit.
struct HaltPositionRecord {
  std::uint16_t pou, offset, callerPou, callerOffset;
};
HaltPositionRecord BreakpointHaltPosition();

// The POU overlay of a download: restores the patched code, then is off.
void PouOverlayRestore();
void PouOverlayOff();

// Closes the files the file services hold open for both links, or for one.
void TransferFileClose();
void TransferFileClose(OnlineLink link);

// Link B.
void RouteLinkReset(std::uint8_t reopen);
