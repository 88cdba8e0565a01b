// The CANopen master's commands: what each message from the mailbox does to
// the line table, which event it logs when it cannot be carried out, and
// what it answers.
#include <cstring>

#include "plclink/fieldio/canopen_master/can_access.h"
#include "plclink/fieldio/canopen_master/can_identifiers.h"
#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "plclink/fieldio/canopen_master/mcm_support.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/fb_timer.h"

namespace {

// These two positions lie outside a record's identifier table: IdtDefine tests for them first and
// stores the identifier in the line itself.
constexpr std::uint16_t kSecondSdoTransmitPosition = 0x80;
constexpr std::uint16_t kSecondSdoReceivePosition = 0x81;
// McmTxPdo1 is carried out only for records of this kind; for others it is ignored without an
// event.
constexpr std::uint16_t kPdoDeviceKind = 10;
constexpr std::uint16_t kRemoteDeviceKind = 7;
// Selectors of the group PDO. Other values are compared with node ids, which are 1..127, so
// neither selector can be mistaken for a device.
constexpr std::uint8_t kGroupOwnNode = 0;
constexpr std::uint8_t kGroupAll = 255;

// A held line belongs to another user: its exchange listener, or on line 0
// the linked PLC block. Commands leave its controller to that user.
bool Held(const McmLineTable *table, const CanLine &line, std::uint16_t lineIndex) {
  // Worked out anew for each command, so setting or clearing a listener or the PLC link changes
  // how the next command treats a line that is already running.
  return line.exchangeListener != 0 || (lineIndex == 0 && table->sdoServerLink.plcBlock != 0);
}

bool Running(const CanLine &line) {
  return line.running == 1;
}

// Checks of the commands that address a line or record; false after the
// event was logged.
bool NeedRunning(const CanLine &line, std::uint16_t lineIndex) {
  if (!Running(line)) {
    McmLog(kMcmLogCommand, lineIndex, 0, kReasonNotRunning);
    return false;
  }
  return true;
}

// The caller picks the log code, configuration or command, and must stop on false; the event
// carries the record number.
bool NeedInstalled(const CanLine &line, std::uint16_t lineIndex, int record, std::uint16_t code) {
  if (!McmInstalled(line.nodes[record])) {
    McmLog(code, lineIndex, static_cast<std::uint16_t>(record), kReasonNotInstalled);
    return false;
  }
  return true;
}

void SupervisionOff(CanNodeRecord &node) {
  node.supervisionActive = 0;
}

// syncPeriod is kept, so a later McmSync with b = 2 can start the timer again without a new
// McmBusInstall.
void StopSync(CanLine &line) {
  line.syncEnabled = 0;
  FbTimerSet(line.timer, 0);
  FbTimerControl(line.timer, kFbTimerStop);
}

void HwDefine(const McmLineTable *table, CanLine &line, std::uint16_t lineIndex,
              const FbMessage &m) {
  // A line running for this block keeps the settings it was started with. A held line may be
  // redefined while it runs.
  if (Running(line) && !Held(table, line, lineIndex)) {
    McmLog(kMcmLogConfig, lineIndex, 0, kReasonLineRunning);
    return;
  }
  // b packs two bytes: 0x3A05 gives interrupt 5 and vector 0x3A.
  line.irq = static_cast<std::uint8_t>(m.b);
  line.vector = static_cast<std::uint8_t>(m.b >> 8);
  line.base = m.c;
  line.kind = static_cast<std::uint16_t>(m.d);
}

void IdtDefine(CanLine &line, std::uint16_t lineIndex, int record, const FbMessage &m) {
  const auto identifier = static_cast<std::uint16_t>(m.c);
  if (m.b == kSecondSdoTransmitPosition) {
    line.secondSdoTransmit = identifier;
  } else if (m.b == kSecondSdoReceivePosition) {
    line.secondSdoReceive = identifier;
  } else if (m.b < kCanIdPositions) {
    // Only a record's own table needs an installed node; the two line-wide identifiers above can
    // be set with no device present.
    if (!NeedInstalled(line, lineIndex, record, kMcmLogConfig)) {
      return;
    }
    line.nodes[record].identifiers[m.b] = identifier;
  } else {
    McmLog(kMcmLogConfig, lineIndex, static_cast<std::uint16_t>(record), kReasonPosition);
    return;
  }
  // Reached only after an identifier was stored; refused messages return earlier and leave the
  // table as it was.
  CanIdTableRebuild(&line);
}

void BusInstall(const McmLineTable *table, CanLine &line, std::uint16_t lineIndex,
                const FbMessage &m) {
  const std::uint32_t load = McmLoad(&line);
  // Logged but not refused: the period is still stored below. Equality counts as too short, as in
  // Sync, where a load of 40 with a period of 40 will not start the timer.
  if (m.c <= load) {
    McmLog(kMcmLogCommand, lineIndex, static_cast<std::uint16_t>(load), kReasonLoad);
  }
  // A running line takes only the new period. The baud code in b is ignored, and the timer is not
  // reloaded here.
  if (Running(line) && !Held(table, line, lineIndex)) {
    line.syncPeriod = static_cast<std::uint16_t>(m.c);
    return;
  }
  // Checked before anything is stored, so a bad code leaves both the old period and the old baud
  // code in force.
  if (m.b >= kBaudCodes) {
    McmLog(kMcmLogConfig, lineIndex, m.b, kReasonBaudCode);
    return;
  }
  line.syncPeriod = static_cast<std::uint16_t>(m.c);
  line.baudCode = m.b;
  line.syncEnabled = 0;
}

void BusRun(McmLineTable *table, CanLine &line, std::uint16_t lineIndex) {
  if (Running(line)) {
    if (!Held(table, line, lineIndex)) {
      McmLog(kMcmLogConfig, lineIndex, 0, kReasonAlreadyRunning);
      return;
    }
    // Only a held line gets here while running: for it the command means a restart, where an
    // unheld line gets an event.
    CanLineStop(table, &line, lineIndex);
  }
  // A line whose restart failed is left stopped, so that nothing restores
  // its interrupt handler a second time.
  if (CanLineStart(table, &line, lineIndex) != 1) {
    line.running = 0;
    McmLog(kMcmLogConfig, lineIndex, 0, kReasonStartFailed);
    return;
  }
  line.running = 1;
}

void BusUninstall(McmLineTable *table, CanLine &line, std::uint16_t lineIndex) {
  // Taken once at the start, as it decides both whether the controller is stopped and whether the
  // running flag is cleared at the end.
  const bool held = Held(table, line, lineIndex);
  if (Running(line) && !held) {
    CanLineStop(table, &line, lineIndex);
  }
  for (int r = 1; r < kCanNodeRecords; ++r) {
    CanNodeRecord &node = line.nodes[r];
    // Id 0 frees the record for the search in McmNodeInstallRecord. Record 0 is left out of this
    // loop, so the own node keeps its id.
    node.nodeId = 0;
    node.nmtState = kNmtInitialising;
    SupervisionOff(node);
  }
  SupervisionOff(line.nodes[0]);
  line.nodes[0].nmtState = kNmtPreOperational;
  StopSync(line);
  line.busLoadSum = 0;
  // The own node's record stays and is the one counted; the load sum starts again at 0 because
  // only devices add to it.
  line.installedCount = 1;
  line.highestRecord = 0;
  CanIdTableRebuild(&line);
  // The controller of a held line was not stopped, so its flag must go on saying that it runs.
  if (!held) {
    line.running = 0;
  }
}

void NodeUninstall(const McmLineTable *table, CanLine &line, int record) {
  CanNodeRecord &node = line.nodes[record];
  const std::uint16_t frameTime = McmFrameTime(table, &line);
  // Takes back what the install added. Record 0 never added a frame time, and the comparison keeps
  // the unsigned sum from wrapping: with a sum of 3 and a frame time of 5 it stays 3.
  if (record != 0 && McmInstalled(node) && frameTime <= line.busLoadSum) {
    line.busLoadSum -= frameTime;
  }
  if (McmInstalled(node) && line.installedCount != 0) {
    --line.installedCount;
  }
  node.nodeId = 0;
  node.nmtState = kNmtInitialising;
  SupervisionOff(node);
  // Searches downwards for the new upper bound of the record loops. With records 1, 2 and 5 in
  // use, removing 5 gives 2, while removing 2 leaves 5; with no device left it is 0.
  int highest = 0;
  for (int r = kCanNodeRecords - 1; r > 0; --r) {
    if (McmInstalled(line.nodes[r])) {
      highest = r;
      break;
    }
  }
  line.highestRecord = static_cast<std::uint16_t>(highest);
  CanIdTableRebuild(&line);
}

void ErrProtInit(CanLine &line, std::uint16_t lineIndex, int record, const FbMessage &m) {
  // The target belongs to the line, so it is stored even when the record turns out not to be
  // installed.
  line.errorTarget = m.d;
  if (!NeedInstalled(line, lineIndex, record, kMcmLogConfig)) {
    return;
  }
  CanNodeRecord &node = line.nodes[record];
  node.supervisionActive = 0;
  // Bit 15 is the mode and the other bits the factor: 0x8003 gives mode 1 and factor 3.
  node.guardingMode = m.b >> 15;
  node.lifeTimeFactor = m.b & 0x7FFF;
  node.guardTime = m.c;
  // 0xFF is no CANopen NMT state, so no state counts as confirmed yet; the expected state starts
  // from the one the record holds now.
  node.confirmedExpectedState = 0xFF;
  node.expectedState = static_cast<std::uint8_t>(node.nmtState);
  // A guard time of 0 switches this node off. The line stays enabled only if another installed
  // device is being supervised; this record's flag was cleared above, so it cannot count itself.
  if (record == 0 || node.guardTime == 0) {
    std::uint16_t any = 0;
    for (int r = 1; r <= McmHighest(&line); ++r) {
      any |= McmInstalled(line.nodes[r]) && line.nodes[r].supervisionActive;
    }
    line.guardingEnabled = any;
  } else {
    line.guardingEnabled = 1;
  }
  // Comes last because it takes the record filled in above and the line flag just decided.
  McmGuardInit(&node, line.guardingEnabled != 0, FbSystemTime() / 10);
}

void NmtCommand(CanLine &line, std::uint16_t lineIndex, int record, const FbMessage &m) {
  if (!NeedRunning(line, lineIndex)) {
    return;
  }
  // c = 0 addresses all nodes, so no single record has to be installed. With b = 1 and c = 0 the
  // frame is 01 00, and McmNmtSend then applies the start to each installed record.
  if (m.c != 0 && !NeedInstalled(line, lineIndex, record, kMcmLogCommand)) {
    return;
  }
  McmNmtSend(&line, lineIndex, record, static_cast<std::uint8_t>(m.b), m.c == 0);
}

bool NodeCommandChecks(const CanLine &line, std::uint16_t lineIndex, int record) {
  // The running check comes first, and a failure there skips the second, so a refused command logs
  // one event.
  return NeedRunning(line, lineIndex) && NeedInstalled(line, lineIndex, record, kMcmLogCommand);
}

// Transmit PDO data: c bytes 0-3 and d bytes 4-7, least significant first.
// Lengths above 8 count as 8; the frame is always a data frame.
void TxPdo(CanLine &line, std::uint16_t lineIndex, int record, CanIdPosition position,
           const FbMessage &m) {
  if (!NodeCommandChecks(line, lineIndex, record)) {
    return;
  }
  const std::uint16_t identifier = line.nodes[record].identifiers[position];
  // Identifier 0 marks a PDO the node does not use; the command then ends without a frame or an
  // event.
  if (identifier == 0) {
    return;
  }
  std::uint8_t data[8];
  McmPutLe32(data, m.c);
  McmPutLe32(data + 4, m.d);
  // Only the low byte of b is the length: 0x0103 sends 3 bytes. The limit keeps the send within
  // the eight bytes of data.
  const unsigned length = (m.b & 0xFF) > 8 ? 8 : (m.b & 0xFF);
  McmSend(&line, identifier, length, data);
}

void Sync(McmLineTable *table, CanLine &line, std::uint16_t lineIndex, const FbMessage &m) {
  if (!NeedRunning(line, lineIndex)) {
    return;
  }
  switch (m.b) {
  case 1:
    StopSync(line);
    break;
  case 2:
    // The load must be strictly below the period. It is checked again here because nodes may have
    // been installed since McmBusInstall.
    if (McmLoad(&line) < line.syncPeriod) {
      line.syncEnabled = 1;
      // Widened before multiplying: a period of 60000 gives 600000, which 16 bits cannot hold.
      FbTimerSet(line.timer, std::uint32_t{line.syncPeriod} * 10);
      FbTimerControl(line.timer, kFbTimerStart);
    } else {
      McmLog(kMcmLogCommand, lineIndex, static_cast<std::uint16_t>(McmLoad(&line)), kReasonLoad);
    }
    break;
  case 3:
    // A single SYNC frame without data, sent whether or not the periodic SYNC is enabled.
    McmSend(&line, kCanIdSync, 0, nullptr);
    break;
  case 4:
    McmSyncPdoSend(table, lineIndex, true);
    break;
  default:
    break;
  }
}

// c bytes 0-3 and d bytes 4-7, each most significant byte first.
void TxTelegram(CanLine &line, std::uint16_t lineIndex, const FbMessage &m) {
  if (!NeedRunning(line, lineIndex)) {
    return;
  }
  std::uint8_t data[8];
  for (int i = 0; i < 4; ++i) {
    // The reverse of TxPdo's byte order: c = 0x11223344 goes out as 11 22 33 44 here and as 44 33
    // 22 11 there.
    data[i] = static_cast<std::uint8_t>(m.c >> (24 - 8 * i));
    data[4 + i] = static_cast<std::uint8_t>(m.d >> (24 - 8 * i));
  }
  // b holds the length in bits 12-15, the remote flag in bit 11 and the identifier below: 0x3981
  // is a remote frame of length 3 on 0x181. No record is consulted, so the identifier need not
  // belong to a node.
  const unsigned length = (m.b >> 12) > 8 ? 8 : (m.b >> 12);
  const bool remote = (m.b & 0x800) != 0;
  McmSend(&line, m.b & 0x7FF, length | (remote ? kCanFrameRemote : 0), data);
}

void GroupPdo2(McmLineTable *table, const FbMessage &m) {
  std::uint8_t data[8];
  McmPutLe32(data, m.c);
  McmPutLe32(data + 4, m.d);
  const auto selector = static_cast<std::uint8_t>(m.b);
  for (std::uint16_t n = 0; n < kMcmLines; ++n) {
    CanLine &line = table->lines[n];
    if (!(table->groupPdoLines >> n & 1) || !Running(line)) {
      continue;
    }
    if (selector == kGroupOwnNode) {
      const CanNodeRecord &own = line.nodes[0];
      if (own.nmtState == kNmtOperational && own.identifiers[kIdPdo2Transmit] != 0) {
        McmSend(&line, own.identifiers[kIdPdo2Transmit], 8, data);
      }
      continue;
    }
    for (int r = 1; r <= McmHighest(&line); ++r) {
      const CanNodeRecord &node = line.nodes[r];
      // A device gets the frame only if it is operational, of the remote kind and has a PDO 2
      // identifier; selector 5 then reaches node 5 on each chosen line.
      if (McmInstalled(node) && node.nmtState == kNmtOperational &&
          node.deviceKind == kRemoteDeviceKind && node.identifiers[kIdPdo2Transmit] != 0 &&
          (selector == kGroupAll || selector == node.nodeId)) {
        McmSend(&line, node.identifiers[kIdPdo2Transmit], 8, data);
      }
    }
  }
}

void ExchangeSend(CanLine &line, const FbMessage &m) {
  if (!Running(line)) {
    return;
  }
  std::uint8_t data[8];
  McmPutLe32(data, m.c);
  McmPutLe32(data + 4, m.d);
  // Byte 0 keeps only its low three bits, which also set the length: 5 sends six bytes, byte 0 and
  // five more. The length is thus always 1..8.
  data[0] &= 0x07;
  McmSend(&line, kCanIdExchange, (m.c & 7) + 1, data);
}

void PlcObjects(McmLineTable *table, const FbMessage &m) {
  SdoServerLink &link = table->sdoServerLink;
  link.uploadObject = m.a;
  link.downloadObject = m.b;
  link.plcBlock = m.d;
  std::uint32_t upload = 0, download = 0;
  if (FbObjectFind(m.a, &upload) != kFbDone || FbObjectFind(m.b, &download) != kFbDone) {
    link = SdoServerLink{};
    return;
  }
  link.uploadBuffer = upload;
  link.downloadBuffer = download;
}

} // namespace

void McmNodeInstallRecord(McmLineTable *table, const FbMessage *message) {
  const FbMessage &m = *message;
  const std::uint16_t lineIndex = m.a & 3;
  CanLine &line = table->lines[lineIndex];
  const auto nodeId = static_cast<std::uint8_t>(m.b);
  // Record 0 is the own node's: only its id reaches it, and devices take
  // records 1..127 with ids 1..127.
  int found = -1;
  // Id 0 would match free records and must not be searched for; ids beyond the table are refused
  // the same way.
  if (nodeId != 0 && nodeId < kCanNodeRecords) {
    for (int r = 0; r < kCanNodeRecords && found < 0; ++r) {
      const std::uint8_t id = line.nodes[r].nodeId;
      // The first match ends the search. Record 0 is looked at first, so the own id never takes up
      // a device record.
      if ((r == 0 && id == nodeId) || (r > 0 && (id == 0 || id == nodeId))) {
        found = r;
      }
    }
  }
  if (found >= 0) {
    CanNodeRecord &node = line.nodes[found];
    if (found > line.highestRecord) {
      line.highestRecord = static_cast<std::uint16_t>(found);
    }
    node.nmtState = kNmtPreOperational;
    node.pdoSendTime = 0;
    std::memset(node.sdoServerState, 0, sizeof node.sdoServerState);
    std::memset(node.uploadPosition, 0, sizeof node.uploadPosition);
    std::memset(node.toggle, 0, sizeof node.toggle);
    // Installing again also ends supervision; McmErrProtInit has to follow to set it up anew.
    SupervisionOff(node);
    if (found == 0) {
      node.deviceKind = static_cast<std::uint16_t>(m.c);
      CanNodeDefaultIds(&line, &node, true);
    } else {
      // Must come before the id is stored, while a free record can still be told from a used one.
      // Installing the same node again adds neither load nor count.
      if (!McmInstalled(node)) {
        line.busLoadSum += McmFrameTime(table, &line);
        ++line.installedCount;
        // Only a warning: the node is installed even when the load reaches the SYNC period.
        if (line.syncPeriod <= McmLoad(&line)) {
          McmLog(kMcmLogCommand, lineIndex, static_cast<std::uint16_t>(McmLoad(&line)),
                 kReasonLoad);
        }
      }
      node.nodeId = nodeId;
      // b = 0x0205 is id 5 with variant 2; c = 0x01F4000A is device kind 10 with an SDO timeout of
      // 500.
      node.sdoIdVariant = static_cast<std::uint8_t>(m.b >> 8);
      node.deviceKind = static_cast<std::uint16_t>(m.c);
      node.sdoTimeout = static_cast<std::uint16_t>(m.c >> 16);
      node.sdoPending = 0;
      CanNodeDefaultIds(&line, &node, false);
    }
  } else {
    McmLog(kMcmLogConfig, lineIndex, nodeId, kReasonNoFreeRecord);
  }
  // The sender is answered on failure too. It must go by the 1 or 0 in b, since the 127 reported
  // on failure can also be a real record.
  McmPost(m.d, McmNodeInstallDone, McmAddress(lineIndex, found >= 0 ? found : 127),
          found >= 0 ? 1 : 0, 0, 0);
  CanIdTableRebuild(&line);
}

void McmCommand(FbInstance *, McmLineTable *table, const FbMessage *message) {
  const FbMessage &m = *message;
  const std::uint16_t lineIndex = m.a & 3;
  const int record = (m.a >> 8) & 0x7F;
  CanLine &line = table->lines[lineIndex];
  CanNodeRecord &node = line.nodes[record];
  switch (m.code) {
  case McmHwDefine:
    HwDefine(table, line, lineIndex, m);
    break;
  case McmNodeInstall:
    McmNodeInstallRecord(table, message);
    break;
  case McmIdtDefine:
    IdtDefine(line, lineIndex, record, m);
    break;
  case McmBusInstall:
    BusInstall(table, line, lineIndex, m);
    break;
  case McmBusRun:
    BusRun(table, line, lineIndex);
    break;
  case McmBusUninstall:
    BusUninstall(table, line, lineIndex);
    break;
  case McmNodeUninstall:
    NodeUninstall(table, line, record);
    break;
  case McmErrProtInit:
    ErrProtInit(line, lineIndex, record, m);
    break;
  case McmNmtCommand:
    NmtCommand(line, lineIndex, record, m);
    break;
  case McmSdoWrite1:
  case McmSdoWrite2:
  case McmSdoWrite4:
  case McmSdoReadAlt:
  case McmSdoReadAlt2:
  case McmSdoRead:
    // The six SDO codes share the checks; McmSdoRequest gets the whole message and so can tell
    // them apart by its code.
    if (NodeCommandChecks(line, lineIndex, record)) {
      McmSdoRequest(&line, message);
    }
    break;
  case McmNodePdoSetup1:
    if (NeedInstalled(line, lineIndex, record, kMcmLogConfig)) {
      node.pdo1ReceiveObject = static_cast<std::uint16_t>(m.c);
      node.pdo1TransmitObject = static_cast<std::uint16_t>(m.d);
    }
    break;
  case McmNodePdoSetup2:
    if (NeedInstalled(line, lineIndex, record, kMcmLogConfig)) {
      // c carries both objects: 0x20011000 sets 0x1000 for reception and 0x2001 for transmission.
      // The mailbox in d gets each PDO 2 received while the node is operational.
      node.pdo2ReceiveObject = static_cast<std::uint16_t>(m.c);
      node.pdo2TransmitObject = static_cast<std::uint16_t>(m.c >> 16);
      node.pdo2Target = m.d;
    }
    break;
  case McmNodePdoSetup3:
    if (NeedInstalled(line, lineIndex, record, kMcmLogConfig)) {
      // PDO 3 and 4 have no objects; what they receive is only posted to this target.
      node.pdo3Target = m.d;
    }
    break;
  case McmNodePdoSetup4:
    if (NeedInstalled(line, lineIndex, record, kMcmLogConfig)) {
      node.pdo4Target = m.d;
    }
    break;
  case McmTxPdo1:
    if (node.deviceKind == kPdoDeviceKind) {
      TxPdo(line, lineIndex, record, kIdPdo1Transmit, m);
    }
    break;
  case McmTxPdo2:
    TxPdo(line, lineIndex, record, kIdPdo2Transmit, m);
    break;
  case McmTxPdo3:
    TxPdo(line, lineIndex, record, kIdPdo3Transmit, m);
    break;
  case McmTxPdo4:
    TxPdo(line, lineIndex, record, kIdPdo4Transmit, m);
    break;
  case McmSdoClear:
    if (NeedInstalled(line, lineIndex, record, kMcmLogCommand)) {
      node.sdoPending = 0;
    }
    break;
  case McmSync:
    Sync(table, line, lineIndex, m);
    break;
  case McmTxTelegram:
    TxTelegram(line, lineIndex, m);
    break;
  case McmGroupPdo2:
    GroupPdo2(table, m);
    break;
  case McmSetExchangeListener:
    line.exchangeListener = m.d;
    break;
  case McmExchangeSend:
    ExchangeSend(line, m);
    break;
  case McmSetSyncListener:
    // One listener serves the whole table; the line in a is not used.
    table->syncListener = m.d;
    break;
  case McmPlcParams:
    table->sdoServerLink.uploadIndex = m.a;
    table->sdoServerLink.downloadIndex = m.b;
    // c = 0x0201 sets subindex 1 for upload and 2 for download.
    table->sdoServerLink.uploadSubindex = static_cast<std::uint8_t>(m.c);
    table->sdoServerLink.downloadSubindex = static_cast<std::uint8_t>(m.c >> 8);
    break;
  case McmPlcObjects:
    PlcObjects(table, m);
    break;
  case McmPlcRelease:
    table->sdoServerLink = SdoServerLink{};
    break;
  case McmSdoServerReset:
    // Resets the own node's server state on every line, whichever line the message names.
    for (CanLine &l : table->lines) {
      std::memset(l.nodes[0].sdoServerState, 0, sizeof l.nodes[0].sdoServerState);
    }
    break;
  case McmSetReplyMailbox:
    line.replyMailbox = m.d;
    break;
  default:
    break; // the master's own messages and unknown codes
  }
}
