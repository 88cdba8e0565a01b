#pragma once
// The CANopen master block's line table: the bus timings, the four CAN
// lines with their frame queues and node records, the SDO server link and
// request, and the handlers the lines' interrupts had before. The records
// are packed, fields in the order the block's users know them.

#include <cstddef>
#include <cstdint>

#include "host/kernel/interrupts.h"
#include "plclink/kernel/fb_records.h"

constexpr int kMcmLines = 4;
constexpr int kCanNodeRecords = 128;
constexpr std::uint16_t kFrameQueueCapacity = 500;
constexpr std::uint16_t kCanIdentifiers = 0x800;
constexpr int kBaudCodes = 8;

// CanFrame flags.
enum : std::uint16_t {
  kCanFrameLength = 0x0F,
  kCanFrameRemote = 0x10,
};

// A frame keeps the length its sender gave it; data bytes past it are 0.
struct __attribute__((packed)) CanFrame {
  std::uint16_t identifier; // 11 bits
  std::uint16_t flags;
  std::uint8_t data[8];
};
static_assert(sizeof(CanFrame) == 12);

// CanFrame flags from a remote bit and a 4-bit length field: a length
// field above 8 stands for 8 data bytes, as on the bus.
inline std::uint16_t CanFrameFlags(bool remote, unsigned lengthField) {
  const unsigned length = lengthField & kCanFrameLength;
  return static_cast<std::uint16_t>((remote ? kCanFrameRemote : 0) | (length > 8 ? 8 : length));
}

// The data bytes a frame with these flags carries: none for a remote frame
// (its length field asks for data), else the length field, at most 8.
inline unsigned CanFrameDataBytes(std::uint16_t flags) {
  return (flags & kCanFrameRemote) ? 0 : CanFrameFlags(false, flags);
}

// The header fields are those of the framework's rings (fb_ring.h).
struct __attribute__((packed)) FrameQueue {
  std::uint16_t readCount;
  std::uint16_t writeCount;
  std::uint16_t readIndex;
  std::uint16_t writeIndex;
  std::uint16_t capacity;
  CanFrame frames[kFrameQueueCapacity];
};
static_assert(offsetof(FrameQueue, capacity) == 8 && offsetof(FrameQueue, frames) == 10);
static_assert(sizeof(FrameQueue) == 10 + 12 * kFrameQueueCapacity);

// The twelve identifiers of a node record, by position.
enum CanIdPosition : int {
  kIdSdoTransmit,
  kIdSdoReceive,
  kIdPdo1Transmit,
  kIdPdo1Receive,
  kIdPdo2Transmit,
  kIdPdo2Receive,
  kIdPdo3Transmit,
  kIdPdo3Receive,
  kIdPdo4Transmit,
  kIdPdo4Receive,
  kIdGuarding,
  kIdEmergency,
  kCanIdPositions
};

struct __attribute__((packed)) CanNodeRecord {
  std::uint8_t nodeId; // 0: record free
  std::uint8_t sdoIdVariant;
  std::uint16_t sdoTimeout; // ms
  std::uint16_t nmtState;
  std::uint64_t sdoDeadline; // framework time
  std::uint16_t deviceKind;
  std::uint16_t identifiers[kCanIdPositions];
  std::uint16_t sdoServerState[2];
  std::uint16_t uploadPosition[2];
  std::uint8_t toggle[2];
  std::uint16_t sdoPending;
  std::uint8_t sdoRequest[8];
  std::uint16_t requestId;
  std::uint16_t pdo1ReceiveObject;
  std::uint16_t pdo1TransmitObject;
  std::uint16_t pdo2ReceiveObject;
  std::uint16_t pdo2TransmitObject;
  std::uint64_t pdoSendTime;
  std::uint32_t pdo2Target;
  std::uint32_t pdo3Target;
  std::uint32_t pdo4Target;
  std::uint16_t supervisionActive;
  std::uint16_t guardingMode;
  std::uint32_t guardTime; // ms
  std::uint16_t lifeTimeFactor;
  std::uint64_t lifeDeadline; // ms
  std::uint64_t nextPoll;     // ms
  std::uint8_t expectedToggle;
  std::uint16_t supervisionError;
  std::uint8_t expectedState;
  std::uint8_t confirmedExpectedState;
  std::uint8_t mismatchCount;
};
static_assert(offsetof(CanNodeRecord, sdoDeadline) == 6);
static_assert(offsetof(CanNodeRecord, identifiers) == 16);
static_assert(offsetof(CanNodeRecord, sdoPending) == 50);
static_assert(offsetof(CanNodeRecord, pdoSendTime) == 70);
static_assert(offsetof(CanNodeRecord, lifeDeadline) == 100);
static_assert(sizeof(CanNodeRecord) == 122);

// Line status bits.
enum : std::uint8_t {
  kCanStatusReceiveDropped = 0x01,
  kCanStatusOverrun = 0x02,
  kCanStatusBusOff = 0x04,
  kCanStatusErrorWarning = 0x08,
  kCanStatusErrorCleared = 0x10,
  kCanStatusTransmitDropped = 0x20,
};
// What a start clears: bits 1 to 4.
constexpr std::uint8_t kCanStatusKeptByStart = 0xE1;

struct __attribute__((packed)) CanLine {
  FrameQueue transmitQueue;
  FrameQueue receiveQueue;
  std::uint16_t transmitBusy;
  std::uint16_t running;
  std::uint16_t syncEnabled;
  std::uint16_t syncPeriod; // ms
  std::uint16_t timer;
  std::uint16_t kind; // attachment kind
  std::uint16_t baudCode;
  std::uint8_t irq;
  std::uint8_t vector;
  std::uint8_t status;
  std::uint8_t reportedStatus;
  std::uint32_t base;
  std::uint32_t exchangeListener;
  std::uint32_t busLoadSum; // µs
  std::uint16_t installedCount;
  CanNodeRecord nodes[kCanNodeRecords];
  std::uint16_t highestRecord;
  std::uint16_t secondSdoReceive;
  std::uint16_t secondSdoTransmit;
  std::uint16_t guardingEnabled;
  std::uint32_t errorTarget;
  std::uint32_t replyMailbox;
  std::uint8_t idTable[kCanIdentifiers];
};
static_assert(offsetof(CanLine, receiveQueue) == 6010);
static_assert(offsetof(CanLine, irq) == 12034 && offsetof(CanLine, base) == 12038);
static_assert(offsetof(CanLine, nodes) == 12052);
static_assert(offsetof(CanLine, idTable) == 12052 + 122 * kCanNodeRecords + 16);
static_assert(sizeof(CanLine) == offsetof(CanLine, idTable) + kCanIdentifiers);

// Identifier table entry bits.
enum : std::uint8_t {
  kCanAcceptData = 0x80,
  kCanAcceptRemote = 0x40,
};

struct __attribute__((packed)) BusTiming {
  std::uint8_t btr0;
  std::uint8_t btr1;
  std::uint16_t frameTime; // 125 bit times in µs
};
static_assert(sizeof(BusTiming) == 4);

struct __attribute__((packed)) SdoServerLink {
  std::uint16_t uploadIndex;
  std::uint16_t downloadIndex;
  std::uint8_t uploadSubindex;
  std::uint8_t downloadSubindex;
  std::uint16_t uploadObject;
  std::uint16_t downloadObject;
  std::uint16_t reserved; // the record is 24 bytes; its addresses start at 12
  std::uint32_t plcBlock;
  std::uint32_t uploadBuffer;
  std::uint32_t downloadBuffer;
};
static_assert(offsetof(SdoServerLink, plcBlock) == 12 && sizeof(SdoServerLink) == 24);

// Object 24131: PLC programs read and write it, so its layout is fixed.
struct __attribute__((packed)) SdoServerRequest {
  std::uint8_t command;
  std::uint8_t size;
  std::uint16_t index;
  std::uint16_t subindex;
  std::uint16_t result; // 0 accepted
  std::uint32_t value;
};
static_assert(offsetof(SdoServerRequest, index) == 2 && offsetof(SdoServerRequest, result) == 6);
static_assert(sizeof(SdoServerRequest) == 12);

struct __attribute__((packed)) McmLineTable {
  std::uint16_t firstCycle;
  std::uint16_t groupPdoLines;
  BusTiming busTiming[kBaudCodes];
  CanLine lines[kMcmLines];
  SdoServerLink sdoServerLink;
  SdoServerRequest sdoServerRequest;
  std::uint32_t syncListener;
  // The kernel's save records (EtsInterruptSave), kept as bytes in the
  // packed table and copied in and out whole.
  std::uint8_t savedHandlers[kMcmLines][sizeof(EtsInterruptSave)];
};
static_assert(offsetof(McmLineTable, lines) == 36);
static_assert(offsetof(McmLineTable, sdoServerLink) == 36 + kMcmLines * sizeof(CanLine));
static_assert(sizeof(McmLineTable) == 36 + kMcmLines * sizeof(CanLine) + 24 + 12 + 4 + 32);

// The block's instance: the framework's header and ring, then room the
// block does not use. Its user word points at the line table.
struct McmInstance {
  FbInstance base;
  std::uint8_t reserved[8];
};
static_assert(sizeof(McmInstance) == 7304);
