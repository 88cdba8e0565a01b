/*
 * Checks the life of the whole system: what creation registers and acquires, how ticks move the
 * clock, and what destruction gives back. Creating while a system exists changes nothing, so tests
 * that want other settings destroy the current one first. After a new creation, counts, clock, log
 * and handles start afresh. The last test uses no fixture and runs the operations with no system
 * present.
 */
#include <cstring>
#include <functional>
#include <string>

#include "host/kernel/kernel.h"
#include "tests/plclink/kernel/fb_fixture.h"

namespace {

TEST_F(FbTest, SystemObjectsAreRegisteredInOrderWithTheirValues) {
  const struct {
    std::uint16_t index;
    std::uint16_t size;
  } expected[] = {{1, 32}, {2, 2},  {3, 2},  {4, 2},  {5, 2},  {6, 2},   {7, 4},  {8, 2},
                  {9, 2},  {10, 2}, {11, 4}, {12, 4}, {13, 2}, {14, 2},  {15, 2}, {16, 1},
                  {17, 2}, {18, 2}, {19, 4}, {20, 4}, {21, 1}, {22, 32}, {23, 2}, {30, 4},
                  {31, 4}, {32, 4}, {33, 4}, {34, 4}, {35, 4}};
  // Handles follow the order of the table from 0 to 28, and handle 29 is the first without an
  // object.
  std::uint16_t handle = 0;
  for (const auto &e : expected) {
    std::uint16_t index = 0;
    std::uint16_t size = 0;
    ASSERT_EQ(FbObjectGetInfo(handle, &index, nullptr, &size), kFbDone);
    EXPECT_EQ(index, e.index) << "handle " << handle;
    EXPECT_EQ(size, e.size) << "index " << e.index;
    ++handle;
  }
  EXPECT_EQ(FbObjectGetInfo(handle, nullptr, nullptr, nullptr), kFbBadObjectHandle);

  // 32 bytes is the full size of objects 1 and 22, and a read copies that many whatever the length
  // of the text.
  char text[32];
  ASSERT_EQ(FbObjectReadByIndex(1, text), kFbDone);
  EXPECT_STREQ(text, "ETS Implementation");
  ASSERT_EQ(FbObjectReadByIndex(22, text), kFbDone);
  EXPECT_STREQ(text, "QUORVALE-System for ETS");
  const struct {
    std::uint16_t index;
    std::uint32_t value;
  } values[] = {{2, 10},          {3, 312}, {4, 10}, {5, 40},  {6, 0},  {8, 0},    {9, 0}, {10, 29},
                {11, 0x31CEFC83}, {14, 0},  {15, 0}, {16, 32}, {17, 0}, {18, 100}, {23, 0}};
  for (const auto &v : values) {
    // A read fills just the object's own size, for example 2 bytes for index 2, so the remaining
    // bytes must be zero beforehand for the comparison to hold.
    std::uint32_t value = 0;
    ASSERT_EQ(FbObjectReadByIndex(v.index, &value), kFbDone);
    EXPECT_EQ(value, v.value) << "index " << v.index;
  }
}

TEST_F(FbTest, TimeCountsTicksInTenthsOfAMillisecond) {
  RunTicks(7);
  EXPECT_EQ(FbSystemTime(), 70u);
  std::uint32_t low = 0;
  // Object 7 counts ticks, not time: 7 ticks read as 7 here and as 70 from FbSystemTime, ten units
  // for each tick.
  ASSERT_EQ(FbObjectReadByIndex(7, &low), kFbDone);
  EXPECT_EQ(low, 7u);
}

TEST_F(FbTest, CreateSetsUpTheKernelAndDestroyUndoesIt) {
  EXPECT_EQ(host::TimerPeriod(), 1u);
  EXPECT_EQ(host::TimeSlice(), 2u);
  // Creating a mutex whose name is taken returns a handle to the existing one and sets
  // ERROR_ALREADY_EXISTS, which shows that the system holds it. The error must be read before
  // another call replaces it.
  HANDLE mutex = CreateMutex(nullptr, FALSE, "SYSTEM_Mutex");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CloseHandle(mutex));

  // Counted after the test's own mutex handle is closed, so the drop by one belongs to the system.
  const std::size_t handles = host::HandleCount();
  ASSERT_EQ(FbSystemDestroy(), kFbDone);
  EXPECT_EQ(host::HandleCount(), handles - 1);
  // Removing a callback that is not registered fails.
  EXPECT_EQ(EtsRegisterCallback(ETS_CB_TICK, FbTickCallback, 0, 0), 0);
  EXPECT_EQ(EtsRegisterCallback(ETS_CB_TICK, FbSlowTickCallback, 0, 0), 0);
}

TEST_F(FbTest, CreateKeepsAnExistingSystem) {
  // The answer is kFbDone although the arguments are ignored, so success does not mean that the
  // new settings apply.
  EXPECT_EQ(FbSystemCreate(1, "other", 7, 1, 1, 0, 0), kFbDone);
  EXPECT_STREQ(system()->name, "ETS Implementation");
  EXPECT_EQ(system()->systemId, 100);
}

TEST_F(FbTest, NamesAreCutAt31Characters) {
  ASSERT_EQ(FbSystemDestroy(), kFbDone);
  const std::string longName(40, 'x');
  ASSERT_EQ(FbSystemCreate(32, longName.c_str(), 100, 10, 40, 0, 0), kFbDone);
  // The name field has 32 bytes: 31 characters and the closing zero.
  EXPECT_EQ(std::string(system()->name), std::string(31, 'x'));
}

TEST_F(FbTest, DestroyThenCreateGivesAFreshSystem) {
  // Leaves an instance, a timer, a log entry, an object and some elapsed ticks behind, so that
  // each can be checked for being gone after the new creation.
  const std::uint16_t type = RegisterType();
  CreateInstance(type, 3);
  std::uint16_t timer = 0;
  ASSERT_EQ(FbTimerCreate(1, &timer), kFbDone);
  ASSERT_EQ(FbEventLogWrite(1, 2, 4, 3, 4, 5), kFbDone);
  // Static storage keeps the address valid for as long as the dictionary refers to it.
  static std::uint32_t cell = 0;
  ASSERT_EQ(FbObjectAdd(9000, 4,
                        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&cell)),
                        nullptr),
            kFbDone);
  RunTicks(3);

  ASSERT_EQ(FbSystemDestroy(), kFbDone);
  EXPECT_EQ(FbSystemCurrent(), nullptr);
  EXPECT_EQ(FbSystemDestroy(), kFbNoSystem);
  ASSERT_EQ(FbSystemCreate(32, "again", 100, 10, 40, 0, 0), kFbDone);

  EXPECT_EQ(system()->typeCount, 0);
  EXPECT_EQ(system()->instanceCount, 0);
  EXPECT_EQ(system()->timerCount, 0);
  EXPECT_EQ(system()->objectCount, 29);
  EXPECT_EQ(FbSystemTime(), 0u);
  EXPECT_EQ(FbInstanceFind(3, nullptr, nullptr, nullptr), kFbInstanceUnused);
  EXPECT_EQ(FbObjectFind(9000, nullptr), kFbObjectNotFound);
  EXPECT_EQ(FbEventLogRead(nullptr), kFbEventLogEmpty);
  // The old timer handle must not reach anything in the new system.
  EXPECT_EQ(FbTimerGet(timer, nullptr, nullptr), kFbBadTimerHandle);
  // Type handles start again from 1.
  EXPECT_EQ(RegisterType(), 1);
}

TEST_F(FbTest, DestroyRemovesInstancesNewestFirst) {
  const std::uint16_t typeA = RegisterType(1);
  const std::uint16_t typeB = RegisterType(2);
  FbInstance *first = CreateInstance(typeA, 1);
  CreateInstance(typeB, 2);
  CreateInstance(typeA, 3);
  // Each block's destroy function now posts to the first instance and logs the result.
  testBlockLog.destroyPostsTo = first;

  ASSERT_EQ(FbSystemDestroy(), kFbDone);
  // The order follows creation across both types; going type by type would not put 2 between 3 and
  // 1.
  EXPECT_EQ(testBlockLog.destroyed, (std::vector<std::uint16_t>{3, 2, 1}));
  // The two later blocks reach the first one; the first one is gone by then.
  EXPECT_EQ(testBlockLog.destroyPostResults, (std::vector<std::uint16_t>{1, 1, 0}));
}

TEST(FbNoSystem, EveryOperationFailsCleanly) {
  ASSERT_EQ(FbSystemCurrent(), nullptr);
  std::uint16_t h = 7;
  std::uint32_t v = 7;
  // A value other than null, so that the check after the loop proves that FbInstanceFind cleared
  // it even though it failed.
  FbInstance *instance = reinterpret_cast<FbInstance *>(1);
  FbMessage message{};
  FbEventLogEntry entry{};
  // The lambdas run later, one by one in the loop, and those that capture by reference share h, v
  // and instance. The common signature lets calls with different arguments be checked against one
  // error.
  const std::function<FbError()> operations[] = {
      [] { return FbSystemDestroy(); },
      [&] {
        return FbTypeRegister("x", 1, TestBlockCreate, TestBlockStart, TestBlockCycle,
                              TestBlockDestroy, &h);
      },
      [&] { return FbInstanceCreate(1, "x", 1, &h); },
      [] { return FbInstanceConfigure(1, 1, 1, 1, 0); },
      [] { return FbInstanceDestroy(1, 1); },
      [] { return FbInstanceCommand(1, 1, 1); },
      [&] { return FbInstanceFind(1, &h, &h, &instance); },
      [&] { return FbObjectAdd(1, 4, 0, &h); },
      [&] { return FbObjectFind(1, &v); },
      [&] { return FbObjectFindHandle(1, &h); },
      [&] { return FbObjectReadByIndex(1, &v); },
      [&] { return FbObjectWriteByIndex(1, &v); },
      [&] { return FbObjectRead(0, 0, &v); },
      [&] { return FbObjectWrite(0, 0, &v); },
      [] { return FbObjectDelete(1); },
      [&] { return FbObjectGetInfo(0, &h, &v, &h); },
      [] { return FbObjectSetBitsByIndex(1, 1); },
      [] { return FbObjectClearBitsByIndex(1, 1); },
      [] { return FbObjectSetBits(0, 0, 1); },
      [] { return FbObjectClearBits(0, 0, 1); },
      [&] { return FbTimerCreate(1, &h); },
      [&] { return FbTimerGet(1, &v, &h); },
      [] { return FbTimerSet(1, 1); },
      [] { return FbTimerDelete(1); },
      [] { return FbTimerControl(1, 1); },
      [] { return FbEventLogWrite(1, 1, 1, 1, 1, 1); },
      [&] { return FbEventLogRead(&entry); },
      [] { return FbEventLogClear(); },
      [] { return FbLoopStart(nullptr); },
      [] { return FbLoopStop(); },
  };
  for (const auto &operation : operations) {
    EXPECT_EQ(operation(), kFbNoSystem);
  }
  EXPECT_EQ(instance, nullptr);
  // These calls have no error code to return; 0 stands for failure or for nothing there. From here
  // on instance is null, so the mailbox calls must cope with a null address and a missing system
  // together.
  EXPECT_EQ(FbMessagePost(instance, &message), 0);
  EXPECT_EQ(FbMessageSend(instance, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(FbMessageBroadcast(&message), 0);
  EXPECT_EQ(FbMessageBroadcastArgs(1, 0, 0, 0, 0), 0);
  EXPECT_EQ(FbMessageGet(instance, &message), 0);
  EXPECT_EQ(FbMessagePending(instance), 0);
  EXPECT_EQ(FbMailboxInit(instance), 0);
  EXPECT_EQ(FbMailboxReset(instance), 0);
  EXPECT_EQ(FbEventLogPending(), 0);
  EXPECT_EQ(FbSystemTime(), 0u);
}

} // namespace
