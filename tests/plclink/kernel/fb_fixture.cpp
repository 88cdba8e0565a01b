/*
 * Supplies the block callbacks and set-up shared by the framework tests. The callbacks take their
 * orders from testBlockLog and record calls there, while a manual clock drives the cycles.
 */
#include "tests/plclink/kernel/fb_fixture.h"

#include <new>

#include "host/kernel/kernel.h"

TestBlockLog testBlockLog;

FbInstance *TestBlockCreate(FbSystem *, const char *, std::uint16_t) {
  if (testBlockLog.createFails) {
    return nullptr;
  }
  // Zeroed, so cycles starts at 0. The other callbacks cast the base pointer back, which requires
  // base to stay the first member.
  TestBlock *block = new (std::nothrow) TestBlock{};
  return block == nullptr ? nullptr : &block->base;
}

std::uint16_t TestBlockStart(FbSystem *, FbInstance *) {
  ++testBlockLog.starts;
  return testBlockLog.startFails ? 0 : 1;
}

void TestBlockCycle(FbSystem *, FbInstance *instance) {
  ++reinterpret_cast<TestBlock *>(instance)->cycles;
}

std::uint16_t TestBlockDestroy(FbSystem *, FbInstance *instance) {
  // Refusing leaves the block allocated, so the test that asked for it must delete it.
  if (testBlockLog.destroyFails) {
    return 0;
  }
  testBlockLog.destroyed.push_back(instance->instanceType);
  if (testBlockLog.destroyPostsTo != nullptr) {
    testBlockLog.destroyPostResults.push_back(
        FbMessageSend(testBlockLog.destroyPostsTo, 1, instance->instanceType, 0, 0, 0));
  }
  delete reinterpret_cast<TestBlock *>(instance);
  return 1;
}

void RunTicks(int n) {
  host::ClockAdvance(static_cast<std::uint64_t>(n));
}

void FbTest::SetUp() {
  testBlockLog = TestBlockLog{};
  host::ClockSetManual(true);
  ASSERT_EQ(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), kFbDone);
}

void FbTest::TearDown() {
  // Reset first, so that a refusal or post target left by the test does not disturb the
  // destruction below.
  testBlockLog = TestBlockLog{};
  if (FbSystemCurrent() != nullptr) {
    EXPECT_EQ(FbSystemDestroy(), kFbDone);
  }
}

std::uint16_t FbTest::RegisterType(std::uint16_t typeNumber) {
  std::uint16_t handle = 0;
  EXPECT_EQ(FbTypeRegister("FB TEST", typeNumber, TestBlockCreate, TestBlockStart, TestBlockCycle,
                           TestBlockDestroy, &handle),
            kFbDone);
  return handle;
}

FbInstance *FbTest::CreateInstance(std::uint16_t typeHandle, std::uint16_t instanceType,
                                   std::uint16_t *handle) {
  std::uint16_t h = 0;
  EXPECT_EQ(FbInstanceCreate(typeHandle, "TEST", instanceType, &h), kFbDone);
  if (handle != nullptr) {
    *handle = h;
  }
  // Handles count from 1, the arrays from 0.
  return h == 0 ? nullptr : system()->types[typeHandle - 1].instances[h - 1];
}
