// In place of the system events' stand-in: every raise is handed to the
// test's probe, if it set one.
#include "system_events_probe.h"

#include "plclink/kernel/kernel_peers.h"

std::function<void(std::uint16_t event)> SysEventProbe;

bool SysEventRaise(std::uint16_t event, std::uint32_t, std::uint32_t) {
  if (SysEventProbe)
    SysEventProbe(event);
  return event <= 50;
}
void SysEventsInit() {}
void TaskSlotsClear() {}
void SysEventsPurge(std::uint8_t) {}
