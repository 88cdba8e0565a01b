// The driver's TX thread reads PLC memory while downloads free and replace
// the data memory: the code lock keeps every read on live memory (the
// address sanitizer reports any read of freed memory), and a read between
// the two sees no segments.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/kernel/memory_check.h"
#include "plclink/driver/plc_transfer.h"
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/target_settings.h"
#include "tests/plclink/kernel/plc_fixture.h"
#include "tests/plclink/kernel/plc_loader.h"

namespace {

using MemoryLockTest = PlcKernelTest;

TEST_F(MemoryLockTest, ReadsNeverTouchFreedDataMemory) {
  for (unsigned area = 0; area < kAreaCount; ++area)
    SegmentCell[area] = &SegmentPointers[area];
  ASSERT_EQ(plctest::LoadProgram("plc_counter"), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, refused{0};
  std::thread tx([&] {
    PlcRequest request;
    request.area = 2; // M
    request.format = kFormatDWord;
    request.count = 64;
    double values[64];
    while (!stop) {
      (PlcRequestRead(request, values) == 0 ? reads : refused)++;
    }
  });
  for (int download = 0; download < 20; ++download) {
    const std::uint32_t old = DataMemBase();
    ASSERT_EQ(DataMemAlloc(kDefaultMemorySize), 1);
    // The program went with its data: nothing published, nothing to run.
    for (std::uint32_t cell : SegmentPointers)
      ASSERT_EQ(cell, 0u);
    ASSERT_EQ(CodeStateGet(), kCodeNoProgram);
    // Registered again under its new address, no longer under the old one.
    EXPECT_TRUE(host::MemoryRegionCheck(DataMemBase(), kDefaultMemorySize, true));
    if (old != DataMemBase()) {
      EXPECT_FALSE(host::MemoryRegionCheck(old, 4, false));
    }
    ASSERT_EQ(plctest::LoadProgram("plc_counter"), 0);
  }
  // Let the reader get through at least once more on the live memory.
  const int before = reads;
  for (int i = 0; i < 100000 && reads == before; ++i)
    std::this_thread::yield();
  stop = true;
  tx.join();
  EXPECT_GT(reads, before);
  for (unsigned area = 0; area < kAreaCount; ++area)
    SegmentCell[area] = nullptr;
}

TEST(CodeLock, NestsOnTheWritingThreadAndKeepsOthersOut) {
  CodeLockWriter outer;
  {
    CodeLockWriter inner;
    CodeLockReader shared; // the writer passes its own shared side
    EXPECT_TRUE(CodeLockHeldExclusive());
  }
  EXPECT_TRUE(CodeLockHeldExclusive());
  bool tried = true;
  std::thread([&] {
    CodeLockTryReader reader;
    tried = reader.owns();
  }).join();
  EXPECT_FALSE(tried);
}

} // namespace
