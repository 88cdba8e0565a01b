// The PLC block: the framework block that runs the PLC kernel on time base
// 0, in the loop thread.
#include <cstring>
#include <initializer_list>
#include <new>

#include "plclink/driver/plc_system.h"
#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_block.h"
#include "plclink/kernel/plc_block_record.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_start_settings.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/kernel/task_slots.h"

// Set at the end of the boot step and cleared in PlcBlockDestroy before the memories are freed.
std::atomic<std::uint32_t> PlcReadyFlag;

namespace {

enum : std::uint16_t {
  kMcmInstanceType = 24,
  kMcmNodeState = 24009,
  kMcmTxPdo2 = 24022,
  kMcmTxPdo3 = 24024,
  kMcmPlcParams = 24039,
  kMcmPlcObjects = 24040,
  kMcmPlcRelease = 24041,
  kMcmPlcInfo = 24042,
  kMcmTxPdo4 = 24046,
  kSioEventTask = 25009,
};

// Values of the instance's state. Each block cycle performs one step, so kernel start and boot
// load fall in separate cycles; any value other than the first two runs PLC cycles.
enum : std::uint16_t { kStepInit = 0, kStepBoot = 1, kStepRun = 2 };

constexpr std::uint16_t kSdoIndex = 0x590D;
constexpr std::uint32_t kSdoSubIndices = 0x3141; // upload 0x41, download 0x31
constexpr std::uint8_t kNodeOperational = 5;

FbInstance *CanMaster(const PlcBlockState *state) {
  return PlcPointer<FbInstance>(state->canMaster);
}

// The message code is dropped, since each record is only ever filled from one code.
void Keep(PlcMessageFields &fields, const FbMessage &m) {
  fields = {m.a, m.b, m.c, m.d};
}

// An operational node gets the last data of its transmit PDOs again.
void ResendTxPdos(const PlcBlockState *state, std::uint16_t a) {
  const std::uint16_t line = a & 3;
  const std::uint16_t node = (a >> 8) & 127;
  if (!CanClientNodeInUse(line, node))
    return;
  const struct {
    int pdo;
    std::uint16_t code;
  } sends[] = {{2, kMcmTxPdo2}, {3, kMcmTxPdo3}, {4, kMcmTxPdo4}};
  for (const auto &send : sends) {
    std::uint8_t data[8];
    {
      // The scope covers only the copy, so the eight bytes belong together while the message is
      // sent outside it.
      FbCriticalScope critical(kFbCriticalInterrupts);
      CanClientTxPdoData(line, node, send.pdo, data);
    }
    // The eight data bytes travel as the two 32-bit message words, bytes 0 to 3 in c and 4 to 7 in
    // d; the 8 sent with them is their count.
    std::uint32_t c, d;
    std::memcpy(&c, data, 4);
    std::memcpy(&d, data + 4, 4);
    FbMessageSend(CanMaster(state), send.code, std::uint16_t(line | node << 8), 8, c, d);
  }
}

void HandleMessage(PlcBlockState *state, const FbMessage &m) {
  switch (m.code) {
  case kMcmNodeState:
    Keep(state->lastNodeState, m);
    // The node's state is in the high byte of b, so 0x0500 means operational. The fields are kept
    // and the PDOs resent before the error task runs, so that task finds both done.
    if ((m.b >> 8) == kNodeOperational)
      ResendTxPdos(state, m.a);
    TaskRunSlot(TASK_ERRPROT);
    break;
  case kMcmPlcInfo:
    Keep(state->lastPlcInfo, m);
    break;
  case kSioEventTask:
    // The event number selects a slot counted from the first serial event task; numbers past the
    // last one are dropped.
    if (m.a < kTaskSioEventCount)
      TaskRunSlot(std::uint16_t(kTaskSioEventFirst + m.a));
    break;
  default:
    break;
  }
}

// Inputs are read before the program runs and outputs written after it, so one cycle works on one
// set of inputs. The output and retain pointers are loaded only after PlcCycle, because online
// services served inside it can publish the segments again. A zero pointer skips that transfer.
void RunStep() {
  const std::uint32_t inputs = SegmentPointerLoad(kSegmentI);
  if (inputs != 0)
    IoManagementInputs(inputs);
  PlcCycle();
  const std::uint32_t outputs = SegmentPointerLoad(kSegmentQ);
  if (outputs != 0)
    IoManagementOutputs(outputs);
  SaveRetainImage(SegmentPointerLoad(kSegmentRetain), RetainSizeGet());
}

} // namespace

PlcBlockState *PlcBlockStateOf(const FbInstance *instance) {
  return PlcPointer<PlcBlockState>(instance->userWord);
}

void PlcBlockStep(FbInstance *instance) {
  // The framework is never to see a change of state: the steps are the
  // block's own business.
  instance->reportedState = instance->state;
  switch (instance->state) {
  case kStepInit:
    PlcInit();
    instance->state = kStepBoot;
    break;
  case kStepBoot:
    if (!PlcBlockStateOf(instance)->skipBootProject)
      BootProjectLoad(0, 0);
    // Segments are published here only if the boot load left a program running. The ready flag
    // follows in either case, after the publication, so whoever sees it set can already load the
    // pointers.
    if (PlcState == kPlcRun)
      SegmentPointersPublish();
    PlcReadyFlag = 1;
    instance->state = kStepRun;
    break;
  default:
    RunStep();
    break;
  }
  instance->reportedState = instance->state;
}

FbInstance *PlcBlockCreate(FbSystem *, const char *, std::uint16_t) {
  auto *instance = new (std::nothrow) FbInstance{};
  // Both allocations are tried before either is checked, and a failure of one releases the other.
  // The state is allocated as zeroed bytes, more than the record needs, which is why
  // PlcBlockDestroy frees it as a byte array.
  auto *state = new (std::nothrow) std::uint8_t[kPlcBlockStateSize]();
  if (!instance || !state) {
    delete instance;
    delete[] state;
    return nullptr;
  }
  instance->userWord = PlcAddress(state);
  return instance;
}

std::uint16_t PlcBlockStart(FbSystem *, FbInstance *instance) {
  PlcBlockState *state = PlcBlockStateOf(instance);
  FbInstanceAcceptConfiguredState(instance);
  state->skipBootProject = PlcSkipBootProject;
  CanClientStart();
  for (PlcExchangeBuffer *buffer : {&state->upload, &state->download}) {
    buffer->capacity = kPlcExchangeCapacity;
    buffer->length = 0;
    buffer->flag = 0;
  }
  // The objects expose the buffers inside the state record, so they must be deleted before it is
  // freed. They are added before the master is sent their numbers.
  FbObjectAdd(kPlcObjectUpload, sizeof(PlcExchangeBuffer), PlcAddress(&state->upload), nullptr);
  FbObjectAdd(kPlcObjectDownload, sizeof(PlcExchangeBuffer), PlcAddress(&state->download), nullptr);
  FbInstance *master = nullptr;
  // Without a CANopen master canMaster stays 0 from the zeroed allocation, and PlcBlockDestroy
  // then sends no release.
  if (FbInstanceFind(kMcmInstanceType, nullptr, nullptr, &master) == kFbDone && master) {
    state->canMaster = PlcAddress(master);
    FbMessageSend(master, kMcmPlcParams, kSdoIndex, kSdoIndex, kSdoSubIndices, 0);
    FbMessageSend(master, kMcmPlcObjects, kPlcObjectUpload, kPlcObjectDownload, 0,
                  PlcAddress(instance));
  }
  if (!PlcMemoriesAllocate(kDefaultMemorySize))
    ConsolePrint("**** ERROR: PLC memories could not be allocated ****\n");
  PlcTrapInstall();
  return 1;
}

void PlcBlockCycle(FbSystem *, FbInstance *instance) {
  PlcBlockState *state = PlcBlockStateOf(instance);
  FbMessage message;
  // The queue is emptied before the step, so tasks started by messages run ahead of this cycle's
  // program and the kernel never works behind a backlog.
  while (FbMessageGet(instance, &message))
    HandleMessage(state, message);
  CanClientReplies();
  PlcBlockStep(instance);
}

std::uint16_t PlcBlockDestroy(FbSystem *, FbInstance *instance) {
  PlcBlockState *state = PlcBlockStateOf(instance);
  FbObjectDelete(kPlcObjectUpload);
  FbObjectDelete(kPlcObjectDownload);
  // The master is told to let go while the state record still exists, since its address is read
  // from there.
  if (state->canMaster != 0)
    FbMessageSend(CanMaster(state), kMcmPlcRelease, 0, 0, 0, 0);
  PlcReadyFlag = 0;
  CanClientForget();
  LinksClose();
  // The handler found at the start comes back; the memories and the retain
  // buffer go, so a new start begins from nothing.
  PlcTrapRemove();
  PlcMemoriesFree();
  TargetRetainBufferFree();
  // The interface and entries are emptied along with the memories, so no address of the freed code
  // remains for a later start.
  PlcProgramInterface = ProgramInterface{};
  PlcEntries = ProgramEntries{};
  delete[] reinterpret_cast<std::uint8_t *>(state);
  delete instance;
  return 1;
}
