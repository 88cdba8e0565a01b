#pragma once
// Records of the block framework that PLC programs and blocks see by address:
// the 24-byte message, the mailbox, the instance header, the dictionary entry
// and the event-log entry. Their layouts are fixed; the static_asserts below
// keep them so.

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void *) == 4, "records carry addresses in 32-bit cells");

struct FbMessage {
  std::uint16_t code;
  std::uint16_t flag; // 0 posted to one mailbox, 1 broadcast
  std::uint16_t a;
  std::uint16_t b;
  std::uint32_t c;
  std::uint32_t d;
  std::uint64_t timeStamp; // tick counter when posted
};
static_assert(sizeof(FbMessage) == 24);
static_assert(offsetof(FbMessage, flag) == 2 && offsetof(FbMessage, a) == 4);
static_assert(offsetof(FbMessage, b) == 6 && offsetof(FbMessage, c) == 8);
static_assert(offsetof(FbMessage, d) == 12 && offsetof(FbMessage, timeStamp) == 16);

// Counting shared by mailboxes and the event log: counts run 0..capacity and
// wrap, indices run 0..capacity-1, so a ring holds at most capacity elements.
struct FbRingHeader {
  std::uint16_t readCount;
  std::uint16_t writeCount;
  std::uint16_t readIndex;
  std::uint16_t writeIndex;
  std::uint16_t capacity;
};
static_assert(sizeof(FbRingHeader) == 10);

constexpr std::uint16_t kFbMailboxCapacity = 300;

struct FbMailbox {
  FbRingHeader ring;
  std::uint16_t reserved;
  FbMessage messages[kFbMailboxCapacity];
};
static_assert(offsetof(FbMailbox, messages) == 12);
static_assert(sizeof(FbMailbox) == 12 + 24 * kFbMailboxCapacity);

constexpr int kFbStateFilters = 5;

// Request word bits, set by commands and consumed by the instance step.
enum : std::uint16_t {
  kFbRequestStart = 0x01,
  kFbRequestHalt = 0x02,
  kFbRequestStop = 0x04,
  kFbRequestAcknowledge = 0x08,
  kFbRequestPause = 0x10,
  kFbRequestSingleStep = 0x20,
  kFbRequestMeasure = 0x40,
};

// Status word bits, written by the framework only.
enum : std::uint16_t {
  kFbStatusInCycle = 0x01,
  kFbStatusConfigured = 0x02,
  kFbStatusRunning = 0x04,
  kFbStatusHalted = 0x08,
  kFbStatusAttention = 0x10,
  kFbStatusPaused = 0x40,
};

// State filter entry bits; bits 16..31 hold the state number.
enum : std::uint32_t {
  kFbFilterUsed = 0x1,
  kFbFilterCompareReported = 0x2,
  kFbFilterNoError = 0x4,
};

// A block instance: this header and its ring come first in every instance
// record; the block's own data may follow. A private mailbox block has the
// same layout up to the end of the ring, so either can be a message target.
struct FbInstance {
  char name[32];
  std::uint16_t instanceType; // 1..60
  std::uint16_t state;
  std::uint16_t reportedState;
  std::uint16_t reserved0;
  std::uint32_t userWord;
  std::uint16_t request;
  std::uint16_t status;
  std::uint16_t dividerReload;
  std::uint16_t divider;
  std::uint16_t dividerCountDown;
  std::uint16_t timeBase; // 0, 1 or 2
  std::uint32_t cycleTime;
  std::uint32_t longestCycleTime;
  std::uint32_t stateFilter[kFbStateFilters];
  FbMailbox mailbox;
};
static_assert(offsetof(FbInstance, instanceType) == 32);
static_assert(offsetof(FbInstance, state) == 34);
static_assert(offsetof(FbInstance, reportedState) == 36);
static_assert(offsetof(FbInstance, userWord) == 40);
static_assert(offsetof(FbInstance, request) == 44);
static_assert(offsetof(FbInstance, status) == 46);
static_assert(offsetof(FbInstance, dividerReload) == 48);
static_assert(offsetof(FbInstance, divider) == 50);
static_assert(offsetof(FbInstance, dividerCountDown) == 52);
static_assert(offsetof(FbInstance, timeBase) == 54);
static_assert(offsetof(FbInstance, cycleTime) == 56);
static_assert(offsetof(FbInstance, longestCycleTime) == 60);
static_assert(offsetof(FbInstance, stateFilter) == 64);
static_assert(offsetof(FbInstance, mailbox) == 84);
static_assert(sizeof(FbInstance) == 84 + sizeof(FbMailbox));

// An entry of the object dictionary. The dictionary points to the data; it
// never copies or owns it.
struct FbObject {
  std::uint16_t used;
  std::uint16_t index;
  std::uint16_t size;
  std::uint16_t reserved;
  std::uint32_t address;
};
static_assert(sizeof(FbObject) == 12);
static_assert(offsetof(FbObject, index) == 2 && offsetof(FbObject, size) == 4);
static_assert(offsetof(FbObject, address) == 8);

struct FbEventLogEntry {
  std::uint16_t code;
  std::uint16_t subCode;
  std::uint8_t length; // data length, at most 4
  std::uint8_t byteParameter;
  std::uint16_t wordParameter;
  std::uint32_t data;
  std::uint8_t zero[4];
  std::uint64_t timeStamp;
};
static_assert(sizeof(FbEventLogEntry) == 24);
static_assert(offsetof(FbEventLogEntry, subCode) == 2 && offsetof(FbEventLogEntry, length) == 4);
static_assert(offsetof(FbEventLogEntry, byteParameter) == 5);
static_assert(offsetof(FbEventLogEntry, wordParameter) == 6);
static_assert(offsetof(FbEventLogEntry, data) == 8 && offsetof(FbEventLogEntry, zero) == 12);
static_assert(offsetof(FbEventLogEntry, timeStamp) == 16);

constexpr std::uint16_t kFbEventLogCapacity = 64;

struct FbEventLog {
  FbRingHeader ring;
  std::uint16_t reserved;
  FbEventLogEntry entries[kFbEventLogCapacity];
};
static_assert(offsetof(FbEventLog, entries) == 12);
