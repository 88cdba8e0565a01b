// System-event callbacks: registration, unregistration, purge and raise,
// with host functions standing for C callbacks and POUs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/system_events.h"

namespace {

std::vector<std::string> calls;

void Note(const char *who, std::uint32_t event, std::uint32_t p1, std::uint32_t p2) {
  calls.push_back(std::string(who) + ":" + std::to_string(event) + "," + std::to_string(p1) + "," +
                  std::to_string(p2));
}
void FunctionA(std::uint32_t e, std::uint32_t p1, std::uint32_t p2) {
  Note("A", e, p1, p2);
}
void FunctionB(std::uint32_t e, std::uint32_t p1, std::uint32_t p2) {
  Note("B", e, p1, p2);
}
// A POU gets the address of its parameter block: event, p1, p2, result.
template <int N> std::uint32_t Pou(std::uint32_t *block) {
  Note(("P" + std::to_string(N)).c_str(), block[0], block[1], block[2]);
  block[3] = 100 + N;
  return block[3];
}
template <int N> std::uint32_t PouAddress() {
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(&Pou<N>));
}

class SystemEventsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SysEventsInit();
    calls.clear();
    PouSetAddress(1, PouAddress<1>());
    PouSetAddress(2, PouAddress<2>());
    PouSetAddress(3, PouAddress<3>());
    PouSetAddress(4, PouAddress<4>());
    PouSetAddress(5, PouAddress<5>());
    PouSetAddress(6, PouAddress<6>());
    PouSetAddress(511, PouAddress<7>());
  }
  void TearDown() override {
    for (std::uint16_t pou = 0; pou < kPouCount; ++pou)
      PouSetAddress(pou, 0);
    SysEventsInit();
  }
};

TEST_F(SystemEventsTest, RegistrationAcceptsValidPousOncePerEventAndFiveAtMost) {
  struct Case {
    std::uint32_t pou, event;
    bool accepted;
  } cases[] = {
      {1, 28, true},  {1, 28, true}, // the same POU again takes no second slot
      {2, 28, true},  {3, 28, true},    {4, 28, true},   {5, 28, true},
      {6, 28, false},                                                      // a sixth POU
      {0, 29, false}, {512, 29, false}, {511, 29, true}, {100, 29, false}, // no code
      {1, 51, false}, {1, 50, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.pou) + "@" + std::to_string(c.event));
    EXPECT_EQ(SysCallbackRegister(c.pou, c.event), c.accepted);
  }
  EXPECT_EQ(EventCallbackTable[28].id, 28u);
  EXPECT_EQ(EventCallbackTable[29].id, 29u);
  EXPECT_EQ(EventCallbackTable[27].id, kSysEventRowFree);
  SysEventRaise(28, 18, 4);
  EXPECT_EQ(calls, (std::vector<std::string>{"P1:28,18,4", "P2:28,18,4", "P3:28,18,4", "P4:28,18,4",
                                             "P5:28,18,4"}));
}

TEST_F(SystemEventsTest, UnregistrationFreesTheFirstMatchingSlot) {
  ASSERT_TRUE(SysCallbackRegister(1, 3));
  ASSERT_TRUE(SysEventRegister(FunctionA, 0, 3));
  ASSERT_TRUE(SysCallbackRegister(2, 3));
  struct Case {
    bool function;
    std::uint32_t pou, event;
    bool done;
  } cases[] = {
      {false, 1, 3, true},  {false, 1, 3, false}, // gone already
      {false, 2, 4, false},                       // other event
      {false, 0, 3, false}, {false, 512, 3, false}, {false, 2, 51, false},
      {true, 0, 3, true},   {true, 0, 3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.pou) + "@" + std::to_string(c.event));
    EXPECT_EQ(c.function ? SysEventUnregisterFunction(FunctionA, c.event)
                         : SysCallbackUnregister(c.pou, c.event),
              c.done);
  }
  SysEventRaise(3, 0, 2);
  EXPECT_EQ(calls, std::vector<std::string>{"P2:3,0,2"});
  // The freed slot is taken again first.
  ASSERT_TRUE(SysCallbackRegister(4, 3));
  calls.clear();
  SysEventRaise(3, 0, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"P4:3,0,2", "P2:3,0,2"}));
}

TEST_F(SystemEventsTest, EventZeroCallbacksRunOnEveryEvent) {
  ASSERT_TRUE(SysEventRegister(FunctionA, 0, 0));
  ASSERT_TRUE(SysCallbackRegister(1, 0));
  ASSERT_TRUE(SysEventRegister(FunctionB, 0, 2));
  EXPECT_TRUE(SysEventRaise(2, 0, 2));
  EXPECT_TRUE(SysEventRaise(31, 0, 4));
  EXPECT_FALSE(SysEventRaise(51, 0, 0));
  EXPECT_EQ(calls,
            (std::vector<std::string>{"A:2,0,2", "P1:2,0,2", "B:2,0,2", "A:31,0,4", "P1:31,0,4"}));
}

TEST_F(SystemEventsTest, PouCallbackGetsItsParameterBlockAndResult) {
  EXPECT_EQ(SysEventCallPou(PouAddress<6>(), 29, 18, 4), 106u);
  EXPECT_EQ(calls, std::vector<std::string>{"P6:29,18,4"});
}

// A program without the POU any more: its callback is passed over.
TEST_F(SystemEventsTest, CallbackOfAPouWithoutCodeIsSkipped) {
  ASSERT_TRUE(SysCallbackRegister(1, 1));
  ASSERT_TRUE(SysCallbackRegister(2, 1));
  PouSetAddress(1, 0);
  SysEventRaise(1, 0, 2);
  EXPECT_EQ(calls, std::vector<std::string>{"P2:1,0,2"});
}

TEST_F(SystemEventsTest, WarmResetPurgeKeepsOnlyCFunctions) {
  ASSERT_TRUE(SysCallbackRegister(1, 4));
  ASSERT_TRUE(SysEventRegister(FunctionA, 0, 4));
  ASSERT_TRUE(SysCallbackRegister(2, 5));         // a row of POUs only
  ASSERT_TRUE(SysEventRegister(FunctionB, 7, 6)); // a function with a POU number stays
  SysEventsPurge(0);
  EXPECT_EQ(EventCallbackTable[4].id, 4u);
  EXPECT_EQ(EventCallbackTable[5].id, kSysEventRowFree);
  EXPECT_EQ(EventCallbackTable[6].id, 6u);
  for (std::uint16_t event : {4, 5, 6})
    SysEventRaise(event, 0, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"A:4,0,2", "B:6,0,2"}));

  SysEventsPurge(1);
  calls.clear();
  for (std::uint16_t event : {4, 5, 6})
    SysEventRaise(event, 0, 2);
  EXPECT_TRUE(calls.empty());
  for (const SysEventRow &row : EventCallbackTable)
    EXPECT_EQ(row.id, kSysEventRowFree);
}

} // namespace
