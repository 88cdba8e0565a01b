#pragma once
// The message codes of the CANopen master block: the commands it takes from
// its mailbox and the messages it sends. In every message a bits 0-1 name
// the line and a bits 8-14 the node record (0: the master's own node).

#include <cstdint>

enum : std::uint16_t {
  // Commands to the master.
  McmHwDefine = 24000,
  McmNodeInstall = 24001,
  McmIdtDefine = 24003,
  McmBusInstall = 24004,
  McmBusRun = 24005,
  McmBusUninstall = 24006,
  McmNodeUninstall = 24007,
  McmErrProtInit = 24008,
  McmNmtCommand = 24010,
  McmSdoWrite1 = 24011,
  McmSdoWrite2 = 24012,
  McmSdoWrite4 = 24013,
  McmSdoReadAlt = 24015,
  McmSdoReadAlt2 = 24016,
  McmSdoRead = 24017,
  McmNodePdoSetup1 = 24019,
  McmNodePdoSetup2 = 24020,
  McmNodePdoSetup3 = 24021,
  McmTxPdo2 = 24022,
  McmTxPdo3 = 24024,
  McmSdoClear = 24026,
  McmSync = 24030,
  McmTxTelegram = 24031,
  McmGroupPdo2 = 24032,
  McmSetExchangeListener = 24033,
  McmExchangeSend = 24035,
  McmSetSyncListener = 24036,
  McmPlcParams = 24039,
  McmPlcObjects = 24040,
  McmPlcRelease = 24041,
  McmSdoServerReset = 24044,
  McmNodePdoSetup4 = 24045,
  McmTxPdo4 = 24046,
  McmTxPdo1 = 24048,
  McmSetReplyMailbox = 24050,

  // Messages from the master. McmRxPdo2, McmRxPdo3, McmRxPdo4 and
  // McmExchangeReceived carry a received frame: b its data length, c and d
  // its bytes 0-3 and 4-7 (0 past the length).
  McmNodeInstallDone = 24002,
  McmNodeState = 24009,
  McmSdoWriteDone = 24014,
  McmSdoReadDone = 24018,
  McmRxPdo2 = 24023,
  McmRxPdo3 = 24025,
  McmExchangeReceived = 24034,
  McmSyncReceived = 24037,
  McmPlcInfo = 24042,
  McmRxPdo4 = 24047,
};

// McmNodeState events (a bits 4-7).
enum : std::uint16_t {
  kMcmEventBootUp = 0,
  kMcmEventStateChanged = 1,
  kMcmEventOwnNotGuarded = 2,
  kMcmEventOwnGuarded = 3,
  kMcmEventTimeout = 4,
  kMcmEventRecovered = 5,
};

// Answers of the SDO client besides a device's abort code.
constexpr std::uint32_t kMcmSdoTimeout = 0xFFFE;
constexpr std::uint32_t kMcmSdoBusy = 0xFFFF;
