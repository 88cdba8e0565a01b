/*
 * Sets up the PLC kernel for a test and supplies probes that record breakpoint hits, retain saves
 * and retain restores in global vectors. DebugReset empties the hits and PlcKernelStart the
 * restores, but nothing here empties retainSaves, so a test that counts saves clears it first.
 * PlcKernelStart and PlcKernelEnd form a pair around each test of the fixture.
 */
#include "tests/plclink/kernel/plc_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "host/kernel/clock.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/segment_pointers.h"
#include "plclink/kernel/target_settings.h"

std::vector<CapturePointRecord> capturePointHits;

// The debugging part, replaced by a probe that records the trap's calls.
void DebugReset() {
  capturePointHits.clear();
}
void DebugCodeDiscarded() {}
void DebugCodeRestarted() {}
void DebugCodeSwitched() {}
void CapturePointsArm() {}
void CapturePointsDisarm() {}
void CapturePointHit(std::uint32_t address, double st0, std::uint32_t value,
                     std::uint32_t framePointer) {
  capturePointHits.push_back({address, st0, value, framePointer});
}

std::vector<std::uint32_t> retainSaves;

std::vector<RetainRestoreRecord> retainRestores;

void SaveRetainImage(std::uint32_t source, std::uint32_t) {
  retainSaves.push_back(source);
}
void RestoreRetainImage(std::uint32_t destination, std::uint32_t size) {
  retainRestores.push_back({destination, size});
}

std::uint32_t MWord(std::uint32_t offset) {
  std::uint32_t v;
  std::memcpy(&v, At(SegmentPointerLoad(kSegmentM) + offset), sizeof v);
  return v;
}

void MWordSet(std::uint32_t offset, std::uint32_t value) {
  std::memcpy(At(SegmentPointerLoad(kSegmentM) + offset), &value, sizeof value);
}

// The assertion returns from this function only: after 30 s without a waiter the caller goes on,
// with the failure recorded.
void AwaitTimedWaiter() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host::ClockWaiters() == 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  ASSERT_GT(host::ClockWaiters(), 0u);
}

void PlcKernelStart() {
  host::ClockSetManual(true);
  ASSERT_TRUE(PlcMemoriesAllocate(kDefaultMemorySize));
  ASSERT_TRUE(PlcTrapInstall());
  // Cleared before PlcInit, so that the list keeps any restore made by the start itself.
  retainRestores.clear();
  PlcInit();
}

// The trap goes before the memories, the reverse of the order at the start.
void PlcKernelEnd() {
  PlcTrapRemove();
  PlcMemoriesFree();
  TargetRetainBufferFree();
}

void PlcKernelTest::SetUp() {
  PlcKernelStart();
}

void PlcKernelTest::TearDown() {
  PlcKernelEnd();
}
