#pragma once
// Breakpoints, capture points and the call stack of a halted program: the
// tables and what the services, the trap and the halt use of them. Only the
// PLC loop thread touches them.
//
// Every place the module writes is a code word that PouCodeWordWritable
// accepts: a breakpoint or capture point elsewhere is refused (status 70)
// before anything changes.

#include <cstdint>

#include "plclink/online/online_peers.h"

constexpr std::uint32_t kBreakpointsMax = 100;
// Status of a breakpoint or capture point whose word lies in no valid POU
// of the code memory.
constexpr std::uint16_t kStatusBadPlace = 70;

// A POU and an offset in it; offsets are 32-bit, as the 'Q' forms carry them.
struct CodePosition {
  std::uint16_t pou;
  std::uint32_t offset;
};

struct BreakpointEntry {
  std::uint16_t pou;
  std::uint32_t offset;
  std::uint32_t savedWord;
  std::uint8_t permanent; // 0: goes with the next hit (run to, step)
};

// In order of setting.
struct BreakpointTable {
  BreakpointEntry entries[kBreakpointsMax];
  std::uint32_t count;
};

extern BreakpointTable Breakpoints;
// The word at LastHaltPosition goes back in when the halt ends.
extern std::uint8_t RearmPending;
// The position of the last hit; 0xFFFF/0xFFFF after DebugReset.
extern CodePosition LastHaltPosition;
// Where the PLC stands while halted, 0/0 otherwise.
extern CodePosition HaltPosition;
// The second call-stack entry recorded at the last hit.
extern CodePosition HaltCallerPosition;

struct CapturePointRecord {
  std::uint32_t offset; // 0: never armed
  std::uint32_t savedWord;
  std::uint8_t captured;
  std::uint8_t real; // the value is ST(0) rounded to REAL, else EAX
  std::uint32_t value;
  std::uint32_t codeAddress; // POU base + offset; 0 for offset 0
};

// Up to 100 records, all in one POU.
struct CapturePointTable {
  CapturePointRecord records[kCapturePointsMax];
  std::uint16_t pou;
  std::uint32_t count;
  std::uint32_t armIndex;
  std::uint8_t armed;
};

extern CapturePointTable CapturePoints;

// A breakpoint word was hit at (pou, offset): its entries are brought up to
// date, then the PLC halts in the halted loop unless a step lets it pass.
// True when it halted.
bool BreakpointHit(std::uint16_t pou, std::uint32_t offset, std::uint32_t address,
                   std::uint32_t framePointer);
// Whether a halt is in progress on the loop thread.
bool BreakpointHalted();

// Capture points of service 25 (request from its second byte: i8 count,
// u16 POU, the u16 offsets, the u8 REAL flags) and 'Q' 25 (from its third
// byte: u16 count, u16 POU, 10 unused bytes, u32 offsets, u8 REAL flags).
// They replace the defined ones; 50 for a count that is negative, above 100
// or beyond the request, 70 for a place outside the code; nothing changes
// then.
std::uint16_t CapturePointsDefine(const std::uint8_t *request, std::uint32_t length);
// The records go without writing to the code (it is gone or moved).
void CapturePointsForget();
