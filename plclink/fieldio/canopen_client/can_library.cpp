// The CANopen library over the CANopen client.
#include "plclink/fieldio/canopen_client/can_library.h"

#include <cstring>

#include "plclink/fieldio/canopen_client/can_client.h"
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_block_record.h"
#include "plclink/libs/plc_ranges.h"

namespace {

constexpr std::uint16_t kPlcInstanceType = 53;
// The position in this table is the code CBUSINST posts, so the order is part of the message
// format: 1000 is code 0, 250 is code 2. Moving an entry changes the rate the master is told.
constexpr std::uint16_t kBaudRates[] = {1000, 500, 250, 125, 100, 50, 20, 10};
constexpr std::uint8_t kMaxNodeId = 127;

// A node handle already checked and split up. TargetOf fills it, with line in 0..3 and record
// counted from 0, so EntryOf can index CanNodeTable without a further check.
struct Target {
  std::uint16_t line;
  int record;
  std::uint16_t a; // the message's line and record
};

// The line and record of a node handle 1..128 after the link is open.
bool TargetOf(std::uint16_t line, std::uint16_t node, Target *t) {
  // The range is tested first, so a bad handle fails without trying to open the link. On failure t
  // stays unset and must not be used.
  if (node < 1 || node > kCanClientRecords || !CanClientLinkOpen())
    return false;
  t->line = line & 3;
  t->record = node - 1;
  t->a = std::uint16_t(t->line | t->record << 8);
  return true;
}

CanNodeEntry &EntryOf(const Target &t) {
  return CanNodeTable[t.line][t.record];
}

// Message fields c and d are 32 bits wide, so a pointer travels as its low 32 bits.
std::uint32_t AddressOf(const void *p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

PlcBool LinePost(std::uint16_t code, std::uint16_t line, std::uint16_t b = 0, std::uint32_t c = 0,
                 std::uint32_t d = 0) {
  return ToPlcBool(CanClientLinkOpen() && CanClientPost(code, line & 3, b, c, d));
}

FbInstance *PlcBlock() {
  FbInstance *plc = nullptr;
  // The pointer starts as null and the result of the search is not looked at, so callers that go
  // through the block must test for null, as CBErrProtEventInfo does.
  FbInstanceFind(kPlcInstanceType, nullptr, nullptr, &plc);
  return plc;
}

// Copies 8 bytes into or out of a slot the master may read or write from
// its tick; gives whether the slot held other bytes before.
bool SlotSwap(std::uint8_t *slot, const std::uint8_t *in) {
  // Comparing and copying under one lock keeps the master's tick from seeing half of the old and
  // half of the new bytes.
  FbCriticalScope critical(kFbCriticalInterrupts);
  const bool changed = std::memcmp(slot, in, 8) != 0;
  std::memcpy(slot, in, 8);
  return changed;
}

void SlotRead(const std::uint8_t *slot, std::uint8_t *out) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  std::memcpy(out, slot, 8);
}

// Puts the most significant byte first whatever the host's byte order: 0x11223344 becomes 11 22 33
// 44.
void BigEndianPut(std::uint8_t *out, std::uint32_t value) {
  out[0] = std::uint8_t(value >> 24);
  out[1] = std::uint8_t(value >> 16);
  out[2] = std::uint8_t(value >> 8);
  out[3] = std::uint8_t(value);
}

// Sends a PDO as CBTXPDO and CBTXPDOL do; gives ERROR.
bool TxPdo(std::uint16_t line, std::uint16_t node, std::uint16_t pdoNumber, PlcBool onChange,
           const std::uint8_t *data, bool pdo1OnRequest) {
  Target t;
  if (pdoNumber < 1 || pdoNumber > 4 || !TargetOf(line, node, &t))
    return true;
  CanNodeEntry &entry = EntryOf(t);
  // Each PDO owns two neighbouring slots, transmit then receive: PDO 2 sends from slot 2 and RxPdo
  // reads slot 3. The slot is refreshed even when no message follows, since some PDOs are sent
  // from it.
  const bool changed = SlotSwap(entry.pdo[2 * (pdoNumber - 1)], data);
  std::uint16_t code = 0;
  switch (pdoNumber) {
  case 1:
    // Only CBTXPDO passes pdo1OnRequest, so PDO1 written through CBTXPDOL just updates the slot,
    // whatever the kind of the node.
    code = pdo1OnRequest && entry.kind == kCanKindTxPdo1 ? McmTxPdo1 : 0;
    break;
  case 2:
    code = entry.kind == kCanKindSecondSet ? 0 : McmTxPdo2;
    break;
  case 3:
    code = McmTxPdo3;
    break;
  default:
    code = McmTxPdo4;
    break;
  }
  // PDO1 and a kind-6 PDO2 go out from their slot on SYNC.
  if (code == 0 || (onChange && !changed))
    return false;
  std::uint32_t c, d;
  std::memcpy(&c, data, 4);
  std::memcpy(&d, data + 4, 4);
  // The result is turned round: a post that succeeds means no error.
  return !CanClientPost(code, t.a, 8, c, d);
}

// Reads the received data of a PDO; false (ERROR) when it cannot.
bool RxPdo(std::uint16_t line, std::uint16_t node, std::uint16_t pdoNumber, std::uint8_t *out) {
  Target t;
  if (pdoNumber < 1 || pdoNumber > 4 || !TargetOf(line, node, &t))
    return false;
  SlotRead(EntryOf(t).pdo[2 * pdoNumber - 1], out);
  return true;
}

// An SDO request: refused while one is awaited.
PlcBool SdoRequest(std::uint16_t line, std::uint16_t node, std::uint16_t code,
                   std::uint16_t awaited, std::uint16_t pending, std::uint32_t c, std::uint32_t d) {
  Target t;
  if (!TargetOf(line, node, &t))
    return PlcFalse;
  CanNodeEntry &entry = EntryOf(t);
  // Each node has room for one outstanding request, since the entry holds a single answer, status
  // and result. CBCLRSDO lifts the block by clearing awaiting.
  if (entry.awaiting)
    return PlcFalse;
  const std::uint16_t id = CanClientRequestId();
  // The answer is preset with the code and request id that belong to this request, so an answer
  // can be told from one to an earlier request.
  entry.lastAnswer = FbMessage{};
  entry.lastAnswer.code = awaited;
  entry.lastAnswer.b = id;
  entry.awaiting = 1;
  entry.sdoResult = 0;
  if (!CanClientPost(code, t.a, id, c, d))
    return PlcFalse;
  entry.sdoStatus = pending;
  return PlcTrue;
}

// Reads an object through a cached handle naming its index; a stale handle
// is looked up again.
bool ObjectRead(std::uint16_t *handle, std::uint16_t index, void *out) {
  if (FbObjectRead(*handle, index, out) == kFbDone)
    return true;
  // One fresh lookup and one more read, no further retries. The new handle is written through the
  // pointer, so the caller can keep it and skip the lookup next time.
  return FbObjectFindHandle(index, handle) == kFbDone &&
         FbObjectRead(*handle, index, out) == kFbDone;
}

} // namespace

PLC_ENTRY PlcBool CBHWDEF(std::uint16_t line, std::uint16_t kind, std::uint8_t irq,
                          std::uint8_t vector, std::uint32_t address) {
  // The interrupt line goes in the low byte and the vector in the high byte: irq 5 and vector 0x0D
  // give 0x0D05.
  return LinePost(McmHwDefine, line, std::uint16_t(irq | vector << 8), address, kind);
}

PLC_ENTRY PlcBool CBUSINST(std::uint16_t line, std::uint16_t baud, std::uint16_t period) {
  for (std::uint16_t code = 0; code < sizeof kBaudRates / sizeof kBaudRates[0]; ++code) {
    // Only an exact match is accepted; a rate outside the table posts nothing and gives PlcFalse.
    if (kBaudRates[code] == baud)
      return LinePost(McmBusInstall, line, code, period);
  }
  return PlcFalse;
}

PLC_ENTRY PlcBool CBUSRUN(std::uint16_t line) {
  if (!LinePost(McmBusRun, line))
    return PlcFalse;
  CanClientUninstallNeeded(line);
  return PlcTrue;
}

PLC_ENTRY PlcBool CBUSUNI(std::uint16_t line) {
  // Tested ahead of the clearing, so a call without a link leaves the client's data for the line
  // as it was.
  if (!CanClientLinkOpen())
    return PlcFalse;
  CanClientLineClear(line);
  return LinePost(McmBusUninstall, line);
}

PLC_ENTRY PlcBool CBUSCMD(std::uint16_t line, std::uint16_t node, std::uint16_t command) {
  // Handle 0 addresses all nodes. Handle 1 is record 0 and yields the same address field, so c
  // tells the two apart: 0 for all nodes, 1 for a single one.
  if (node == 0)
    return LinePost(McmNmtCommand, line, command, 0);
  Target t;
  return ToPlcBool(TargetOf(line, node, &t) && CanClientPost(McmNmtCommand, t.a, command, 1, 0));
}

PLC_ENTRY PlcBool CBUSSYNC(std::uint16_t line, std::uint16_t command) {
  return LinePost(McmSync, line, command);
}

PLC_ENTRY std::uint16_t CBDEVINS(std::uint16_t line, std::uint16_t kind, std::uint8_t nodeId,
                                 std::uint16_t sdoTimeout) {
  // Masked at once because line later indexes CanNodeTable directly, without going through
  // TargetOf.
  line &= 3;
  if (nodeId == 0 || nodeId > kMaxNodeId || !CanClientLinkOpen())
    return 0;
  // A late answer to an earlier install must not pass for this one's.
  CanClientReplies();
  CanClientInstallAwait(line);
  FbInstance *mailbox = CanClientMailbox();
  // Kind and timeout share one field, kind in the low half: kind 2 with timeout 500 gives
  // 0x01F40002.
  if (!CanClientPost(McmNodeInstall, line, nodeId, kind | std::uint32_t{sdoTimeout} << 16,
                     AddressOf(mailbox)))
    return 0;
  FbMessage answer{};
  // No answer in time and an answer with b of 0 both count as failure, and no table entry is
  // touched.
  if (!CanClientWaitInstall(line, &answer) || answer.b == 0)
    return 0;
  // The master chooses the record and returns it in bits 8 to 14: an answer of 0x0301 means record
  // 3, which the program gets as handle 4.
  const int record = (answer.a >> 8) & 0x7F;
  const auto a = std::uint16_t(line | record << 8);
  std::uint16_t handles[4];
  // Must come before the setup messages, which carry the handles it fills in.
  CanClientPublish(line, record, kind, handles);
  CanClientPost(McmNodePdoSetup1, a, 0, handles[1], handles[0]);
  // A second-set node gets object handles for PDO2 as well, handles[2] in the high half and
  // handles[3] in the low half; other kinds get the mailbox address instead.
  if (kind == kCanKindSecondSet)
    CanClientPost(McmNodePdoSetup2, a, 0, handles[3] | std::uint32_t{handles[2]} << 16, 0);
  else
    CanClientPost(McmNodePdoSetup2, a, 0, 0, AddressOf(mailbox));
  CanClientPost(McmNodePdoSetup3, a, 0, 0, AddressOf(mailbox));
  CanClientPost(McmNodePdoSetup4, a, 0, 0, AddressOf(mailbox));
  CanNodeEntry &entry = CanNodeTable[line][record];
  entry.nodeId = nodeId;
  entry.kind = kind;
  // Counting from 1 keeps 0 free as the failure value.
  return std::uint16_t(record + 1);
}

PLC_ENTRY PlcBool CBDEVUNI(std::uint16_t line, std::uint16_t node) {
  Target t;
  if (!TargetOf(line, node, &t))
    return PlcFalse;
  // Zeroing the kind matters to TxPdo, which picks the message code for PDO1 and PDO2 by it.
  EntryOf(t).nodeId = 0;
  EntryOf(t).kind = 0;
  return ToPlcBool(CanClientPost(McmNodeUninstall, t.a, 0, 0, 0));
}

PLC_ENTRY PlcBool CBIDTDEF(std::uint16_t line, std::uint16_t node, std::uint16_t position,
                           std::uint16_t ident) {
  Target t;
  return ToPlcBool(TargetOf(line, node, &t) &&
                   CanClientPost(McmIdtDefine, t.a, position, ident, 0));
}

PLC_ENTRY PlcBool CBSRDPAR(std::uint16_t line, std::uint16_t node, std::uint16_t index,
                           std::uint8_t subIndex) {
  // The index fills the low 16 bits and the subindex the bits above: 0x1018 subindex 1 gives
  // 0x00011018. CBSWRPAR packs them the same way.
  return SdoRequest(line, node, McmSdoRead, McmSdoReadDone, kCanSdoReadPending, 0,
                    index | std::uint32_t{subIndex} << 16);
}

PLC_ENTRY PlcBool CBSWRPAR(std::uint16_t line, std::uint16_t node, std::uint16_t index,
                           std::uint8_t subIndex, std::uint32_t value, std::uint16_t size) {
  // Any size other than 1 or 2 is sent as a four-byte write, including 0 and 3.
  const std::uint16_t code = size == 1 ? McmSdoWrite1 : size == 2 ? McmSdoWrite2 : McmSdoWrite4;
  return SdoRequest(line, node, code, McmSdoWriteDone, kCanSdoWritePending, value,
                    index | std::uint32_t{subIndex} << 16);
}

PLC_ENTRY std::uint16_t CBSDOSTA(std::uint16_t line, std::uint16_t node) {
  Target t;
  return TargetOf(line, node, &t) ? std::uint16_t(EntryOf(t).sdoStatus) : std::uint16_t(kCanNoLink);
}

PLC_ENTRY std::uint32_t CBGETPAR(std::uint16_t line, std::uint16_t node) {
  Target t;
  // SdoRequest zeroes the result, so 0 can also mean that the answer is still outstanding;
  // CBSDOSTA tells the state.
  return TargetOf(line, node, &t) ? std::uint32_t(EntryOf(t).sdoResult) : kCanNoLink;
}

PLC_ENTRY PlcBool CBCLRSDO(std::uint16_t line, std::uint16_t node) {
  Target t;
  // The entry is reset only once the clear command is posted; after a failed post the request
  // still counts as awaited.
  if (!TargetOf(line, node, &t) || !CanClientPost(McmSdoClear, t.a, 0, 0, 0))
    return PlcFalse;
  CanNodeEntry &entry = EntryOf(t);
  entry.sdoStatus = kCanSdoDone;
  entry.sdoResult = 0;
  entry.awaiting = 0;
  return PlcTrue;
}

PLC_ENTRY PlcBool CBErrProtInit(std::uint16_t line, std::uint16_t node, std::uint16_t guarding,
                                std::uint32_t guardTime, std::uint16_t lifeFactor) {
  Target t;
  if (!TargetOf(line, node, &t))
    return PlcFalse;
  // Bit 15 switches guarding on and the life factor lies below it: factor 3 with guarding gives
  // 0x8003. A factor of 0x8000 or more would set the bit by itself.
  const auto b = std::uint16_t(lifeFactor | (guarding != 0 ? 0x8000 : 0));
  return ToPlcBool(CanClientPost(McmErrProtInit, t.a, b, guardTime, AddressOf(PlcBlock())));
}

PLC_ENTRY void CBTXPDO(CbTxPdoRecord *record) {
  if (!PlcRecordWritable(record))
    return;
  record->error = ToPlcBool(
      TxPdo(record->line, record->node, record->pdoNumber, record->onChange, record->data, true));
}

PLC_ENTRY std::uint8_t CBTXPDOinit(CbTxPdoRecord *record, std::uint8_t flag) {
  // ERROR starts as true and stays so until a call of the block succeeds.
  if (PlcRecordWritable(record))
    record->error = PlcTrue;
  return flag;
}

PLC_ENTRY void CBTXPDOL(CbTxPdoLRecord *record) {
  if (!PlcRecordWritable(record))
    return;
  std::uint8_t data[8];
  BigEndianPut(data, record->data1);
  BigEndianPut(data + 4, record->data2);
  record->error = ToPlcBool(
      TxPdo(record->line, record->node, record->pdoNumber, record->onChange, data, false));
}

PLC_ENTRY std::uint8_t CBTXPDOLinit(CbTxPdoLRecord *record, std::uint8_t flag) {
  if (PlcRecordWritable(record))
    record->error = PlcTrue;
  return flag;
}

PLC_ENTRY void CBRXPDO(CbRxPdoRecord *record) {
  if (!PlcRecordWritable(record))
    return;
  // RxPdo writes nothing when it fails, so the record keeps the data of the last good read.
  record->error = ToPlcBool(!RxPdo(record->line, record->node, record->pdoNumber, record->data));
}

PLC_ENTRY std::uint8_t CBRXPDOinit(CbRxPdoRecord *record, std::uint8_t flag) {
  if (!PlcRecordWritable(record))
    return flag;
  std::memset(record->data, 0, sizeof record->data);
  record->error = PlcTrue;
  return flag;
}

PLC_ENTRY void CBRXPDOL(CbRxPdoLRecord *record) {
  if (!PlcRecordWritable(record))
    return;
  std::uint8_t data[8];
  if (!RxPdo(record->line, record->node, record->pdoNumber, data)) {
    record->error = PlcTrue;
    return;
  }
  // The bytes are copied in memory order, unlike CBTXPDOL: received 11 22 33 44 reads as
  // 0x44332211 on a little-endian machine.
  std::memcpy(&record->data1, data, 4);
  std::memcpy(&record->data2, data + 4, 4);
  record->error = PlcFalse;
}

PLC_ENTRY std::uint8_t CBRXPDOLinit(CbRxPdoLRecord *record, std::uint8_t flag) {
  if (!PlcRecordWritable(record))
    return flag;
  record->data1 = 0;
  record->data2 = 0;
  record->error = PlcTrue;
  return flag;
}

PLC_ENTRY void CBTXTELE(CbTxTeleRecord *record) {
  if (!PlcRecordWritable(record))
    return;
  // Has to precede the swap below: otherwise data that never went out would be stored as sent, and
  // the next on-change call would see no change.
  if (!CanClientLinkOpen()) {
    record->error = PlcTrue;
    return;
  }
  std::uint8_t data[8];
  std::memcpy(data, &record->data1, 4);
  std::memcpy(data + 4, &record->data2, 4);
  const bool changed = SlotSwap(record->lastData, data);
  // The clamped length is written back to the program's record with the remote bit kept: 0x1C
  // becomes 0x18.
  if ((record->length & 0x0F) > 8)
    record->length = std::uint16_t((record->length & ~0x0F) | 8);
  // Only the eight data bytes are compared, so a new identifier or length alone sends nothing in
  // this mode.
  if (record->onChange && !changed) {
    record->error = PlcFalse;
    return;
  }
  // Identifier in bits 0 to 10, remote request in bit 11, length in bits 12 to 15: identifier
  // 0x123 with length 0x18 gives 0x8923.
  const auto b = std::uint16_t((record->ident & 0x7FF) | (record->length & 0x0F) << 12 |
                               (record->length & 0x10) << 7);
  record->error =
      ToPlcBool(!CanClientPost(McmTxTelegram, record->line & 3, b, record->data1, record->data2));
}

PLC_ENTRY std::uint8_t CBTXTELEinit(CbTxTeleRecord *record, std::uint8_t flag) {
  if (!PlcRecordWritable(record))
    return flag;
  // Changes are measured against zeros at first, so an on-change block whose data is all zero
  // stays silent until it differs.
  std::memset(record->lastData, 0, sizeof record->lastData);
  record->error = PlcTrue;
  return flag;
}

PLC_ENTRY void CBSTATE(CbStateRecord *record) {
  if (!PlcRecordWritable(record))
    return;
  const std::uint16_t line = record->line & 3;
  if (!CanClientLinkOpen())
    return;
  // A record lies at any alignment: its handles are worked on in copies.
  std::uint16_t handle = record->ownStateHandle[line];
  std::uint16_t state = 0;
  const bool stateRead = ObjectRead(&handle, std::uint16_t(kMcmObjectOwnState + line), &state);
  // Stored before the result is tested, so a handle found anew is kept even if the read failed.
  // The record has no error field; a failed read leaves the old values standing.
  record->ownStateHandle[line] = handle;
  if (!stateRead)
    return;
  record->nmtState = state;
  handle = record->statusHandle[line];
  std::uint8_t status = 0;
  const bool statusRead = ObjectRead(&handle, std::uint16_t(kMcmObjectStatus + line), &status);
  record->statusHandle[line] = handle;
  if (!statusRead)
    return;
  // The order is the bit order of the status byte: 0x24 has bits 2 and 5 set and reports busOff
  // and txOverrun.
  PlcBool *bits[] = {&record->rxOverrun,  &record->overrun,    &record->busOff,
                     &record->errWarning, &record->errCleared, &record->txOverrun};
  for (int bit = 0; bit < 6; ++bit)
    *bits[bit] = ToPlcBool(status >> bit & 1);
}

PLC_ENTRY std::uint8_t CBSTATEinit(CbStateRecord *record, std::uint8_t flag) {
  PlcRecordClear(record);
  return flag;
}

PLC_ENTRY void CBErrProtEventInfo(CbErrProtEventInfoRecord *record) {
  FbInstance *plc = PlcBlock();
  if (plc == nullptr || !PlcRecordWritable(record))
    return;
  const PlcMessageFields kept = PlcBlockStateOf(plc)->lastNodeState;
  record->event = (kept.a >> 4) & 0x0F;
  record->line = kept.a & 3;
  record->nodeId = kept.b & 0xFF;
  record->node = std::uint16_t(((kept.a >> 8) & 0x7F) + 1);
  record->nmtState = kept.b >> 8;
  record->info1 = kept.c;
  record->info2 = kept.d;
}

PLC_ENTRY std::uint8_t CBErrProtEventInfoinit(CbErrProtEventInfoRecord *record, std::uint8_t flag) {
  // A record outside PLC memory leaves the kept state too: the call fails
  // whole.
  if (!PlcRecordWritable(record))
    return flag;
  record->event = 0;
  record->line = 0;
  record->nodeId = 0;
  record->node = 0;
  record->nmtState = 0;
  // Forgets the kept message, so an old event is not reported after a restart. Until a new one is
  // kept, the block shows event 0 and node id 0, but node 1, because of the added 1.
  if (FbInstance *plc = PlcBlock())
    PlcBlockStateOf(plc)->lastNodeState = PlcMessageFields{};
  return flag;
}
