#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "host/kernel/kernel.h"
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

// Interrupt handlers enter level 7 and must never wait for the mutex.
TEST_F(FbTest, LevelSevenDoesNotWaitForTheMutex) {
  std::promise<void> held;
  std::promise<void> release;
  std::thread owner([&] {
    HANDLE mutex = CreateMutex(nullptr, FALSE, "SYSTEM_Mutex");
    WaitForSingleObject(mutex, INFINITE);
    held.set_value();
    release.get_future().wait();
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  held.get_future().wait();
  auto entered = std::async(std::launch::async, [] {
    FbCriticalScope interrupts(kFbCriticalInterrupts);
    return true;
  });
  EXPECT_EQ(entered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  release.set_value();
  owner.join();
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

// Two threads and a tick callback write and read one 8-byte object, each
// value with equal halves; a torn value has unequal ones.
struct Stress {
  std::uint64_t cell;
  std::uint16_t handle;
  std::uint32_t tickValue;
  std::atomic<int> torn;
  std::atomic<int> ticks;
};
Stress stress;

bool Whole(std::uint64_t v) {
  return (v >> 32) == (v & 0xFFFFFFFFu);
}
std::uint64_t Pattern(std::uint32_t k) {
  return (std::uint64_t{k} << 32) | k;
}

// In interrupt context: the object through its handle, then a level-7
// section that copies the cell itself in two halves.
int StressTick() {
  std::uint64_t read = 0;
  FbObjectRead(stress.handle, 700, &read);
  stress.torn += !Whole(read);
  const std::uint64_t value = Pattern(stress.tickValue += 3);
  FbObjectWrite(stress.handle, 0, &value);

  const std::int16_t saved = FbCriticalLevel();
  FbCriticalSet(kFbCriticalInterrupts);
  std::uint32_t halves[2];
  std::memcpy(&halves[0], reinterpret_cast<const char *>(&stress.cell), 4);
  std::memcpy(&halves[1], reinterpret_cast<const char *>(&stress.cell) + 4, 4);
  FbCriticalSet(saved);
  stress.torn += halves[0] != halves[1];
  ++stress.ticks;
  return 1;
}

TEST_F(FbTest, EightByteObjectIsNeverTorn) {
  stress.cell = 0;
  stress.torn = 0;
  stress.ticks = 0;
  ASSERT_EQ(FbObjectAdd(700, 8,
                        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&stress.cell)),
                        &stress.handle),
            kFbDone);
  ASSERT_EQ(EtsRegisterCallback(ETS_CB_TICK, StressTick, 0, 1), 1);
  std::atomic<bool> stop{false};
  auto worker = [&](std::uint32_t seed) {
    for (std::uint32_t k = 0; !stop; ++k) {
      const std::uint64_t value = Pattern(seed + k * 3);
      FbObjectWriteByIndex(700, &value);
      std::uint64_t read = 0;
      FbObjectReadByIndex(700, &read);
      stress.torn += !Whole(read);
    }
  };
  std::thread first(worker, 1);
  std::thread second(worker, 2);
  // Paced, so that the ticks interleave with the threads instead of queueing
  // up behind their sections.
  for (int tick = 0; tick < 500; ++tick) {
    host::ClockAdvance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  first.join();
  second.join();
  ASSERT_EQ(EtsRegisterCallback(ETS_CB_TICK, StressTick, 0, 0), 1);
  EXPECT_GT(stress.ticks.load(), 0);
  EXPECT_EQ(stress.torn.load(), 0);
}

} // namespace
