// Tasks and system events are not built yet: no task slot is filled and no
// event has callbacks.
#include "plclink/kernel/kernel_peers.h"

bool SysEventRaise(std::uint16_t event, std::uint32_t, std::uint32_t) {
  return event <= 50;
}
void SysEventsInit() {}
void TaskSlotsClear() {}
void TaskRunSlot(std::uint16_t) {}
