#pragma once
// The sampling trace: up to 20 PLC variables recorded into a ring of 4990
// bytes once per PLC cycle (or at most once per given number of
// milliseconds), optionally stopped by a trigger on one more variable: a
// rising, falling or any crossing of a level, after which a given number of
// further samples is taken. Sampling runs on the PLC thread right after
// the program cycle, so every sample is one cycle's picture; the services
// run on the same thread between cycles.
//
// Variables are placed when the trace is defined; a value that does not lie
// in PLC memory when it is sampled is recorded as zeros (a trigger value so
// placed is not tested).

#include <cstdint>

#include "plclink/online/variables/var_access.h"

constexpr std::uint32_t kTraceRingSize = 4990;
constexpr std::uint16_t kTraceVariablesMax = 20;

// Results of start and upload.
constexpr std::uint16_t kTraceComplete = 0;
constexpr std::uint16_t kTraceUndefined = 100;
constexpr std::uint16_t kTraceRecording = 101;
constexpr std::uint16_t kTraceNotRunning = 103;
constexpr std::uint16_t kTraceNoAddress = 104;
constexpr std::uint16_t kTraceWaiting = 105;

// Trigger edges.
enum : std::uint16_t { kTraceFalling = 0, kTraceRising = 1, kTraceBoth = 2, kTraceNoEdge = 3 };

// How a trigger type stores its level and compares values.
enum class TraceCompare : std::uint8_t {
  kNone,
  kBool,
  kSigned8,
  kUnsigned8,
  kSigned16,
  kUnsigned16,
  kSigned32,
  kFloat32,
  kFloat64,
};

struct TraceControlBlock {
  std::uint8_t running;
  std::uint8_t triggered; // latched
  std::uint8_t noTrigger; // the definition has no trigger variable
  // The definition.
  std::uint16_t edge;
  std::uint16_t entries; // the trigger entry and the traced variables
  std::uint16_t samples; // N, the samples the ring holds
  std::uint16_t sampleSize;
  std::uint16_t intervalMs;   // 0: every cycle
  std::uint16_t afterTrigger; // M
  VarPlace trigger;
  VarPlace traced[kTraceVariablesMax];
  std::uint32_t triggerType;
  TraceCompare compare;
  // The level as the type stores it.
  std::int64_t levelInteger;
  double levelFloat;
  std::uint32_t ringUsed; // N x S
  // The recording. Counters stop at their maximum.
  std::uint32_t writePosition;
  std::uint16_t taken; // up to N + 1
  std::uint32_t sinceTrigger;
  std::uint32_t lastSampleMs;
  std::uint8_t previousTrigger[8];
  std::uint8_t ring[kTraceRingSize];
  // One value read with its valid byte before it is copied into the ring.
  std::uint8_t value[1 + kTraceRingSize];
};

// Allocated once by OnlineBuffersInit; without it the trace does nothing.
extern TraceControlBlock *TraceControl;
// Tells the PLC cycle to call TraceSample.
extern std::uint8_t TraceActive;

// A definition (the request from behind its code, 'P' 28 from behind its
// sub-code): u8 edge, u8 entry count n, u16 N, u16 S, u16 interval, u16 M,
// n entries {u16 area word, u32 offset, u32 size} (entry 0 the trigger
// variable, area word 0xFFFF for none), 2 bytes, f64 level, u16 trigger
// type. Checked whole before anything changes; a definition refused keeps
// the one before. 0; 104 when a variable's segment has no address; 50 when
// the definition is cut or names more than 20 variables, when N or S is 0,
// N x S passes the ring or the traced values do not fit in S. It stops a
// running trace. n = 0 leaves no definition.
std::uint16_t TraceDefine(const std::uint8_t *definition, std::uint32_t length);
// 0, or 100 without a definition.
std::uint16_t TraceStart();
void TraceStop();
// Writes the kTraceRingSize bytes of the upload (the ring oldest sample
// first, then zeros) and sets *length to kTraceRingSize; 100 and 103
// write nothing and set *length to 0. The result: 0, 100, 101, 103 or
// 105.
std::uint16_t TraceUpload(std::uint8_t *out, std::uint32_t *length);
// One sample, when the trace runs.
void TraceSample();
// State (0 not running, 1 recording, 2 triggered, 3 complete) and progress
// in percent.
void TraceStatus(std::uint8_t *out);
void TraceReset();

// The value at a place into `out` (a bit as one byte 0 or 1): false, and
// zeros, when it does not lie in PLC memory. TraceControl must exist.
bool TraceValueRead(const VarMemory &memory, const VarPlace &place, std::uint8_t *out);
// The trigger variable's value: its first 8 bytes at most (a bit as one
// byte) into the 8 bytes at `out`, widened with zeros; false when it does
// not lie in PLC memory.
bool TraceTriggerRead(const VarMemory &memory, const TraceControlBlock &t, std::uint8_t *out);
