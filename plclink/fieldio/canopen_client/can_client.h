#pragma once
// The CANopen client: the PLC side of the CANopen master block. It keeps
// CanNodeTable, the PLC's picture of every installed device, publishes the
// PDO slots the master reads and writes as framework objects, and drains a
// private reply mailbox for the master's answers once per PLC cycle. All of
// it runs in the PLC thread; the master touches only the published slots.
//
// The kernel's calls (start, replies, reset, node in use, transmit data) are
// declared in plclink/kernel/kernel_peers.h.

#include <cstddef>
#include <cstdint>

#include "plclink/kernel/fb_records.h"

constexpr int kCanClientLines = 4;
constexpr int kCanClientRecords = 128;
constexpr int kCanPdoSlots = 8;

// SDO status of a record.
enum : std::uint16_t {
  kCanSdoReadPending = 1,
  kCanSdoWritePending = 2,
  kCanSdoDone = 3,
  kCanSdoFailed = 4,
};

// Device kinds the client treats apart.
enum : std::uint16_t {
  kCanKindSecondSet = 6, // PDO2 published as objects too
  kCanKindRemote = 7,    // a remote station: PDO2 carries remote data
  kCanKindTxPdo1 = 10,   // PDO1 sent on request, not on SYNC
};

#pragma pack(push, 1)
struct CanNodeEntry {
  // 0 PDO1 sent, 1 PDO1 received, 2 PDO2 sent, ... 7 PDO4 received.
  std::uint8_t pdo[kCanPdoSlots][8];
  std::uint16_t nodeId; // 0: not installed
  std::uint16_t kind;
  std::uint16_t sdoStatus;
  std::uint32_t sdoResult;
  std::uint16_t awaiting;
  // While awaiting: code = the awaited code, b = the request id.
  FbMessage lastAnswer;
};
#pragma pack(pop)
static_assert(offsetof(CanNodeEntry, nodeId) == 64 && offsetof(CanNodeEntry, kind) == 66);
static_assert(offsetof(CanNodeEntry, sdoStatus) == 68 && offsetof(CanNodeEntry, sdoResult) == 70);
static_assert(offsetof(CanNodeEntry, awaiting) == 74 && offsetof(CanNodeEntry, lastAnswer) == 76);
static_assert(sizeof(CanNodeEntry) == 100);

extern CanNodeEntry CanNodeTable[kCanClientLines][kCanClientRecords];

// The remote-data message a kind-7 device carries in its PDO2.
constexpr unsigned kRemoteDataBytes = 8;
constexpr std::uint8_t kRemoteDataMarker = 5;
constexpr std::uint8_t kRemoteElementMask = 0x0F;
constexpr std::uint8_t kRemoteWordFlag = 0x10;

// Opens the link: finds the master, makes and registers the reply mailbox
// on all four lines, marks every line for uninstalling and clears every
// record. False when there is no master or no memory.
bool CanClientOpen();
// True when the link is open, after opening it when it was not.
bool CanClientLinkOpen();
// The master instance and the reply mailbox of the open link (null when
// closed).
FbInstance *CanClientMaster();
FbInstance *CanClientMailbox();
// Posts a command to the master; true when its mailbox accepted it.
bool CanClientPost(std::uint16_t code, std::uint16_t a, std::uint16_t b, std::uint32_t c,
                   std::uint32_t d);

// 1 when the line's McmNodeInstallDone arrived within 40 ms of framework
// time (it is then in *answer), 0 otherwise. Yields while it polls.
int CanClientWaitInstall(std::uint16_t line, FbMessage *answer);
// Marks the line as awaiting an install answer (before McmNodeInstall).
void CanClientInstallAwait(std::uint16_t line);
// Marks the line for McmBusUninstall at reset (after McmBusRun).
void CanClientUninstallNeeded(std::uint16_t line);
// The next SDO request id.
std::uint16_t CanClientRequestId();

// The PDO objects of a record: slots 0 and 1, and for kind 6 slots 2 and 3.
// A record that still holds its objects keeps them. Gives the handles
// (0 where an add failed).
void CanClientPublish(std::uint16_t line, int record, std::uint16_t kind, std::uint16_t handles[4]);
// Drops the install state of a line and, for each of its records, the
// objects the client published and the record itself.
void CanClientLineClear(std::uint16_t line);

std::uint16_t CanPdoObjectIndex(std::uint16_t line, int record, bool receive, bool secondSet);
// Applies a received remote-data message of record `record`. Its value
// fills the last four of its 8 bytes: a frame of fewer (`length`) is not
// applied, so a cut value never reaches the remote inputs.
void CanClientRemoteData(std::uint16_t line, int record, const std::uint8_t *data, unsigned length);
