#pragma once
// Network variables over UDP: the interface "UDP" (three sockets, port 1201,
// datagrams of at most 512 bytes), the registry of interfaces, the telegram
// and variable lists with their cyclic exchange, the request/answer protocol
// with its pending table, the server step over the object dictionary and the
// request blocks of PLC programs. Nothing in the product starts the unit.
//
// Threads: a receive thread ("NetVar RX") reads socket B and files datagrams
// by kind; everything else runs on one thread (the PLC loop thread, or
// another one holding the code lock shared). Queues and the pending table are
// guarded by the unit's critical section.

#include <cstddef>
#include <cstdint>

#include "host/kernel/win_types.h"

constexpr std::uint16_t kNetPort = 1201;
constexpr std::uint32_t kNetMaxDatagram = 512;
constexpr std::uint32_t kNetMaxReadData = 484; // 512 - 28
constexpr std::uint32_t kNetInterfaceSlots = 5;
constexpr std::uint32_t kNetMaxTelegrams = 100;
constexpr std::uint32_t kNetMaxVariables = 300;
constexpr std::uint32_t kNetImageBytes = 2048;
constexpr std::uint32_t kNetPendingRequests = 20;

// Datagram kinds.
enum : std::uint32_t {
  kNetReadRequest = 1,
  kNetReadAnswer = 2,
  kNetWriteRequest = 3,
  kNetWriteAnswer = 4,
  kNetTelegram = 5,
};
// Answer status words.
constexpr std::uint32_t kNetStatusOk = 2;
constexpr std::uint32_t kNetStatusFailed = 1;

// Pending-request states.
enum : std::uint32_t {
  kNetStateFree = 0,
  kNetStatePending = 2,
  kNetStateTimedOut = 3,
  kNetStateAnswered = 4,
  kNetStateFailed = 5,
};
// Pending-request kinds.
constexpr std::uint16_t kNetKindRead = 1;
constexpr std::uint16_t kNetKindWrite = 2;

// Telegram flags.
enum : std::uint32_t {
  kNetFlagReceive = 1u << 0,
  kNetFlagSend = 1u << 1,
  kNetFlagSendChanged = 1u << 2,
  kNetFlagSendInterval = 1u << 3,
  kNetFlagQueueNew = 1u << 4,
};

using NetSendTelegramFn = std::uint8_t (*)(std::uint32_t number, std::uint32_t second,
                                           std::uint32_t third, const std::uint8_t *data,
                                           std::uint32_t length, std::uint8_t replace);
using NetReceiveTelegramFn = BOOL (*)(std::uint32_t *number, std::uint32_t *second,
                                      std::uint32_t *third, std::uint8_t *buffer,
                                      std::uint32_t size, std::uint32_t *length);
using NetWriteRequestFn = std::uint8_t (*)(std::uint32_t address, std::uint32_t tag,
                                           std::uint32_t index, std::uint32_t subindex,
                                           const std::uint8_t *data, std::uint32_t length,
                                           std::uint8_t type, std::uint32_t spare,
                                           std::uint32_t timeout);
using NetReadRequestFn = std::uint8_t (*)(std::uint32_t address, std::uint32_t tag,
                                          std::uint32_t index, std::uint32_t subindex,
                                          std::uint8_t *data, std::uint8_t *answer,
                                          std::uint32_t size, std::uint32_t spare1,
                                          std::uint32_t spare2, std::uint32_t timeout);
using NetRequestStatusFn = std::uint32_t (*)(std::uint32_t address, std::uint32_t tag,
                                             std::uint32_t index, std::uint32_t subindex,
                                             BOOL consume, std::uint16_t kind, std::uint32_t *value,
                                             std::uint32_t spare);
using NetNextRequestFn = BOOL (*)(std::uint32_t *tag, std::uint32_t *index, std::uint32_t *subindex,
                                  const std::uint8_t **data, std::uint32_t *length,
                                  std::uint16_t *type);
using NetAnswerFn = void (*)(std::uint32_t tag, std::uint32_t index, std::uint32_t subindex,
                             const std::uint8_t *data, std::uint32_t length, std::uint16_t type);

struct NetInterface {
  const char *name;
  std::uint32_t maxDatagram;
  NetSendTelegramFn sendTelegram;
  NetReceiveTelegramFn receiveTelegram;
  NetWriteRequestFn writeRequest;
  NetReadRequestFn readRequest;
  NetRequestStatusFn requestStatus;
  NetNextRequestFn nextRequest;
  NetAnswerFn answer;
};
static_assert(sizeof(NetInterface) == 36 && offsetof(NetInterface, sendTelegram) == 8 &&
                  offsetof(NetInterface, answer) == 32,
              "NetInterface layout");

struct NetPendingRequest {
  std::uint32_t address; // peer IPv4 address, network order
  std::uint32_t tag;
  std::uint32_t index;
  std::uint32_t subindex;
  std::uint32_t data;
  std::uint32_t size;
  std::uint32_t result;
  std::uint32_t answer;
  std::uint32_t state;
  std::uint32_t start;
  std::uint32_t timeout;
  std::uint16_t kind;
};

struct NetTelegram {
  std::uint32_t slot;
  std::uint32_t number;
  std::uint32_t second;
  std::uint32_t third;
  std::uint32_t group;
  std::uint32_t flags;
  std::uint32_t interval;
  std::uint32_t lastSend;
  std::uint32_t firstVariable;
  std::uint32_t variableCount;
  std::uint32_t byteSize;
  std::uint8_t *sendImage;
  std::uint8_t *lastImage;
};

struct NetVariable {
  std::uint32_t address;
  std::uint32_t size;
  std::uint8_t type;
};

// The request blocks' instance record.
#pragma pack(push, 1)
struct NetRequestBlock {
  std::uint8_t previousEnable;
  std::uint32_t slot; // 0xFFFFFFFF until resolved
  std::uint8_t enable;
  char interfaceName[81];
  std::uint32_t address;
  std::uint32_t tag;
  std::uint32_t extra;
  std::uint16_t index;
  std::uint16_t subindex;
  std::uint32_t data;
  std::uint32_t size;
  std::uint32_t timeout;
  std::uint32_t state;
  std::uint32_t value;
  std::uint8_t spare[20];
  std::uint32_t last;
};
#pragma pack(pop)
static_assert(sizeof(NetRequestBlock) == 147, "NetRequestBlock size");
static_assert(offsetof(NetRequestBlock, slot) == 1 && offsetof(NetRequestBlock, enable) == 5 &&
                  offsetof(NetRequestBlock, interfaceName) == 6 &&
                  offsetof(NetRequestBlock, address) == 87 &&
                  offsetof(NetRequestBlock, index) == 99 &&
                  offsetof(NetRequestBlock, data) == 103 &&
                  offsetof(NetRequestBlock, timeout) == 111 &&
                  offsetof(NetRequestBlock, state) == 115 &&
                  offsetof(NetRequestBlock, spare) == 123 && offsetof(NetRequestBlock, last) == 143,
              "NetRequestBlock layout");

// Registry of interfaces (slots 0 to 4).
bool NetRegistryAdd(NetInterface *netInterface);
void NetRegistryRemove(const char *name);
std::int32_t NetRegistrySlot(const char *name); // -1 when missing
NetInterface *NetRegistryInterface(const char *name);
std::uint32_t NetRegistryCount();
NetInterface *NetRegistryNth(std::uint32_t n);
NetInterface *NetRegistryAt(std::uint32_t slot);

bool NetVarInit();
void NetExit();
bool NetVarRunning();

void NetListsClear(bool swap);
bool NetTelegramDefine(std::int32_t slot, std::uint32_t number, std::uint32_t second,
                       std::uint32_t spare, std::uint32_t group, std::uint32_t flags,
                       std::uint32_t interval);
bool NetVariableAdd(std::int32_t slot, std::uint32_t number, std::uint32_t address,
                    std::uint32_t size, std::uint8_t type);

std::uint8_t NetSendTelegram(std::uint32_t number, std::uint32_t second, std::uint32_t third,
                             const std::uint8_t *data, std::uint32_t length, std::uint8_t replace);
BOOL NetReceiveTelegram(std::uint32_t *number, std::uint32_t *second, std::uint32_t *third,
                        std::uint8_t *buffer, std::uint32_t size, std::uint32_t *length);
std::uint8_t NetReadRequest(std::uint32_t address, std::uint32_t tag, std::uint32_t index,
                            std::uint32_t subindex, std::uint8_t *data, std::uint8_t *answer,
                            std::uint32_t size, std::uint32_t spare1, std::uint32_t spare2,
                            std::uint32_t timeout);
std::uint8_t NetWriteRequest(std::uint32_t address, std::uint32_t tag, std::uint32_t index,
                             std::uint32_t subindex, const std::uint8_t *data, std::uint32_t length,
                             std::uint8_t type, std::uint32_t spare, std::uint32_t timeout);
// The entry's state; an answered read's data is copied to its answer buffer
// (or, without one, to its data pointer) by this call.
std::uint32_t NetRequestStatus(std::uint32_t address, std::uint32_t tag, std::uint32_t index,
                               std::uint32_t subindex, BOOL consume, std::uint16_t kind,
                               std::uint32_t *value, std::uint32_t spare);
BOOL NetNextRequest(std::uint32_t *tag, std::uint32_t *index, std::uint32_t *subindex,
                    const std::uint8_t **data, std::uint32_t *length, std::uint16_t *type);
void NetAnswer(std::uint32_t tag, std::uint32_t index, std::uint32_t subindex,
               const std::uint8_t *data, std::uint32_t length, std::uint16_t type);

// The cyclic exchange of one interface slot and group; then the telegrams
// queued for sending go out (NetTransmitTelegrams).
void NetExchange(std::int32_t slot, std::uint32_t group);
// Sends the queued telegrams from socket C to the broadcast address, port 1201.
void NetTransmitTelegrams();
// Answers the received requests from the object dictionary.
void NetServeRequests();

// The request blocks (one call per PLC cycle) and the initialisers.
BOOL NetReadRequestBlock(NetRequestBlock *block);
BOOL NetWriteRequestBlock(NetRequestBlock *block);
void NetRequestBlockInit(NetRequestBlock *block);
void NetSixWordInit(std::uint32_t *record);

// Drops counted by reason (for tests and diagnosis).
struct NetDropCounts {
  std::uint32_t shortDatagram;
  std::uint32_t badLength;
  std::uint32_t unknownKind;
  std::uint32_t unawaitedAnswer;
  std::uint32_t queueFull;
  std::uint32_t unknownTelegram;
  std::uint32_t lengthMismatch;
  std::uint32_t ownDatagram;
  std::uint32_t unreachableVariable; // a variable's PLC memory is gone
};
NetDropCounts NetDrops();
void NetDropsReset();

// What the unit noted at start: the host's first address (network order) and
// the number of its addresses; the host port socket B is bound to.
std::uint32_t NetHostAddress();
std::uint32_t NetHostAddressCount();
std::uint16_t NetBoundPort();
