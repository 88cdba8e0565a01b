// The PLC program's tasks are not built yet: every slot is empty, so the
// tick callbacks and the motion thread never run a task.
#include "plclink/kernel/task_slots.h"

bool TaskSlotAssigned(std::uint16_t) {
  return false;
}

void TaskRunSlot(std::uint16_t) {}
