/*
 * Takes block instances through their life in the framework: type registration, creation,
 * configuration, commands, lookup and destruction. Types and instances are addressed by handles
 * that start at 1, and each instance publishes 15 objects in a dictionary shared with the system's
 * own 29. The tests therefore check both the returned error and the counters, since a failed step
 * must leave known numbers behind. The block callbacks of the fixture supply the failures.
 */
#include <cstring>
#include <string>

#include "tests/plclink/kernel/fb_fixture.h"

namespace {

TEST_F(FbTest, TypeRegistration) {
  std::uint16_t first = RegisterType(10);
  EXPECT_EQ(first, 1);
  std::uint16_t again = 0;
  EXPECT_EQ(FbTypeRegister("FB TEST", 10, TestBlockCreate, TestBlockStart, TestBlockCycle,
                           TestBlockDestroy, &again),
            kFbDone);
  // Registering the same type number again returns the existing handle and uses no further slot.
  EXPECT_EQ(again, first);
  EXPECT_EQ(system()->typeCount, 1);

  std::uint16_t h = 0;
  EXPECT_EQ(
      FbTypeRegister("FB NULL", 11, TestBlockCreate, nullptr, TestBlockCycle, TestBlockDestroy, &h),
      kFbNullCallback);
  // The refused type left the second slot free, so the loop below starts with handle 2: number 11
  // gives 11 - 9 = 2, and number 14 gives the fifth and last slot.
  EXPECT_EQ(system()->types[1].used, 0);
  for (std::uint16_t number = 11; number <= 14; ++number) {
    EXPECT_EQ(RegisterType(number), number - 9);
  }
  EXPECT_EQ(FbTypeRegister("FB SIXTH", 15, TestBlockCreate, TestBlockStart, TestBlockCycle,
                           TestBlockDestroy, &h),
            kFbTypeTableFull);
  // A full table still finds the types it holds.
  EXPECT_EQ(RegisterType(14), 5);
  EXPECT_EQ(system()->typeCount, 5);
}

TEST_F(FbTest, InstanceCreationErrors) {
  const std::uint16_t type = RegisterType();
  // The pair 0/0 is wrong twice and shows the order of the checks: the instance type is judged
  // before the type handle. Handle 2 is within range but has no type registered.
  const struct {
    std::uint16_t typeHandle;
    std::uint16_t instanceType;
    FbError expected;
  } cases[] = {
      {type, 0, kFbBadInstanceType}, {type, 61, kFbBadInstanceType}, {0, 1, kFbBadTypeHandle},
      {6, 1, kFbBadTypeHandle},      {2, 1, kFbBadTypeHandle},       {0, 0, kFbBadInstanceType},
  };
  for (const auto &c : cases) {
    std::uint16_t h = 0;
    EXPECT_EQ(FbInstanceCreate(c.typeHandle, "x", c.instanceType, &h), c.expected)
        << c.typeHandle << "/" << c.instanceType;
  }
  testBlockLog.createFails = true;
  std::uint16_t h = 0;
  EXPECT_EQ(FbInstanceCreate(type, "x", 1, &h), kFbCreateFailed);
  testBlockLog.createFails = false;
  EXPECT_EQ(system()->instanceCount, 0);
  EXPECT_EQ(system()->objectCount, 29);

  // 60 is the highest instance type accepted, and it may repeat. The three slots of the type are
  // what runs out.
  for (std::uint16_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(FbInstanceCreate(type, "x", 60, &h), kFbDone);
    EXPECT_EQ(h, i);
  }
  EXPECT_EQ(FbInstanceCreate(type, "x", 60, &h), kFbNoInstanceSlot);
  EXPECT_EQ(system()->instanceCount, 3);
  EXPECT_EQ(system()->types[0].instanceCount, 3);
}

TEST_F(FbTest, InstancePublishesItsFifteenObjects) {
  const std::uint16_t type = RegisterType(213);
  FbInstance *in = CreateInstance(type, 24);
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in->name, "TEST");
  EXPECT_EQ(in->status, kFbStatusInCycle);
  EXPECT_EQ(system()->objectCount, 29 + 15);
  // In object order: entry 0 belongs to object 1. Two entries point into the type table, because
  // name and number of the type are not kept per instance.
  const void *expected[] = {in->name,
                            &in->instanceType,
                            &in->state,
                            &in->reportedState,
                            &in->userWord,
                            &in->request,
                            &in->status,
                            &in->dividerReload,
                            &in->divider,
                            &in->dividerCountDown,
                            &in->timeBase,
                            &in->cycleTime,
                            system()->types[0].name,
                            &system()->types[0].typeNumber,
                            &in->longestCycleTime};
  for (int n = 1; n <= 15; ++n) {
    std::uint32_t address = 0;
    // An object's index is the instance type times 1000 plus its number, here 24001 to 24015.
    ASSERT_EQ(FbObjectFind(static_cast<std::uint16_t>(24000 + n), &address), kFbDone) << n;
    EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(expected[n - 1])) << n;
  }
  std::uint16_t number = 0;
  ASSERT_EQ(FbObjectReadByIndex(24014, &number), kFbDone);
  EXPECT_EQ(number, 213);
}

TEST_F(FbTest, InstanceThatCannotPublishItsObjectsIsNotKept) {
  const std::uint16_t type = RegisterType();
  // Static, so its address stays valid while the dictionary refers to it.
  static std::uint32_t cell;
  const std::uint32_t address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&cell));
  // Leave room for 10 of the 15 objects.
  while (system()->objectCount < kFbObjects - 10) {
    ASSERT_EQ(FbObjectAdd(9999, 4, address, nullptr), kFbDone);
  }
  std::uint16_t h = 0;
  EXPECT_EQ(FbInstanceCreate(type, "x", 5, &h), kFbDictionaryFull);
  // The block already existed when the dictionary ran full, so it is destroyed again, and the
  // objects added up to then are taken back.
  EXPECT_EQ(testBlockLog.destroyed, (std::vector<std::uint16_t>{5}));
  EXPECT_EQ(system()->objectCount, kFbObjects - 10);
  EXPECT_EQ(system()->instanceCount, 0);
  EXPECT_EQ(FbInstanceFind(5, nullptr, nullptr, nullptr), kFbInstanceUnused);
}

// Configure, destroy and command share their checks and their order.
TEST_F(FbTest, InstanceHandleErrors) {
  const std::uint16_t type = RegisterType();
  CreateInstance(type, 1);
  // Rows with two errors fix the order of the checks: 0/0 reports the type handle, and 4/9 the
  // instance handle before the unused type.
  const struct {
    std::uint16_t typeHandle;
    std::uint16_t instanceHandle;
    FbError expected;
  } cases[] = {
      {0, 1, kFbBadTypeHandle},        {6, 1, kFbBadTypeHandle},        {0, 0, kFbBadTypeHandle},
      {type, 0, kFbBadInstanceHandle}, {type, 4, kFbBadInstanceHandle}, {4, 1, kFbTypeUnused},
      {4, 9, kFbBadInstanceHandle},    {type, 2, kFbInstanceUnused},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FbInstanceConfigure(c.typeHandle, c.instanceHandle, 1, 1, 0), c.expected);
    EXPECT_EQ(FbInstanceCommand(c.typeHandle, c.instanceHandle, kFbCommandAcknowledge), c.expected);
    EXPECT_EQ(FbInstanceDestroy(c.typeHandle, c.instanceHandle), c.expected);
  }
  // No callback ran, so the handles are checked before the block is touched.
  EXPECT_EQ(testBlockLog.starts, 0);
  EXPECT_TRUE(testBlockLog.destroyed.empty());
}

TEST_F(FbTest, ConfigureRunsTheStartCallback) {
  const std::uint16_t type = RegisterType();
  std::uint16_t h = 0;
  FbInstance *in = CreateInstance(type, 7, &h);
  testBlockLog.startFails = true;
  EXPECT_EQ(FbInstanceConfigure(type, h, 3, 2, 1), kFbStartFailed);
  EXPECT_FALSE(in->status & kFbStatusConfigured);

  testBlockLog.startFails = false;
  // Leftovers from an earlier run, put there so that the successful configuration has something to
  // clear.
  in->state = 9;
  in->mailbox.ring.writeCount = 5;
  EXPECT_EQ(FbInstanceConfigure(type, h, 3, 2, 1), kFbDone);
  EXPECT_EQ(in->dividerReload, 3);
  EXPECT_EQ(in->divider, 2);
  // The countdown begins with the divider, 2, and not with the reload value, 3.
  EXPECT_EQ(in->dividerCountDown, 2);
  EXPECT_EQ(in->timeBase, 1);
  EXPECT_EQ(in->state, 0);
  EXPECT_EQ(in->reportedState, 0xFFFF);
  EXPECT_TRUE(in->status & kFbStatusConfigured);
  EXPECT_EQ(in->mailbox.ring.writeCount, 0);
  EXPECT_EQ(in->mailbox.ring.capacity, 300);
  EXPECT_EQ(testBlockLog.starts, 2);
}

TEST_F(FbTest, DestroyRemovesObjectsAndCounts) {
  const std::uint16_t type = RegisterType();
  std::uint16_t h1 = 0;
  std::uint16_t h2 = 0;
  FbInstance *first = CreateInstance(type, 9, &h1);
  // The same instance type twice, so both publish the indexes 9001 to 9015 and an index alone does
  // not tell whose object it is.
  CreateInstance(type, 9, &h2);

  EXPECT_EQ(FbInstanceDestroy(type, h2), kFbDone);
  EXPECT_EQ(system()->instanceCount, 1);
  EXPECT_EQ(system()->types[0].instanceCount, 1);
  // The second instance's objects went, not the first's of the same index.
  EXPECT_EQ(system()->objectCount, 29 + 15);
  std::uint32_t address = 0;
  ASSERT_EQ(FbObjectFind(9002, &address), kFbDone);
  EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(&first->instanceType));

  testBlockLog.destroyFails = true;
  // A refused destroy still removes the objects and gives up the slot, so the second attempt finds
  // it unused, while the instance count stays at 1.
  EXPECT_EQ(FbInstanceDestroy(type, h1), kFbDestroyFailed);
  EXPECT_EQ(system()->instanceCount, 1);
  EXPECT_EQ(system()->objectCount, 29);
  EXPECT_EQ(FbInstanceDestroy(type, h1), kFbInstanceUnused);
  // The callback refused before its own delete, so the block still belongs to the test.
  delete reinterpret_cast<TestBlock *>(first);
}

TEST_F(FbTest, DestroyLeavesAnEntryReusedAfterABlockDeletedItsObject) {
  const std::uint16_t type = RegisterType();
  std::uint16_t h = 0;
  CreateInstance(type, 9, &h);
  ASSERT_EQ(FbObjectDelete(9003), kFbDone);
  static std::uint32_t cell;
  // Takes the dictionary entry freed by 9003. Destroying the instance must notice that this entry
  // now holds another object.
  ASSERT_EQ(FbObjectAdd(777, 4, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&cell)),
                        nullptr),
            kFbDone);
  ASSERT_EQ(FbInstanceDestroy(type, h), kFbDone);
  EXPECT_EQ(FbObjectFind(777, nullptr), kFbDone);
  // The 29 system objects and object 777: from 44, one was deleted, one added and 14 removed with
  // the instance.
  EXPECT_EQ(system()->objectCount, 30);
}

TEST_F(FbTest, FindReturnsTheFirstMatchInTableOrder) {
  const std::uint16_t typeA = RegisterType(1);
  const std::uint16_t typeB = RegisterType(2);
  CreateInstance(typeA, 24);
  std::uint16_t h = 0;
  FbInstance *match = CreateInstance(typeB, 55, &h);
  CreateInstance(typeB, 55);

  // Nonzero, so that the failed search below visibly sets the handles to 0.
  std::uint16_t typeHandle = 9;
  std::uint16_t instanceHandle = 9;
  FbInstance *found = nullptr;
  EXPECT_EQ(FbInstanceFind(55, &typeHandle, &instanceHandle, &found), kFbDone);
  EXPECT_EQ(typeHandle, typeB);
  EXPECT_EQ(instanceHandle, h);
  EXPECT_EQ(found, match);
  EXPECT_EQ(FbInstanceFind(55, nullptr, nullptr, nullptr), kFbDone);
  EXPECT_EQ(FbInstanceFind(25, &typeHandle, &instanceHandle, &found), kFbInstanceUnused);
  EXPECT_EQ(typeHandle, 0);
  EXPECT_EQ(instanceHandle, 0);
  EXPECT_EQ(found, nullptr);
}

TEST_F(FbTest, CommandConditions) {
  const std::uint16_t type = RegisterType();
  std::uint16_t h = 0;
  FbInstance *in = CreateInstance(type, 1, &h);
  const std::uint16_t C = kFbStatusConfigured, R = kFbStatusRunning, P = kFbStatusPaused,
                      H = kFbStatusHalted;
  // Each row puts status and request straight into the instance. A refused command leaves the
  // request as it was. Command 8 adds the single step and keeps the pause, 10 removes the measure
  // bit and keeps the start, and 0 and 11 lie just outside the valid commands 1 to 10.
  const struct {
    std::uint16_t command;
    std::uint16_t status;
    std::uint16_t requestBefore;
    FbError expected;
    std::uint16_t requestAfter;
  } cases[] = {
      {1, C, 0, kFbDone, kFbRequestStart},
      {1, 0, 0, kFbCommandNotApplicable, 0},
      {1, C | R, 0, kFbCommandNotApplicable, 0},
      {1, C | P, 0, kFbCommandNotApplicable, 0},
      {1, C | H, 0, kFbCommandNotApplicable, 0},
      {2, C | R, 0, kFbDone, kFbRequestStop},
      {2, C, 0, kFbCommandNotApplicable, 0},
      {3, C | R, 0, kFbDone, kFbRequestHalt},
      {3, C | R | P, 0, kFbCommandNotApplicable, 0},
      {3, C | R | H, kFbRequestHalt, kFbCommandNotApplicable, kFbRequestHalt},
      {4, C | R | H, kFbRequestHalt, kFbDone, 0},
      {4, C | R, 0, kFbCommandNotApplicable, 0},
      {4, C | R | H | P, kFbRequestHalt, kFbCommandNotApplicable, kFbRequestHalt},
      {5, 0, 0, kFbDone, kFbRequestAcknowledge},
      {6, C | R, 0, kFbDone, kFbRequestPause},
      {6, C, 0, kFbCommandNotApplicable, 0},
      {7, 0, kFbRequestPause, kFbDone, 0},
      {8, C | R | P, kFbRequestPause, kFbDone, kFbRequestPause | kFbRequestSingleStep},
      {8, C | R, 0, kFbCommandNotApplicable, 0},
      {9, 0, 0, kFbDone, kFbRequestMeasure},
      {10, 0, kFbRequestMeasure | kFbRequestStart, kFbDone, kFbRequestStart},
      {0, C | R, 0, kFbCommandNotApplicable, 0},
      {11, C | R, 0, kFbCommandNotApplicable, 0},
  };
  for (const auto &c : cases) {
    // No tick runs in this test, so the request bits are still there to be compared afterwards.
    in->status = c.status;
    in->request = c.requestBefore;
    EXPECT_EQ(FbInstanceCommand(type, h, c.command), c.expected)
        << "command " << c.command << " status " << c.status;
    EXPECT_EQ(in->request, c.requestAfter) << "command " << c.command;
  }
}

} // namespace
