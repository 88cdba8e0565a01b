// The soft PLC as the driver's tests need it: five segments the test can
// reach, readiness and publication under the test's control, and a record of
// what the driver handed to the start-up. Built into a test build of the
// plug-in in place of the real start-up.
#include <atomic>
#include <cstring>

#include "plclink/driver/driver_object.h"
#include "plclink/driver/driver_settings.h"
#include "plclink/driver/plc_formats.h"
#include "plclink/driver/plc_system.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

std::atomic<std::uint32_t> PlcReadyFlag;

namespace {

constexpr std::uint32_t kSegmentSize[kAreaCount] = {64, 64, 4096, 256, 1024};

alignas(8) std::uint8_t SegmentMemory[kAreaCount][4096];
std::uint32_t SegmentPointers[kAreaCount];
DriverSettings StartSettings;
std::atomic<int> Starts;
std::atomic<int> Stops;
std::atomic<int> ReadyOnStart{1};
std::atomic<int> PublishOnStart{1};

void Publish(bool publish) {
  for (unsigned area = 0; area < kAreaCount; ++area)
    __atomic_store_n(&SegmentPointers[area],
                     publish ? std::uint32_t(reinterpret_cast<std::uintptr_t>(SegmentMemory[area]))
                             : 0,
                     __ATOMIC_RELEASE);
}

} // namespace

int StartPlcSystem(std::uint32_t **iCell, std::uint32_t **qCell, std::uint32_t **mCell,
                   std::uint32_t **retainCell, std::uint32_t **gvCell, DriverSettings *settings) {
  std::uint32_t **cells[kAreaCount] = {iCell, qCell, mCell, retainCell, gvCell};
  for (unsigned area = 0; area < kAreaCount; ++area)
    *cells[area] = &SegmentPointers[area];
  StartSettings = *settings;
  Publish(PublishOnStart != 0);
  PlcReadyFlag = ReadyOnStart ? 1 : 0;
  ++Starts;
  return 1;
}

void StopPlcSystem() {
  PlcReadyFlag = 0;
  Publish(false);
  ++Stops;
}

std::uint32_t PlcSegmentSize(unsigned area) {
  return area < kAreaCount && SegmentPointers[area] ? kSegmentSize[area] : 0;
}

// The next start reports ready (or not) and publishes its segments (or not).
PROBE_EXPORT void probe_configure(int ready, int publish) {
  ReadyOnStart = ready;
  PublishOnStart = publish;
}

PROBE_EXPORT void probe_set_ready(int ready) {
  PlcReadyFlag = ready ? 1 : 0;
}

PROBE_EXPORT int probe_starts() {
  return Starts;
}

PROBE_EXPORT int probe_stops() {
  return Stops;
}

PROBE_EXPORT void probe_settings(DriverSettings *out) {
  *out = StartSettings;
}

PROBE_EXPORT std::uint8_t *probe_segment(unsigned area, std::uint32_t *size) {
  *size = kSegmentSize[area];
  return SegmentMemory[area];
}

PROBE_EXPORT ProtocolDriver *probe_driver_object() {
  return DriverObject;
}
