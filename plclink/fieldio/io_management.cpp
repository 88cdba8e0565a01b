/*
 * Builds and runs the tables that connect the PLC segments to CANopen slots and remote data
 * buffers. A rebuild releases what the previous tables own, wipes IoManagement, then lets a
 * builder per entry family fill the next free input or output row from the configuration tree. The
 * steps walk a table up to its first row of type 0 or its end, and CANopen rows look up their
 * CanNodeTable record on first use. Remote outputs go out when their value changes, and
 * RemoteOutputTimerStep repeats them from the same records. Rows hold raw pointers into blocks
 * that a rebuild frees, so rebuild, steps and timer must not overlap.
 */
#include "plclink/fieldio/io_management.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "plclink/fieldio/canopen_client/can_client.h"
#include "plclink/fieldio/canopen_client/remote_inputs.h"
#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/fieldio/io_config/commconf.h"
#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/plc_services.h"

IoManagmentData IoManagement;

namespace {

constexpr char kBuiltName[] = "IoManagmentData";
constexpr std::uint8_t kRemoteCommand = kRemoteDataMarker;

// The sum is taken in 64 bits: offset 0xFFFFFFFC plus width 8 would wrap to 4 in 32 bits and seem
// to fit.
bool Fits(const IoSegment &s, std::uint32_t offset, std::uint32_t width) {
  return std::uint64_t(offset) + width <= s.size;
}

// Zeroes a range of a published segment; false when it lies outside it.
bool Clear(const IoSegment &s, std::uint32_t offset, std::uint32_t width) {
  // An unpublished segment has no bytes to zero, which counts as success so that the entry is
  // still built.
  if (s.base == nullptr)
    return true;
  if (!Fits(s, offset, width))
    return false;
  std::memset(s.base + offset, 0, width);
  return true;
}

std::uint8_t StationNodeId() {
  const FbSystem *system = FbSystemCurrent();
  return system != nullptr ? system->stationNodeId : 0;
}

// A parameter's value: its first two bytes, little-endian, zero-extended
// when shorter.
std::uint16_t ParamValue(const CommConfParam *p) {
  const std::uint8_t *d = p->Data();
  return std::uint16_t((p->length > 0 ? d[0] : 0) | (p->length > 1 ? d[1] << 8 : 0));
}

// The field a parameter number names, set by each of the node's first
// `count` parameters of that number in turn; 0 when none has it.
std::uint16_t ParamNumbered(const CommConfNode &node, std::uint16_t number, int count) {
  // A later parameter with the same number overwrites an earlier one, and those at index count or
  // above are ignored.
  std::uint16_t value = 0;
  for (int i = 0; i < node.parameterCount && i < count; ++i)
    if (node.parameters[i]->number == number)
      value = ParamValue(node.parameters[i]);
  return value;
}

// Bytes an entry copies to or from its segment.
std::uint32_t CopyWidth(std::uint16_t type, bool input) {
  // These widths guard the copies in the steps and must match them: a module's input is 8 + 8 + 4
  // bytes, eight words take 32, sixteen words 64, sixteen bits 2, and the rest copy one 8-byte
  // PDO.
  switch (type) {
  case kIoCanModule:
    return input ? 20 : 4;
  case kIoRemoteWordsOut:
  case kIoRemoteWordsIn:
    return 32;
  case kIoRemoteBufferOut:
  case kIoRemoteBufferIn:
    return 64;
  case kIoRemoteBitsOut:
  case kIoRemoteBitsIn:
    return 2;
  default:
    return 8;
  }
}

struct Segments {
  IoSegment i, q, m;
};

// The common part of every builder: offsets and the zeroed ranges. An entry
// whose ranges do not fit in its published segments is not built.
bool IoEntryInit(IoEntry &e, const CommConfNode &node, std::uint16_t type, bool input,
                 const Segments &s) {
  e = IoEntry{};
  e.type = type;
  const IoSegment &own = input ? s.i : s.q;
  const std::uint32_t address = input ? node.inputBitAddress : node.outputBitAddress;
  const std::uint32_t size = input ? node.inputBitSize : node.outputBitSize;
  // Bit addresses become byte offsets by dropping the remainder: bit 37 gives byte 4.
  e.segmentOffset = address / 8;
  e.memoryOffset = node.memoryBitAddress / 8;
  e.memorySize = std::uint16_t(node.memoryBitSize / 8);
  // Tested apart from the zeroing below because the steps copy this fixed width whatever size the
  // node gives; a node with a size of 0 bits must still have room for its copy.
  if (own.base != nullptr && !Fits(own, e.segmentOffset, CopyWidth(type, input)))
    return false;
  if (s.m.base != nullptr && !Fits(s.m, e.memoryOffset, node.memoryBitSize / 8))
    return false;
  if (!Clear(own, e.segmentOffset, size / 8))
    return false;
  return Clear(s.m, e.memoryOffset, node.memoryBitSize / 8);
}

template <class T> T *Block(T *&slot) {
  // Keeps a block that is already there, so two half entries naming one buffer share it. A new one
  // has 16 zeroed elements, and null means the allocation failed.
  if (slot == nullptr)
    slot = new (std::nothrow) T[kRemoteOutputBlock]{};
  return slot;
}

bool CanBuild(IoEntry &e, const CommConfNode &node, std::uint16_t type, bool input,
              const Segments &s) {
  if (!IoEntryInit(e, node, type, input, s))
    return false;
  const int count = type == kIoCanModule ? 2 : 3;
  e.lineOrBuffer = ParamNumbered(node, 1, count);
  e.node = ParamNumbered(node, 2, count);
  e.pdoOrHalf = type == kIoCanModule ? 1 : ParamNumbered(node, 3, count);
  return true;
}

// 64000 and 64001: a buffer from element pair and node, in halves.
bool RemoteHalfBuild(IoEntry &e, const CommConfNode &node, std::uint16_t type, const Segments &s) {
  const bool input = type == kIoRemoteWordsIn;
  if (!IoEntryInit(e, node, type, input, s))
    return false;
  const int pair = std::min<int>(ParamNumbered(node, 1, 3), 63);
  const int configured = std::min<int>(ParamNumbered(node, 2, 3), 64);
  const int half = std::min<int>(ParamNumbered(node, 3, 3), 1);
  const int station = configured != 0 ? configured : StationNodeId();
  // Pairs 1 and 2 of station 1 give buffers 0 and 1, those of station 2 give 2 and 3. Pair 0 at
  // station 1 gives -1 and is refused.
  const int buffer = pair + 2 * station - 3;
  if (buffer < 0 || buffer >= kRemoteWordBuffers)
    return false;
  e.lineOrBuffer = std::uint32_t(buffer);
  // The configured number is kept, not the station used for the buffer, so 0 still marks the own
  // node here and in the records.
  e.node = std::uint32_t(configured);
  e.pdoOrHalf = std::uint32_t(half);
  const int first = half * 8;
  if (input) {
    std::uint32_t *words = Block(RemoteWordInputs[buffer]);
    if (words == nullptr)
      return false;
    // Only this entry's half is reset, since the other eight elements may belong to an entry built
    // before.
    std::memset(words + first, 0, 8 * sizeof *words);
    e.data = words + first;
  } else {
    RemoteOutputRecord *records = Block(IoManagement.RemoteWordOutputs[buffer]);
    if (records == nullptr)
      return false;
    for (int k = first; k < first + 8; ++k)
      records[k] = RemoteOutputRecord{0, 0, 0, 0, std::uint16_t(configured)};
    e.data = records + first;
  }
  return true;
}

// 64002 to 64005: a whole buffer named by the first parameter.
bool RemoteBufferBuild(IoEntry &e, const CommConfNode &node, std::uint16_t type,
                       const Segments &s) {
  if (node.parameterCount == 0)
    return false;
  const bool input = type == kIoRemoteBufferIn || type == kIoRemoteBitsIn;
  if (!IoEntryInit(e, node, type, input, s))
    return false;
  // The first parameter counts by its position here; its number is not looked at.
  const std::uint16_t buffer = ParamValue(node.parameters[0]);
  const bool bits = type == kIoRemoteBitsOut || type == kIoRemoteBitsIn;
  if (buffer >= (bits ? kRemoteBitBuffers : kRemoteWordBuffers))
    return false;
  e.lineOrBuffer = buffer;
  void *data = nullptr;
  switch (type) {
  case kIoRemoteBufferOut:
  case kIoRemoteBitsOut: {
    RemoteOutputRecord *records = Block(bits ? IoManagement.RemoteBitOutputs[buffer]
                                             : IoManagement.RemoteWordOutputs[buffer]);
    if (records != nullptr)
      for (int k = 0; k < kRemoteOutputBlock; ++k)
        records[k] = RemoteOutputRecord{0, 0, 0, 0, bits ? std::uint16_t(0) : kRemoteBroadcastNode};
    data = records;
    break;
  }
  case kIoRemoteBufferIn:
    if (std::uint32_t *words = Block(RemoteWordInputs[buffer]))
      data = std::memset(words, 0, kRemoteElements * sizeof *words);
    break;
  default:
    if (std::uint8_t *flags = Block(RemoteBitInputs[buffer]))
      data = std::memset(flags, 0, kRemoteElements);
    break;
  }
  e.data = data;
  return data != nullptr;
}

void IoManagementBuild(const CommConfNode *root, const Segments &s) {
  // Only the root's first child is read, and only when its type is one of those listed; otherwise
  // the tables stay empty.
  if (root == nullptr || root->type != 1 || root->childCount == 0)
    return;
  const CommConfNode *group = root->children[0];
  switch (group->type) {
  case 2:
  case 3:
  case 4:
  case 5:
  case 6:
  case 65000:
    break;
  default:
    return;
  }
  int inputs = 0, outputs = 0;
  for (int c = 0; c < group->childCount; ++c) {
    const CommConfNode &node = *group->children[c];
    // Must come before the narrowing below, where type 65636 would turn into 100 and pass for a
    // CAN input.
    if (node.type > 0xFFFF)
      continue;
    const auto type = std::uint16_t(node.type);
    switch (type) {
    case kIoCanInput:
    case kIoCanInput2:
      // The count grows only when the builder succeeds, so a refused node leaves its row to the
      // next one and the table has no gaps. Nodes that find all 64 rows taken are dropped.
      if (inputs < kIoEntries && CanBuild(IoManagement.inputs[inputs], node, type, true, s))
        ++inputs;
      break;
    case kIoCanOutput:
    case kIoCanOutput2:
      if (outputs < kIoEntries && CanBuild(IoManagement.outputs[outputs], node, type, false, s))
        ++outputs;
      break;
    case kIoCanModule:
      // One module node can fill a row in both tables, and either can succeed without the other.
      if (inputs < kIoEntries && CanBuild(IoManagement.inputs[inputs], node, type, true, s))
        ++inputs;
      if (outputs < kIoEntries && CanBuild(IoManagement.outputs[outputs], node, type, false, s))
        ++outputs;
      break;
    case kIoRemoteWordsIn:
      if (inputs < kIoEntries && RemoteHalfBuild(IoManagement.inputs[inputs], node, type, s))
        ++inputs;
      break;
    case kIoRemoteWordsOut:
      if (outputs < kIoEntries && RemoteHalfBuild(IoManagement.outputs[outputs], node, type, s))
        ++outputs;
      break;
    case kIoRemoteBufferIn:
    case kIoRemoteBitsIn:
      if (inputs < kIoEntries && RemoteBufferBuild(IoManagement.inputs[inputs], node, type, s))
        ++inputs;
      break;
    case kIoRemoteBufferOut:
    case kIoRemoteBitsOut:
      if (outputs < kIoEntries && RemoteBufferBuild(IoManagement.outputs[outputs], node, type, s))
        ++outputs;
      break;
    default:
      continue;
    }
    // A builder that failed leaves a half-written entry behind its count.
    if (inputs < kIoEntries)
      IoManagement.inputs[inputs] = IoEntry{};
    if (outputs < kIoEntries)
      IoManagement.outputs[outputs] = IoEntry{};
  }
}

CanNodeEntry &RecordOf(const IoEntry &e) {
  // Meaningful only after IoEntryResolve: a resolveState of 0x00050080 means record 5 with the
  // resolved bit set.
  return CanNodeTable[e.lineOrBuffer & 3][(e.resolveState >> 16) & 0x7F];
}

bool Resolved(const IoEntry &e) {
  return (e.resolveState & kIoResolved) != 0;
}

void PostPdo(std::uint16_t code, const IoEntry &e, const std::uint8_t *bytes) {
  if (CanClientMaster() == nullptr)
    return;
  std::uint32_t c, d;
  std::memcpy(&c, bytes, 4);
  std::memcpy(&d, bytes + 4, 4);
  CanClientPost(code, std::uint16_t(e.lineOrBuffer | ((e.resolveState >> 16) & 0xFF) << 8), 8, c,
                d);
}

// After a send: the next repeat of a record with a period, or the end of a
// once-more request.
void RepeatArm(RemoteOutputRecord &r, std::uint32_t now) {
  // The marker is cleared rather than added to the time, so one send, by the timer or for a
  // changed value, uses up the request.
  if (r.repeatPeriod == kRepeatOnce) {
    r.repeatPeriod = 0;
    r.nextRepeat = 0;
  } else if (r.repeatPeriod != 0) {
    r.nextRepeat = now + r.repeatPeriod;
  }
}

// The value of a remote output record changed: send it and arm its repeat.
void RemoteOutputSend(RemoteOutputRecord &r, std::uint8_t element, std::uint16_t buffer,
                      std::uint32_t value, std::uint16_t node) {
  r.sent = 1;
  r.value = value;
  RemoteDataSend(kRemoteCommand, element, buffer, value, node);
  if (r.repeatPeriod != 0)
    RepeatArm(r, GetTime());
}

// Each remote output record of an entry (64000, 64002, 64004) with its
// index in the entry, its element byte and the node it goes to.
template <class F> void ForEachRemoteOutput(const IoEntry &e, F visit) {
  auto *records = static_cast<RemoteOutputRecord *>(e.data);
  const bool bits = e.type == kIoRemoteBitsOut;
  // The entry's data already points at its half, so first only shifts the element number: n = 2 in
  // the upper half visits records[2] as element 10, with the word flag added.
  const int first = e.type == kIoRemoteWordsOut ? int(e.pdoOrHalf) * 8 : 0;
  const int count = e.type == kIoRemoteWordsOut ? 8 : kRemoteOutputBlock;
  for (int n = 0; n < count; ++n) {
    const auto element = std::uint8_t(bits ? n : (first + n) | kRemoteWordFlag);
    visit(n, records[n], element, bits ? kRemoteBroadcastNode : records[n].node);
  }
}

// Inside the output step's bracket.
void CanOutput(IoEntry &e, const std::uint8_t *q) {
  CanNodeEntry &record = RecordOf(e);
  std::uint8_t *slot = static_cast<std::uint8_t *>(e.data);
  // PDO 1, and PDO 2 of a second-set record, only refresh the slot. Other PDO 2 entries and PDO 3
  // also post a message, but only when the eight bytes differ from the slot, which serves as the
  // previous value.
  switch (e.pdoOrHalf) {
  case 1:
    std::memcpy(slot, q, 8);
    break;
  case 2:
  case 3:
    if (e.pdoOrHalf == 2 && record.kind == kCanKindSecondSet) {
      std::memcpy(slot, q, 8);
    } else if (std::memcmp(slot, q, 8) != 0) {
      std::memcpy(slot, q, 8);
      PostPdo(e.pdoOrHalf == 2 ? McmTxPdo2 : McmTxPdo3, e, slot);
    }
    break;
  default:
    break; // PDO 4 entries store and send nothing
  }
}

void ReleaseInputs() {
  for (IoEntry &e : IoManagement.inputs) {
    if (e.type == 0)
      break;
    if (e.type == kIoRemoteWordsIn || e.type == kIoRemoteBufferIn) {
      // Nulled at once because two half entries can name the same buffer: the second delete then
      // meets a null pointer and does nothing.
      delete[] RemoteWordInputs[e.lineOrBuffer];
      RemoteWordInputs[e.lineOrBuffer] = nullptr;
    } else if (e.type == kIoRemoteBitsIn) {
      delete[] RemoteBitInputs[e.lineOrBuffer];
      RemoteBitInputs[e.lineOrBuffer] = nullptr;
    }
  }
}

void ReleaseCanOutput(IoEntry &e) {
  // Until it is resolved an entry's data is null, so there is no slot to clear.
  if (!Resolved(e) || e.pdoOrHalf < 1 || e.pdoOrHalf > 3)
    return;
  static const std::uint8_t kZero[8] = {};
  std::uint8_t *slot = static_cast<std::uint8_t *>(e.data);
  // Taken here because the rebuild, unlike the output step, holds no bracket of its own.
  FbCriticalScope critical(kFbCriticalInterrupts);
  const bool quiet =
      e.pdoOrHalf == 1 || (e.pdoOrHalf == 2 && RecordOf(e).kind == kCanKindSecondSet);
  const bool wasSet = std::memcmp(slot, kZero, 8) != 0;
  std::memset(slot, 0, 8);
  if (!quiet && wasSet)
    PostPdo(e.pdoOrHalf == 2 ? McmTxPdo2 : McmTxPdo3, e, kZero);
}

void ReleaseOutputs() {
  for (IoEntry &e : IoManagement.outputs) {
    if (e.type == 0)
      break;
    const auto buffer = std::uint16_t(e.lineOrBuffer);
    switch (e.type) {
    case kIoCanOutput:
    case kIoCanOutput2:
      ReleaseCanOutput(e);
      break;
    case kIoRemoteWordsOut:
    case kIoRemoteBufferOut:
    case kIoRemoteBitsOut:
      ForEachRemoteOutput(
          e, [buffer](int, RemoteOutputRecord &r, std::uint8_t element, std::uint16_t node) {
            // Only values other than 0 need a message, and storing 0 keeps a second entry on the
            // same records from sending it again.
            if (r.value != 0) {
              RemoteDataSend(kRemoteCommand, element, buffer, 0, node);
              r.value = 0;
            }
          });
      break;
    default:
      break;
    }
  }
  // Two 64000 entries can share a block, one per half: free only now.
  for (RemoteOutputRecord *&block : IoManagement.RemoteWordOutputs) {
    delete[] block;
    block = nullptr;
  }
  for (RemoteOutputRecord *&block : IoManagement.RemoteBitOutputs) {
    delete[] block;
    block = nullptr;
  }
}

IoSegment Published(unsigned cell) {
  return {reinterpret_cast<std::uint8_t *>(std::uintptr_t(SegmentPointerLoad(cell))),
          PlcSegmentSize(cell)};
}

template <class Step>
void RepeatStep(RemoteOutputRecord *const *blocks, int count, bool words, Step send) {
  const std::uint32_t now = GetTime();
  for (int buffer = 0; buffer < count; ++buffer) {
    RemoteOutputRecord *block = blocks[buffer];
    if (block == nullptr)
      continue;
    for (int k = 0; k < kRemoteOutputBlock; ++k) {
      RemoteOutputRecord &r = block[k];
      if (r.repeatPeriod == 0)
        continue;
      // The signed difference survives the wrap of the counter: with nextRepeat 5 and now
      // 0xFFFFFFF0 it is -21, so the record is not yet due. A periodic record is sent only once
      // now has passed nextRepeat.
      if (r.repeatPeriod != kRepeatOnce && std::int32_t(now - r.nextRepeat) <= 0)
        continue;
      send(std::uint8_t(words ? k | kRemoteWordFlag : k), std::uint16_t(buffer), r);
      RepeatArm(r, now);
    }
  }
}

} // namespace

void IoManagementRebuildIn(const IoSegment &i, const IoSegment &q, const IoSegment &m) {
  // The name marks tables built earlier, whose blocks must be freed while the pointers to them
  // still exist; the memset below wipes those.
  if (std::strcmp(IoManagement.name, kBuiltName) == 0) {
    ReleaseInputs();
    ReleaseOutputs();
  }
  std::memset(&IoManagement, 0, sizeof IoManagement);
  if (CommConfIsLoaded())
    IoManagementBuild(CommConfRoot(), Segments{i, q, m});
  std::memcpy(IoManagement.name, kBuiltName, sizeof kBuiltName);
}

void IoManagementRebuild() {
  IoManagementRebuildIn(Published(kSegmentI), Published(kSegmentQ), Published(kSegmentM));
}

int IoEntryResolve(IoEntry *e, int direction) {
  if (Resolved(*e))
    return 1;
  // Node 0 is replaced by the own station's number for good. When that is 0 as well, no record
  // matches and a later call tries again.
  if (e->data == nullptr && e->node == 0)
    e->node = StationNodeId();
  if (e->lineOrBuffer > 3 || e->pdoOrHalf < 1 || e->pdoOrHalf > 4)
    return 0;
  for (int record = 0; record < kCanClientRecords; ++record) {
    CanNodeEntry &entry = CanNodeTable[e->lineOrBuffer][record];
    if (entry.nodeId != 0 && entry.nodeId == e->node) {
      e->resolveState = std::uint32_t(record) << 16 | kIoResolved;
      // The slots alternate between output and input: PDO 2 is pdo[2] as an output and pdo[3] as
      // an input.
      e->data = entry.pdo[2 * (e->pdoOrHalf - 1) + (direction ? 1 : 0)];
      return 1;
    }
  }
  return 0;
}

// Each step copies its PDO slots in one FbCriticalSet(7) bracket, so the
// master never sees a half-written PDO: one bracket per entry cost as much
// as all the copies together. An empty table takes none.
void IoManagementInputStep(const IoSegment &i) {
  if (IoManagement.inputs[0].type == 0)
    return;
  FbCriticalScope critical(kFbCriticalInterrupts);
  for (IoEntry &e : IoManagement.inputs) {
    if (e.type == 0)
      break;
    // A segment smaller than the one the entry was built for is left alone.
    if (!Fits(i, e.segmentOffset, CopyWidth(e.type, true)))
      continue;
    std::uint8_t *to = i.base + e.segmentOffset;
    switch (e.type) {
    case kIoCanInput:
    case kIoCanInput2:
      // Until the node's record is found the segment bytes keep their value, and the next step
      // tries again.
      if (IoEntryResolve(&e, 1))
        std::memcpy(to, e.data, 8);
      break;
    case kIoCanModule:
      if (IoEntryResolve(&e, 1)) {
        // One resolved record serves three slots: PDO 1 and 2 in full and four bytes of PDO 3.
        const CanNodeEntry &r = RecordOf(e);
        std::memcpy(to, r.pdo[1], 8);
        std::memcpy(to + 8, r.pdo[3], 8);
        std::memcpy(to + 16, r.pdo[5], 4);
      }
      break;
    case kIoRemoteWordsIn:
    case kIoRemoteBufferIn:
      if (e.data != nullptr)
        std::memcpy(to, e.data, CopyWidth(e.type, true));
      break;
    case kIoRemoteBitsIn: {
      const auto *flags = static_cast<const std::uint8_t *>(e.data);
      std::uint16_t word = 0;
      // Element k becomes bit k: flags 0 and 9 set give 0x0201, stored as bytes 0x01 and 0x02.
      for (int k = 0; k < kRemoteElements; ++k)
        if (flags[k] != 0)
          word = std::uint16_t(word | 1u << k);
      to[0] = std::uint8_t(word);
      to[1] = std::uint8_t(word >> 8);
      break;
    }
    default:
      break;
    }
  }
}

void IoManagementOutputStep(const IoSegment &q) {
  if (IoManagement.outputs[0].type == 0)
    return;
  FbCriticalScope critical(kFbCriticalInterrupts);
  for (IoEntry &e : IoManagement.outputs) {
    if (e.type == 0)
      break;
    if (!Fits(q, e.segmentOffset, CopyWidth(e.type, false)))
      continue;
    const std::uint8_t *from = q.base + e.segmentOffset;
    const auto buffer = std::uint16_t(e.lineOrBuffer);
    switch (e.type) {
    case kIoCanOutput:
    case kIoCanOutput2:
      if (IoEntryResolve(&e, 0))
        CanOutput(e, from);
      break;
    case kIoCanModule:
      if (IoEntryResolve(&e, 0))
        std::memcpy(e.data, from, 4);
      break;
    case kIoRemoteWordsOut:
    case kIoRemoteBufferOut:
    case kIoRemoteBitsOut: {
      const bool bits = e.type == kIoRemoteBitsOut;
      const unsigned word = from[0] | from[1] << 8;
      ForEachRemoteOutput(
          e, [&](int n, RemoteOutputRecord &r, std::uint8_t element, std::uint16_t node) {
            // For bits, a segment word of 0x0005 gives 1 at n = 0 and n = 2 and 0 elsewhere; for
            // words, the four bytes at from + 4 * n replace this value.
            std::uint32_t value = (word >> n) & 1;
            if (!bits)
              std::memcpy(&value, from + 4 * n, 4);
            // A fresh record has sent at 0, so its first value goes out even when it is 0.
            if (!r.sent || r.value != value)
              RemoteOutputSend(r, element, buffer, value, node);
          });
      break;
    }
    default:
      break;
    }
  }
}

void IoManagementInputs(std::uint32_t inputSegment) {
  IoManagementInputStep(
      {reinterpret_cast<std::uint8_t *>(std::uintptr_t(inputSegment)), PlcSegmentSize(kSegmentI)});
}

void IoManagementOutputs(std::uint32_t outputSegment) {
  IoManagementOutputStep(
      {reinterpret_cast<std::uint8_t *>(std::uintptr_t(outputSegment)), PlcSegmentSize(kSegmentQ)});
}

void RemoteDataSend(std::uint8_t command, std::uint8_t element, std::uint16_t buffer,
                    std::uint32_t value, std::uint16_t node) {
  // The client is opened from here at most once; while master or mailbox is still missing
  // afterwards, messages are dropped.
  static bool called = false;
  if (!called) {
    called = true;
    if (CanClientMaster() == nullptr || CanClientMailbox() == nullptr)
      CanClientOpen();
  }
  if (CanClientMaster() == nullptr || CanClientMailbox() == nullptr)
    return;
  // Element 3 of buffer 5 gives 0x00050300, with the command in the low byte.
  CanClientPost(McmGroupPdo2, 0, node,
                std::uint32_t(command | element << 8 | std::uint32_t(buffer) << 16), value);
}

bool RemoteOutputPeriodSet(bool words, int buffer, int element, int period) {
  const int buffers = words ? kRemoteWordBuffers : kRemoteBitBuffers;
  // The limit of 30000 keeps a period clear of 65535, the once-more marker that -1 turns into.
  if (buffer < -1 || buffer >= buffers || element < -1 || element >= kRemoteOutputBlock ||
      period < -1 || period > 30000)
    return false;
  RemoteOutputRecord *const *blocks =
      words ? IoManagement.RemoteWordOutputs : IoManagement.RemoteBitOutputs;
  const auto value = period < 0 ? kRepeatOnce : std::uint16_t(period);
  // A buffer without a block is skipped and the result is still true. Periods live in the records,
  // so a rebuild discards them.
  for (int b = buffer < 0 ? 0 : buffer; b < (buffer < 0 ? buffers : buffer + 1); ++b) {
    if (blocks[b] == nullptr)
      continue;
    for (int k = element < 0 ? 0 : element; k < (element < 0 ? kRemoteOutputBlock : element + 1);
         ++k)
      blocks[b][k].repeatPeriod = value;
  }
  return true;
}

void RemoteOutputTimerStep() {
  // Repeats resend the value held in the record and do not read segment Q. Bit records go to the
  // broadcast node, word records to their own.
  RepeatStep(IoManagement.RemoteBitOutputs, kRemoteBitBuffers, false,
             [](std::uint8_t k, std::uint16_t buffer, const RemoteOutputRecord &r) {
               RemoteDataSend(kRemoteCommand, k, buffer, r.value, kRemoteBroadcastNode);
             });
  RepeatStep(IoManagement.RemoteWordOutputs, kRemoteWordBuffers, true,
             [](std::uint8_t k, std::uint16_t buffer, const RemoteOutputRecord &r) {
               RemoteDataSend(kRemoteCommand, k, buffer, r.value, r.node);
             });
}
