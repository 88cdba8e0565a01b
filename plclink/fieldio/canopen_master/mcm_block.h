#pragma once
// The CANopen master block: its callbacks, registered by the soft-PLC
// start-up, the objects it publishes, and the messages through which the
// start-up defines its lines.

#include <cstdint>

#include "plclink/fieldio/canopen_master/can_records.h"
#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/kernel/fb_records.h"

struct FbSystem;

constexpr std::uint16_t kMcmInstanceType = 24;

// Objects of the block: per line (index + line) and for the block.
enum : std::uint16_t {
  kMcmObjectStatus = 24100,        // 1 byte: line status bits
  kMcmObjectOwnState = 24110,      // 2 bytes: NMT state of the own node
  kMcmObjectRunning = 24120,       // 2 bytes
  kMcmObjectBusLoad = 24140,       // 4 bytes: bus load sum
  kMcmObjectInstalled = 24150,     // 2 bytes: installed count
  kMcmObjectGroupPdoLines = 24130, // 2 bytes
  kMcmObjectSdoRequest = 24131,    // 12 bytes: SdoServerRequest
};

// Event-log entries of the block carry this sub-code and the line.
constexpr std::uint16_t kMcmEventSubCode = 24;

// One instance at a time: a second create returns null. Null also when
// memory cannot be had.
FbInstance *McmBlockCreate(FbSystem *system, const char *name, std::uint16_t instanceType);
std::uint16_t McmBlockStart(FbSystem *system, FbInstance *instance);
void McmBlockCycle(FbSystem *system, FbInstance *instance);
// Stops the lines with interrupts held off, so that once it returns no
// interrupt handler of the block runs or will run.
std::uint16_t McmBlockDestroy(FbSystem *system, FbInstance *instance);

// The instance and line table of the block while it exists (null else), and
// the line the cycle serves next; the interrupt handlers reach the lines
// through them.
extern McmInstance *McmBlock;
extern McmLineTable *McmLines;
extern std::uint16_t McmCurrentLine;
