/*
 * Answers the framework's questions about task slots from a table that the tests fill. A test
 * calls Reset, then Assign for the slots that should count as occupied; TaskRunSlot runs no POU
 * but notes the tick, which Runs and RunTicks report. One mutex guards it all, as tests and
 * framework use different threads.
 */
#include "tests/plclink/kernel/task_slots_probe.h"

#include <mutex>

#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/task_slots.h"

namespace {

constexpr int kSlots = 100;

struct Probe {
  std::mutex lock;
  bool assigned[kSlots] = {};
  std::vector<std::uint64_t> ticks[kSlots];
};
Probe probe;

} // namespace

namespace task_probe {

void Reset() {
  std::lock_guard<std::mutex> guard(probe.lock);
  for (int slot = 0; slot < kSlots; ++slot) {
    probe.assigned[slot] = false;
    probe.ticks[slot].clear();
  }
}

void Assign(std::uint16_t slot) {
  std::lock_guard<std::mutex> guard(probe.lock);
  probe.assigned[slot] = true;
}

int Runs(std::uint16_t slot) {
  std::lock_guard<std::mutex> guard(probe.lock);
  return static_cast<int>(probe.ticks[slot].size());
}

std::vector<std::uint64_t> RunTicks(std::uint16_t slot) {
  std::lock_guard<std::mutex> guard(probe.lock);
  return probe.ticks[slot];
}

} // namespace task_probe

bool TaskSlotAssigned(std::uint16_t slot) {
  std::lock_guard<std::mutex> guard(probe.lock);
  // Only this query accepts a slot of 100 or more.
  return slot < kSlots && probe.assigned[slot];
}

bool TaskRunSlot(std::uint16_t slot) {
  FbSystem *system = FbSystemCurrent();
  std::lock_guard<std::mutex> guard(probe.lock);
  // Without a current system the run still counts, with tick 0.
  probe.ticks[slot].push_back(system == nullptr ? 0 : system->tickCounter.load());
  return true;
}
