// System events are not built yet: no event has callbacks, and there are
// no task slots to empty.
#include "plclink/kernel/kernel_peers.h"

bool SysEventRaise(std::uint16_t event, std::uint32_t, std::uint32_t) {
  return event <= 50;
}
void SysEventsInit() {}
void TaskSlotsClear() {}
void SysEventsPurge(std::uint8_t) {}
