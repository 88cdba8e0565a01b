// The PLC program's tasks are not built yet: every slot is empty, so the
// tick callbacks and the motion thread never run a task; a task
// configuration is noted and taken.
#include "plclink/kernel/task_slots.h"
#include "plclink/online/standin_calls.h"

bool TaskConfigLoad(const std::uint8_t *, std::size_t) {
  StandinCallNote("TaskConfigLoad");
  return true;
}

bool TaskSlotAssigned(std::uint16_t) {
  return false;
}

void TaskRunSlot(std::uint16_t) {}
