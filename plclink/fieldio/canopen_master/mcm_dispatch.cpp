// Received frames of a line: which handler each goes to, PDO reception and
// the NMT state changes of the node records.
#include "plclink/fieldio/canopen_master/can_identifiers.h"
#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "plclink/fieldio/canopen_master/mcm_support.h"

namespace {

constexpr std::uint8_t kNmtStart = 0x01;
constexpr std::uint8_t kNmtEnterPreOperational = 0x80;
constexpr std::uint8_t kNmtResetNode = 0x81;
constexpr std::uint8_t kNmtResetCommunication = 0x82;

constexpr int kPdoReceive[4] = {kIdPdo1Receive, kIdPdo2Receive, kIdPdo3Receive, kIdPdo4Receive};

// A frame shorter than its protocol's layout is dropped whole, as a CiA 301
// node drops it: read past its length, it would act on bytes nobody sent
// (an SDO request of one byte would be served as an upload of index 0).
constexpr unsigned kNmtBytes = 2;
constexpr unsigned kSdoBytes = 8;

bool SdoFrame(unsigned length) {
  return length == kSdoBytes;
}
// A guarding request is a remote frame; answers and heartbeats carry the
// state in their one byte.
bool GuardFrame(bool remote, unsigned length) {
  return remote || length >= 1;
}

// The PDO (1..4) that a record receives on this identifier, else 0.
int PdoOf(const CanNodeRecord &node, std::uint16_t identifier) {
  for (int p = 0; p < 4; ++p) {
    if (node.identifiers[kPdoReceive[p]] == identifier) {
      return p + 1;
    }
  }
  return 0;
}

void SyncReceived(McmLineTable *table, CanLine *line, std::uint16_t lineIndex) {
  CanNodeRecord &own = line->nodes[0];
  if (own.nmtState != kNmtOperational) {
    return;
  }
  McmPost(table->syncListener, McmSyncReceived, lineIndex, 0, 0, 0);
  std::uint8_t data[8] = {};
  if (own.pdo1TransmitObject != 0 && !McmPdoRead(own.pdo1TransmitObject, data)) {
    for (std::uint8_t &b : data) {
      b = 0;
    }
  }
  if (own.identifiers[kIdPdo1Transmit] != 0) {
    McmSend(line, own.identifiers[kIdPdo1Transmit], 8, data);
  }
  McmSyncPdoSend(table, lineIndex);
}

// The own node: true when the frame was one of its identifiers.
bool OwnNodeFrame(McmLineTable *table, CanLine *line, FbInstance *instance, std::uint16_t lineIndex,
                  std::uint16_t identifier, bool remote, const std::uint8_t *data,
                  unsigned length) {
  const CanNodeRecord &own = line->nodes[0];
  if (identifier == kCanIdSync) {
    SyncReceived(table, line, lineIndex);
    return true;
  }
  if (const int pdo = PdoOf(own, identifier)) {
    McmPdoReceive(line, lineIndex, 0, pdo, data, length);
    return true;
  }
  const bool first = identifier == own.identifiers[kIdSdoReceive];
  if (first || identifier == line->secondSdoReceive) {
    if (SdoFrame(length)) {
      McmSdoServer(table, line, lineIndex, first ? 0 : 1, data);
    }
    return true;
  }
  if (identifier == own.identifiers[kIdGuarding]) {
    if (GuardFrame(remote, length)) {
      McmGuardFrame(instance, line, lineIndex, 0, remote, data);
    }
    return true;
  }
  return false;
}

} // namespace

void McmFrameDispatch(CanLine *line, FbInstance *instance, McmLineTable *table,
                      std::uint16_t identifier, std::uint16_t flags, const std::uint8_t *data,
                      std::uint16_t lineIndex) {
  // Identifier 0 marks unused fields: no frame on it reaches a record.
  const bool remote = (flags & kCanFrameRemote) != 0;
  const unsigned length = CanFrameDataBytes(flags);
  if (identifier == kCanIdNmt) {
    if (length >= kNmtBytes) {
      McmNmtReceive(line, lineIndex, data);
    }
    return;
  }
  if (identifier == kCanIdExchange) {
    McmPost(line->exchangeListener, McmExchangeReceived, lineIndex,
            static_cast<std::uint16_t>(length), McmLe32(data), McmLe32(data + 4));
    return;
  }
  if (McmInstalled(line->nodes[0]) &&
      OwnNodeFrame(table, line, instance, lineIndex, identifier, remote, data, length)) {
    return;
  }
  for (int r = 1; r <= McmHighest(line); ++r) {
    const CanNodeRecord &node = line->nodes[r];
    if (!McmInstalled(node)) {
      continue;
    }
    if (const int pdo = PdoOf(node, identifier)) {
      McmPdoReceive(line, lineIndex, r, pdo, data, length);
      return;
    }
    if (identifier == node.identifiers[kIdSdoReceive]) {
      if (SdoFrame(length)) {
        McmSdoClientAnswer(line, lineIndex, r, data);
      }
      return;
    }
    if (identifier == node.identifiers[kIdGuarding]) {
      if (GuardFrame(remote, length)) {
        McmGuardFrame(instance, line, lineIndex, r, remote, data);
      }
      return;
    }
  }
  // Anything else, emergencies too, is dropped.
}

void McmPdoReceive(CanLine *line, std::uint16_t lineIndex, int record, int pdo,
                   const std::uint8_t *data, unsigned length) {
  const CanNodeRecord &node = line->nodes[record];
  if (node.nmtState != kNmtOperational) {
    return;
  }
  const std::uint16_t a = McmAddress(lineIndex, record);
  const auto b = static_cast<std::uint16_t>(length);
  const std::uint32_t c = McmLe32(data), d = McmLe32(data + 4);
  switch (pdo) {
  case 1:
    if (node.pdo1ReceiveObject != 0) {
      McmPdoWrite(node.pdo1ReceiveObject, data);
    }
    break;
  case 2:
    if (node.pdo2ReceiveObject != 0) {
      McmPdoWrite(node.pdo2ReceiveObject, data);
    }
    McmPost(node.pdo2Target, McmRxPdo2, a, b, c, d);
    break;
  case 3:
    McmPost(node.pdo3Target, McmRxPdo3, a, b, c, d);
    break;
  case 4:
    McmPost(node.pdo4Target, McmRxPdo4, a, b, c, d);
    break;
  default:
    break;
  }
}

void McmNmtSend(CanLine *line, std::uint16_t lineIndex, int record, std::uint8_t command,
                bool allNodes) {
  const std::uint8_t data[2] = {command, allNodes ? std::uint8_t{0} : line->nodes[record].nodeId};
  McmSend(line, kCanIdNmt, 2, data);
  for (int r = 0; r <= McmHighest(line); ++r) {
    if (McmInstalled(line->nodes[r]) && (allNodes || r == record)) {
      McmNmtApply(line, lineIndex, r, command);
    }
  }
}

void McmNmtReceive(CanLine *line, std::uint16_t lineIndex, const std::uint8_t *data) {
  const std::uint8_t command = data[0], nodeId = data[1];
  for (int r = 0; r <= McmHighest(line); ++r) {
    const std::uint8_t id = line->nodes[r].nodeId;
    if (id != 0 && (nodeId == 0 || nodeId == id)) {
      McmNmtApply(line, lineIndex, r, command);
    }
  }
}

void McmNmtApply(CanLine *line, std::uint16_t lineIndex, int record, std::uint8_t command) {
  CanNodeRecord &node = line->nodes[record];
  int next = -1;
  if (command == kNmtStart && node.nmtState == kNmtPreOperational) {
    next = kNmtOperational;
  } else if (command == kNmtEnterPreOperational && node.nmtState == kNmtOperational) {
    next = kNmtPreOperational;
  } else if (command == kNmtResetNode || command == kNmtResetCommunication) {
    next = kNmtInitialising;
  }
  if (next < 0 || next == node.nmtState) {
    return;
  }
  const auto state = static_cast<std::uint16_t>(next);
  if (record == 0 || !node.supervisionActive) {
    McmReportState(line, lineIndex, record, kMcmEventStateChanged, state);
    // A reset node announces itself with its boot-up; until then it counts
    // as pre-operational.
    node.nmtState = state == kNmtInitialising ? kNmtPreOperational : state;
  } else if (state == kNmtInitialising) {
    McmReportState(line, lineIndex, record, kMcmEventStateChanged, state);
    node.supervisionActive = 0;
  } else {
    // The supervision confirms the state from the node's next answers.
    node.expectedState = static_cast<std::uint8_t>(state);
  }
}
