/*
 * Derives a node's CAN identifiers from its node id and device kind, and builds the table of
 * identifiers a line accepts. CanNodeDefaultIds writes only the node record and, when swapping,
 * the line's second SDO pair. CanIdTableRebuild then reads those fields, so it has to run after
 * they change. Throughout, identifier 0 means unused.
 */
#include "plclink/fieldio/canopen_master/can_identifiers.h"

#include <cstring>

namespace {

// Entries: data frames accepted, with the low bits the protocol engine
// leaves set; the own node's guarding identifier takes remote frames only.
constexpr std::uint8_t kEntryData = 0x8F;
constexpr std::uint8_t kEntryGuardRequest = 0x4F;

struct PdoIds {
  std::uint16_t transmit; // offset from the node id base, 0: unused
  std::uint16_t receive;
};

struct KindIds {
  std::uint16_t kind;
  PdoIds pdo[4];
  bool fixedSdo; // 0x600/0x580 whatever the SDO id variant
};

constexpr std::uint16_t kPredefined[] = {kCanIdNmt, kCanIdSync, kCanIdExchange};

constexpr PdoIds kNone{0, 0};
// Used for kinds missing from kKinds. Node 5 gets 0x205 and 0x185 for PDO1, and 0x285 and 0x286
// for PDO2.
constexpr PdoIds kDefaultPdos[4] = {{0x200, 0x180}, {0x280, 0x281}, {0x300, 0x301}, kNone};

constexpr KindIds kKinds[] = {
    {2, {{0x200, 0x180}, kNone, kNone, kNone}, false},
    {4, {kNone, {0x200, 0x180}, kNone, kNone}, true},
    {5, {{0x200, 0x180}, kNone, kNone, kNone}, true},
    {8, {{0, 0x280}, {0x200, 0x380}, {0, 0x480}, kNone}, false},
    {9, {kNone, kNone, kNone, kNone}, false},
    {10, {{0x200, 0x180}, {0x300, 0x280}, {0x400, 0x380}, {0x500, 0x480}}, false},
};

// An unused offset must stay 0; adding the node id would turn it into a low, real identifier.
std::uint16_t Id(std::uint16_t offset, std::uint8_t node) {
  return offset == 0 ? 0 : static_cast<std::uint16_t>(offset + node);
}

void Swap(std::uint16_t *ids, int transmit, int receive) {
  const std::uint16_t t = ids[transmit];
  ids[transmit] = ids[receive];
  ids[receive] = t;
}

} // namespace

void CanNodeDefaultIds(CanLine *line, CanNodeRecord *record, bool swap) {
  const std::uint8_t n = record->nodeId;
  const PdoIds *pdos = kDefaultPdos;
  bool fixedSdo = false;
  for (const KindIds &k : kKinds) {
    if (k.kind == record->deviceKind) {
      pdos = k.pdo;
      fixedSdo = k.fixedSdo;
    }
  }
  std::uint16_t ids[kCanIdPositions] = {};
  // Transmit and receive positions of successive PDOs lie two apart, which the swap below relies
  // on too.
  for (int p = 0; p < 4; ++p) {
    ids[kIdPdo1Transmit + 2 * p] = Id(pdos[p].transmit, n);
    ids[kIdPdo1Receive + 2 * p] = Id(pdos[p].receive, n);
  }
  // For node 3 the variant gives 0x643 and 0x5C3 instead of 0x603 and 0x583. Kinds with fixedSdo
  // ignore it.
  const bool variant = record->sdoIdVariant == 1 && !fixedSdo;
  ids[kIdSdoTransmit] = Id(variant ? 0x640 : 0x600, n);
  ids[kIdSdoReceive] = Id(variant ? 0x5C0 : 0x580, n);
  ids[kIdGuarding] = Id(0x700, n);
  ids[kIdEmergency] = 0;
  // Exchanges the two directions: node 5 without the variant then transmits SDOs on 0x585 and
  // receives on 0x605. Without swap the line's second pair is left alone.
  if (swap) {
    Swap(ids, kIdSdoTransmit, kIdSdoReceive);
    for (int p = 0; p < 4; ++p) {
      Swap(ids, kIdPdo1Transmit + 2 * p, kIdPdo1Receive + 2 * p);
    }
    line->secondSdoReceive = Id(0x640, n);
    line->secondSdoTransmit = Id(0x5C0, n);
  }
  std::memcpy(record->identifiers, ids, sizeof ids);
}

void CanIdTableAdd(CanLine *line, std::uint16_t identifier, std::uint8_t entry) {
  // Identifiers beyond the table are dropped, not wrapped.
  if (identifier < kCanIdentifiers) {
    line->idTable[identifier] = entry;
  }
}

void CanIdTableRebuild(CanLine *line) {
  // Starting from zero removes the identifiers of nodes that have gone.
  std::memset(line->idTable, 0, sizeof line->idTable);
  for (std::uint16_t id : kPredefined) {
    CanIdTableAdd(line, id, kCanAcceptData);
  }
  // An identifier of 0 is unused and never entered.
  auto add = [line](std::uint16_t id, std::uint8_t entry) {
    if (id != 0) {
      CanIdTableAdd(line, id, entry);
    }
  };
  static constexpr int kReceived[] = {kIdPdo1Receive, kIdPdo2Receive, kIdPdo3Receive,
                                      kIdPdo4Receive};
  // Record 0 is the own node, hence the different guarding entry and the loop below starting at 1.
  const CanNodeRecord &own = line->nodes[0];
  for (int position : kReceived) {
    add(own.identifiers[position], kEntryData);
  }
  add(own.identifiers[kIdEmergency], kEntryData);
  add(own.identifiers[kIdSdoReceive], kEntryData);
  add(own.identifiers[kIdGuarding], kEntryGuardRequest);
  add(line->secondSdoReceive, kEntryData);
  // Keeps the loop inside nodes even if highestRecord is too large.
  const int highest =
      line->highestRecord < kCanNodeRecords ? line->highestRecord : kCanNodeRecords - 1;
  for (int r = 1; r <= highest; ++r) {
    const CanNodeRecord &node = line->nodes[r];
    // A node id of 0 marks a free record, whose old identifiers must not be accepted.
    if (node.nodeId == 0) {
      continue;
    }
    for (int position : kReceived) {
      add(node.identifiers[position], kEntryData);
    }
    // Other nodes' guarding frames arrive as data. Later entries overwrite earlier ones, so on a
    // shared identifier this one replaces the own node's.
    add(node.identifiers[kIdGuarding], kEntryData);
    add(node.identifiers[kIdEmergency], kEntryData);
    add(node.identifiers[kIdSdoReceive], kEntryData);
  }
}
