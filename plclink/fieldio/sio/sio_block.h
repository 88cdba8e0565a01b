#pragma once
// The serial I/O block: four serial channels for PLC programs, commanded by
// 24-byte framework messages (usually from the serial I/O library) and run
// on the every-tick time base.

#include <cstddef>
#include <cstdint>

#include "plclink/kernel/fb_records.h"

struct FbSystem;

constexpr std::uint16_t kSioInstanceType = 25;
constexpr int kSioChannels = 4;
constexpr std::uint16_t kSioRingCapacity = 256;

// Message codes.
enum : std::uint16_t {
  kSioOpen = 25000,
  kSioReset = 25001,
  kSioSend = 25002,
  kSioReceiveRequest = 25003,
  kSioReceiveAnswer = 25004,
  kSioClose = 25006,
  kSioSetEcho = 25007,
  kSioSetOption = 25008,
  kSioEventTask = 25009,
  kSioSetMode = 25011,
};

// Channel status word bits.
enum : std::uint16_t {
  kSioStatusOpen = 0x0001,
  kSioStatusEcho = 0x0002,
  kSioStatusTxData = 0x0008,
  kSioStatusRxData = 0x0010,
  kSioStatusTxOverflow = 0x0020,
  kSioStatusBit7 = 0x0080,
  kSioStatusEvents = 0x0100,
  kSioStatusTxBusy = 0x0200,
  kSioStatusMode = 0x0400,
  kSioStatusBit11 = 0x0800,
};

// Object indices: status word, receive fill and transmit fill, plus the
// channel.
enum : std::uint16_t {
  kSioObjectStatus = 25100,
  kSioObjectRxFill = 25110,
  kSioObjectTxFill = 25120,
};

#pragma pack(push, 1)
struct SioRing {
  std::uint16_t readCount; // 0..256, wrapping
  std::uint16_t writeCount;
  std::uint16_t readPosition; // 0..255
  std::uint16_t writePosition;
  std::uint16_t capacity;
  std::uint16_t fill;
  std::uint8_t data[kSioRingCapacity];
};
static_assert(sizeof(SioRing) == 268);
static_assert(offsetof(SioRing, fill) == 10 && offsetof(SioRing, data) == 12);

struct SioChannel {
  SioRing transmit;
  SioRing receive;
  std::uint32_t openValue;
  std::uint8_t baudCode;
  std::uint8_t portIndex; // the port is COM(portIndex + 1)
  std::uint8_t reserved0[2];
  std::uint8_t parityCode; // 1 odd, 2 even, else none
  std::uint8_t dataBits;
  std::uint8_t stopCode; // 0 one, 1 one and a half, else two
  std::uint8_t owner;
  std::uint8_t terminator;
  std::uint16_t status;
  std::uint16_t reserved1;
  std::uint32_t eventTarget;
};
static_assert(offsetof(SioChannel, receive) == 268 && offsetof(SioChannel, openValue) == 536);
static_assert(offsetof(SioChannel, baudCode) == 540 && offsetof(SioChannel, portIndex) == 541);
static_assert(offsetof(SioChannel, parityCode) == 544 && offsetof(SioChannel, owner) == 547);
static_assert(offsetof(SioChannel, terminator) == 548 && offsetof(SioChannel, status) == 549);
static_assert(offsetof(SioChannel, reserved1) == 551 && offsetof(SioChannel, eventTarget) == 553);
static_assert(sizeof(SioChannel) == 557);

struct SioBlockData {
  std::uint32_t startFlag;
  SioChannel channels[kSioChannels];
};
static_assert(offsetof(SioBlockData, channels) == 4);
static_assert(sizeof(SioBlockData) == 4 + 4 * 557);
#pragma pack(pop)

// Baud rates by baud code, ended by -1.
extern const std::int32_t SioBaudTable[9];

FbInstance *SioBlockCreate(FbSystem *system, const char *name, std::uint16_t instanceType);
std::uint16_t SioBlockStart(FbSystem *system, FbInstance *instance);
void SioBlockCycle(FbSystem *system, FbInstance *instance);
std::uint16_t SioBlockDestroy(FbSystem *system, FbInstance *instance);

// The block data of the one instance (null while there is none).
SioBlockData *SioBlockDataGet();

void SioMessageHandle(const FbMessage &message);
// Queues count bytes for the channel's port and moves what the port takes.
void SioChannelSend(int channel, const std::uint8_t *bytes, unsigned count);
// Closes the channel and its port.
void SioChannelClose(int channel);
