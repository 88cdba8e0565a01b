// The CANopen master block: its instance and line table, the objects it
// publishes, and the cycle that serves its lines in turn.
#include "plclink/fieldio/canopen_master/mcm_block.h"

#include <cstddef>
#include <new>

#include "plclink/fieldio/canopen_master/can_access.h"
#include "plclink/fieldio/canopen_master/can_identifiers.h"
#include "plclink/fieldio/canopen_master/frame_queue.h"
#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_event_log.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/fb_timer.h"

// Non-null while the block exists, which is what makes McmBlockCreate refuse a second instance.
McmInstance *McmBlock;
// The line interrupt handlers find their line through this pointer; while it is null, CanLineServe
// returns without touching a controller.
McmLineTable *McmLines;
std::uint16_t McmCurrentLine;

namespace {

// Bus timings for a controller clocked at 16 MHz, by baud code: 1 Mbit/s,
// 500, 250, 125, 100, 50, 20 and 10 kbit/s.
constexpr BusTiming kBusTimings[kBaudCodes] = {
    {0x00, 0x14, 125},  {0x00, 0x1C, 250},  {0x01, 0x1C, 500},  {0x03, 0x1C, 1000},
    {0x43, 0x2F, 1250}, {0x47, 0x2F, 2500}, {0x53, 0x2F, 6250}, {0x67, 0x2F, 12500},
};

constexpr std::uint16_t kSystemObjectNodeId = 16;
constexpr std::uint16_t kOwnNodeKind = 7;
constexpr std::uint16_t kPreOperational = 127;
constexpr std::uint16_t kFirstSyncPeriod = 1000; // ms
constexpr std::uint16_t kEventStatus = 24001;
constexpr std::uint32_t kReasonStatus = 3;

// Fields are found by offset: the table is packed, and the dictionary only
// keeps addresses.
struct LineObject {
  std::uint16_t index;
  std::uint16_t size;
  std::size_t offset;
};
constexpr LineObject kLineObjects[] = {
    {kMcmObjectStatus, 1, offsetof(CanLine, status)},
    {kMcmObjectOwnState, 2, offsetof(CanLine, nodes) + offsetof(CanNodeRecord, nmtState)},
    {kMcmObjectRunning, 2, offsetof(CanLine, running)},
    {kMcmObjectBusLoad, 4, offsetof(CanLine, busLoadSum)},
    {kMcmObjectInstalled, 2, offsetof(CanLine, installedCount)},
};

template <class Record> std::uint32_t FieldAddress(Record &record, std::size_t offset) {
  return FbAddressOf(reinterpret_cast<std::uint8_t *>(&record) + offset);
}

McmLineTable *Table(FbInstance *instance) {
  return static_cast<McmLineTable *>(FbPointerAt(instance->userWord));
}

// The dictionary is given addresses inside the table, not copies, so WithdrawObjects has to run
// before the table is deleted.
void PublishObjects(McmLineTable *table) {
  for (int n = 0; n < kMcmLines; ++n) {
    for (const LineObject &o : kLineObjects) {
      FbObjectAdd(static_cast<std::uint16_t>(o.index + n), o.size,
                  FieldAddress(table->lines[n], o.offset), nullptr);
    }
  }
  FbObjectAdd(kMcmObjectGroupPdoLines, 2,
              FieldAddress(*table, offsetof(McmLineTable, groupPdoLines)), nullptr);
  FbObjectAdd(kMcmObjectSdoRequest, sizeof(SdoServerRequest), FbAddressOf(&table->sdoServerRequest),
              nullptr);
}

void WithdrawObjects() {
  for (int n = 0; n < kMcmLines; ++n) {
    for (const LineObject &o : kLineObjects) {
      FbObjectDelete(static_cast<std::uint16_t>(o.index + n));
    }
  }
  FbObjectDelete(kMcmObjectGroupPdoLines);
  FbObjectDelete(kMcmObjectSdoRequest);
}

// Rebuilds record 0 from zero, dropping whatever it held. Node id and device kind are set before
// CanNodeDefaultIds because the identifiers are derived from them. The other node records are not
// cleared here.
void OwnNodeDefaults(CanLine &line, std::uint8_t nodeId) {
  CanNodeRecord &own = line.nodes[0];
  own = CanNodeRecord{};
  own.nodeId = nodeId;
  own.deviceKind = kOwnNodeKind;
  own.nmtState = kPreOperational;
  CanNodeDefaultIds(&line, &own, true);
  line.installedCount = 1;
  line.highestRecord = 0;
}

// The next running line after the current one, in the order 0, 1, 2, 3;
// the current line itself when it is the only one, and unchanged when none
// runs.
std::uint16_t NextLine(const McmLineTable *table, std::uint16_t current) {
  for (int step = 1; step <= kMcmLines; ++step) {
    const auto line = static_cast<std::uint16_t>((current + step) % kMcmLines);
    if (table->lines[line].running == 1) {
      return line;
    }
  }
  return current;
}

} // namespace

FbInstance *McmBlockCreate(FbSystem *, const char *, std::uint16_t) {
  if (McmBlock != nullptr) {
    return nullptr;
  }
  auto *instance = new (std::nothrow) McmInstance{};
  auto *table = new (std::nothrow) McmLineTable{};
  if (instance == nullptr || table == nullptr) {
    delete instance;
    delete table;
    return nullptr;
  }
  instance->base.userWord = FbAddressOf(table);
  for (CanLine &line : table->lines) {
    FrameQueueInit(&line.transmitQueue);
    FrameQueueInit(&line.receiveQueue);
  }
  for (int code = 0; code < kBaudCodes; ++code) {
    table->busTiming[code] = kBusTimings[code];
  }
  // Objects and global pointers are set last, once queues and bus timings are filled in and no
  // early return can follow.
  PublishObjects(table);
  McmBlock = instance;
  McmLines = table;
  McmCurrentLine = 0;
  return &instance->base;
}

std::uint16_t McmBlockStart(FbSystem *, FbInstance *instance) {
  McmLineTable *table = Table(instance);
  std::uint8_t nodeId = 0;
  FbObjectReadByIndex(kSystemObjectNodeId, &nodeId);
  for (CanLine &line : table->lines) {
    // A second start keeps one timer per line.
    if (line.timer != 0) {
      FbTimerDelete(line.timer);
      line.timer = 0;
    }
    std::uint16_t timer = 0;
    if (FbTimerCreate(1, &timer) == kFbDone) {
      line.timer = timer;
    }
    OwnNodeDefaults(line, nodeId);
  }
  table->groupPdoLines = 1;
  // Leaves setting and starting the sync timers to the next McmBlockCycle, also after a repeated
  // start.
  table->firstCycle = 1;
  FbInstanceAcceptConfiguredState(instance);
  return 1;
}

void McmBlockCycle(FbSystem *, FbInstance *instance) {
  McmLineTable *table = Table(instance);
  const std::uint64_t now = FbSystemTime();
  if (table->firstCycle) {
    for (CanLine &line : table->lines) {
      line.syncPeriod = kFirstSyncPeriod;
      FbTimerSet(line.timer, std::uint32_t{line.syncPeriod} * 10);
      FbTimerControl(line.timer, kFbTimerStart);
    }
    table->firstCycle = 0;
    McmCurrentLine = 0;
    // The state stays as reported, so no further step reports it.
    instance->state = instance->reportedState;
  }
  FbMessage message;
  // Commands are drained on every cycle, whichever line has its turn, and before that line's
  // frames are handled.
  while (FbMessageGet(instance, &message)) {
    McmCommand(instance, table, &message);
  }
  const std::uint16_t current = McmCurrentLine;
  CanLine *line = &table->lines[current];
  CanFrame frame;
  // Each get locks the queue just for its own copy, so frames are dispatched outside that critical
  // section and the handler can add more while this loop runs.
  while (FrameQueueGet(&line->receiveQueue, &frame)) {
    McmFrameDispatch(line, instance, table, frame.identifier, frame.flags, frame.data, current);
  }
  std::uint8_t status = 0;
  {
    // One snapshot serves the comparison, the log entry and reportedStatus. If the handler raises
    // 0x04 after 0x02 was copied, reportedStatus becomes 0x02 while status is 0x06, and the line's
    // next turn reports the difference; reading line->status again for the store would lose it.
    FbCriticalScope critical(kFbCriticalInterrupts);
    status = line->status;
  }
  if (status != line->reportedStatus) {
    FbEventLogWrite(kEventStatus, kMcmEventSubCode, 2, static_cast<std::uint8_t>(current), status,
                    kReasonStatus);
    line->reportedStatus = status;
  }
  McmSyncTimerStep(table, line, current, now);
  McmPdoStep(table, line, current, now);
  McmSdoTimeoutStep(table, line, current, now);
  McmGuardStep(instance, line, current);
  // With all four lines running, each gets its frames, status and protocol steps handled on every
  // fourth cycle.
  McmCurrentLine = NextLine(table, current);
}

std::uint16_t McmBlockDestroy(FbSystem *, FbInstance *instance) {
  McmLineTable *table = Table(instance);
  {
    // Interrupts stay off while the lines stop, so that no handler of the
    // block is running or can start once their own handlers are back.
    FbCriticalScope critical(kFbCriticalInterrupts);
    // CanLineStop returns at once for a line with no installed handler, so all four can be passed.
    // It restores handlers from savedHandlers, so the table must still exist.
    for (std::uint16_t n = 0; n < kMcmLines; ++n) {
      CanLineStop(table, &table->lines[n], n);
    }
    McmBlock = nullptr;
    McmLines = nullptr;
  }
  for (CanLine &line : table->lines) {
    if (line.timer != 0) {
      FbTimerDelete(line.timer);
    }
  }
  WithdrawObjects();
  // The timers and published objects went first because timer numbers and object addresses come
  // from this table.
  delete table;
  // The base field is the first member of McmInstance, so the framework's pointer is also the
  // address of the object McmBlockCreate allocated; the cast gives delete its real type.
  delete reinterpret_cast<McmInstance *>(instance);
  return 1;
}
