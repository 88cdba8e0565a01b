#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "plclink/kernel/fb_kernel.h"
#include "tests/plclink/kernel/fb_fixture.h"

namespace {

// True when another thread can enter and leave the full level within a
// generous bound, i.e. the calling thread holds nothing.
bool OtherThreadCanEnter() {
  auto other = std::async(std::launch::async, [] {
    FbCriticalScope critical;
    return true;
  });
  return other.wait_for(std::chrono::seconds(20)) == std::future_status::ready && other.get();
}

TEST_F(FbTest, SectionsNestAndStrayLeavesAreHarmless) {
  EXPECT_EQ(FbCriticalLevel(), 0);
  EXPECT_EQ(FbCriticalSet(0), 0); // a leave without an enter
  EXPECT_EQ(FbCriticalSet(3), 0);
  EXPECT_TRUE(OtherThreadCanEnter());

  FbCriticalSet(kFbCriticalFull);
  FbCriticalSet(kFbCriticalInterrupts);
  FbCriticalSet(kFbCriticalFull);
  // Framework operations take the section themselves inside a held one.
  EXPECT_EQ(FbEventLogWrite(1, 0, 0, 0, 0, 0), kFbDone);
  for (int i = 0; i < 3; ++i) {
    FbCriticalSet(0);
  }
  EXPECT_TRUE(OtherThreadCanEnter());
  FbCriticalSet(0);
  EXPECT_TRUE(OtherThreadCanEnter());
}

TEST_F(FbTest, DeepNestingStaysBalanced) {
  for (int i = 0; i < 40; ++i) {
    FbCriticalSet(i % 2 ? kFbCriticalInterrupts : kFbCriticalFull);
  }
  for (int i = 0; i < 40; ++i) {
    FbCriticalSet(0);
  }
  EXPECT_TRUE(OtherThreadCanEnter());
}

TEST_F(FbTest, SectionWorksWithoutASystem) {
  ASSERT_EQ(FbSystemDestroy(), kFbDone);
  {
    FbCriticalScope full;
    FbCriticalScope interrupts(kFbCriticalInterrupts);
  }
  EXPECT_TRUE(OtherThreadCanEnter());
}

// Two threads and the tick context write and read one 8-byte object, each
// value with equal halves; a torn value has unequal ones.
TEST_F(FbTest, EightByteObjectIsNeverTorn) {
  static std::uint64_t cell;
  cell = 0;
  std::uint16_t handle = 0;
  ASSERT_EQ(FbObjectAdd(700, 8, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&cell)),
                        &handle),
            kFbDone);
  std::atomic<int> torn{0};
  std::atomic<bool> stop{false};
  auto whole = [](std::uint64_t v) { return (v >> 32) == (v & 0xFFFFFFFFu); };
  auto pattern = [](std::uint32_t k) { return (std::uint64_t{k} << 32) | k; };

  auto worker = [&](std::uint32_t seed) {
    for (std::uint32_t k = 0; k < 20000; ++k) {
      const std::uint64_t value = pattern(seed + k * 3);
      FbObjectWriteByIndex(700, &value);
      std::uint64_t read = 0;
      FbObjectReadByIndex(700, &read);
      torn += !whole(read);
    }
  };
  // Interrupt context: the object through its handle, and a level-7 reader
  // that copies the cell itself in two halves.
  auto tick = [&] {
    std::uint32_t k = 0;
    while (!stop) {
      FbKernelInterruptsOff();
      std::uint64_t read = 0;
      FbObjectRead(handle, 700, &read);
      torn += !whole(read);
      const std::uint64_t value = pattern(k += 3);
      FbObjectWrite(handle, 0, &value);
      FbKernelInterruptsOn();

      const std::int16_t saved = FbCriticalLevel();
      FbCriticalSet(kFbCriticalInterrupts);
      std::uint32_t halves[2];
      std::memcpy(&halves[0], reinterpret_cast<const char *>(&cell), 4);
      std::memcpy(&halves[1], reinterpret_cast<const char *>(&cell) + 4, 4);
      FbCriticalSet(saved);
      torn += halves[0] != halves[1];
    }
  };
  std::thread ticker(tick);
  std::thread first(worker, 1);
  std::thread second(worker, 2);
  first.join();
  second.join();
  stop = true;
  ticker.join();
  EXPECT_EQ(torn.load(), 0);
}

} // namespace
