#include "host/kernel/interrupts.h"
#include "host/kernel/trap_plc_call.h"
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/task_slots.h"

namespace {

std::uint16_t SlotPou(std::uint16_t slot) {
  return __atomic_load_n(&TaskSlotTable[slot], __ATOMIC_ACQUIRE);
}

// The run state is checked under the code lock, so a code change cannot
// slip in between the check and the call. Only code inside a program memory
// is entered, as for the cycle.
bool RunLocked(std::uint16_t slot) {
  bool ran = false;
  PlcGetInputSegment();
  if (PlcState == kPlcRun) {
    const std::uint32_t entry = PouGetAddress(SlotPou(slot));
    if (PlcEntryCallable(entry)) {
      PlcSignalStackEnsure();
      host::CallPlcCode(entry, {});
      ran = true;
    }
  }
  PlcGetOutputSegment();
  return ran;
}

bool RunIfAssigned(std::uint16_t slot) {
  return TaskSlotAssigned(slot) && TaskRunSlot(slot);
}

} // namespace

bool TaskSlotAssigned(std::uint16_t slot) {
  return slot < kTaskSlotCount && SlotPou(slot) != kTaskSlotEmpty;
}

bool TaskRunSlot(std::uint16_t slot) {
  if (slot >= kTaskSlotCount)
    return false;
  // A tick task runs under the interrupt lock, which a code change may take
  // after the code lock: waiting here could deadlock, so the tick passes.
  if (host::InterruptLockHeld()) {
    CodeLockTryReader lock;
    return lock.owns() && RunLocked(slot);
  }
  CodeLockReader lock;
  return RunLocked(slot);
}

void TaskRunT01() {
  RunIfAssigned(TASK_T01);
}
void TaskRunI01() {
  RunIfAssigned(TASK_I01);
}
void TaskRunSioEvent(std::uint16_t index) {
  if (index < kTaskSioEventCount)
    RunIfAssigned(std::uint16_t(kTaskSioEventFirst + index));
}
void TaskRunHighPrioTick() {
  RunIfAssigned(TASK_HIGHPRIOTICK);
}
void TaskRunLowPrioTick() {
  RunIfAssigned(TASK_LOWPRIOTICK);
}
bool TaskRunSdoRequest1() {
  return RunIfAssigned(TASK_SDOREQUEST1);
}
bool TaskRunSdoRequest2() {
  return RunIfAssigned(TASK_SDOREQUEST2);
}
void TaskRunErrProt() {
  RunIfAssigned(TASK_ERRPROT);
}
