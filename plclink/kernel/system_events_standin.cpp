// System events are not built yet: no event has callbacks, and there are
// no task slots to empty or fill.
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/task_slots.h"

bool SysEventRaise(std::uint16_t event, std::uint32_t, std::uint32_t) {
  return event <= 50;
}
void SysEventsInit() {}
void TaskSlotsClear() {}
void SysEventsPurge(std::uint8_t) {}
bool TaskConfigLoad(const std::uint8_t *, std::size_t) {
  return true;
}
