#pragma once
// What the master's command handling and protocol engine share: messages
// and event-log entries, frames, the 8-byte PDO buffers and the node
// records' common questions.

#include <cstdint>

#include "plclink/fieldio/canopen_master/can_records.h"

constexpr std::uint16_t kNmtOperational = 5;
constexpr std::uint16_t kNmtPreOperational = 127;
constexpr std::uint16_t kNmtInitialising = 0;

// Event-log codes and reasons of the block.
constexpr std::uint16_t kMcmLogConfig = 24000;
constexpr std::uint16_t kMcmLogCommand = 24001;
enum : std::uint32_t {
  kReasonBaudCode = 1,
  kReasonLineRunning = 4,
  kReasonPosition = 5,
  kReasonNotInstalled = 6,
  kReasonNoFreeRecord = 7,
  kReasonAlreadyRunning = 9,
  kReasonStartFailed = 10,
  kReasonNotRunning = 11,
  kReasonLoad = 12,
};

void McmLog(std::uint16_t code, std::uint16_t lineIndex, std::uint16_t word, std::uint32_t reason);

// Posts to an instance or mailbox address; 0 gets nothing.
void McmPost(std::uint32_t target, std::uint16_t code, std::uint16_t a, std::uint16_t b,
             std::uint32_t c, std::uint32_t d);
// McmNodeState to the line's error-protocol target.
void McmReportState(const CanLine *line, std::uint16_t lineIndex, int record, std::uint16_t event,
                    std::uint16_t state, std::uint32_t c = 0);

inline std::uint16_t McmAddress(std::uint16_t lineIndex, int record) {
  return static_cast<std::uint16_t>(lineIndex | record << 8);
}
inline bool McmInstalled(const CanNodeRecord &node) {
  return node.nodeId != 0;
}
// The highest record to look at (the field is bounded before use).
inline int McmHighest(const CanLine *line) {
  return line->highestRecord < kCanNodeRecords ? line->highestRecord : kCanNodeRecords - 1;
}
// 125 bit times at the line's bit rate, in µs.
std::uint16_t McmFrameTime(const McmLineTable *table, const CanLine *line);
// Four times the nodes' frame times in ms: what the SYNC period must exceed.
inline std::uint32_t McmLoad(const CanLine *line) {
  return line->busLoadSum / 250;
}

// Frames: data little-endian unless a field says otherwise.
std::uint32_t McmLe32(const std::uint8_t *bytes);
void McmPutLe32(std::uint8_t *bytes, std::uint32_t value);
std::uint16_t McmSend(CanLine *line, std::uint16_t identifier, unsigned length,
                      const std::uint8_t *data);

// The 8 bytes of a PDO buffer object, by handle. A PLC program can post
// any handle: exactly 8 bytes move, and objects smaller than 8 are skipped.
bool McmPdoRead(std::uint16_t handle, std::uint8_t *data);
bool McmPdoWrite(std::uint16_t handle, const std::uint8_t *data);
