// System-event callbacks: registration, unregistration, purge and raise,
// with POUs of a builder program and host functions as C callbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/system_events.h"
#include "tests/plclink/kernel/plc_fixture.h"
#include "tests/plclink/kernel/plc_loader.h"

namespace {

// The log of plc_tasks' event POUs: count, then (callback, event, p1, p2).
constexpr std::uint32_t kLogCount = 252;
constexpr std::uint32_t kLogFirst = 256;
constexpr std::uint32_t kFunctionA = 0xA, kFunctionB = 0xB;

std::vector<std::string> statesSeen;

std::string Entry(const std::string &who, std::uint32_t event, std::uint32_t p1, std::uint32_t p2) {
  return who + ":" + std::to_string(event) + "," + std::to_string(p1) + "," + std::to_string(p2);
}

// The C callbacks log into the POUs' log, so the order of both shows.
void Log(std::uint32_t who, std::uint32_t e, std::uint32_t p1, std::uint32_t p2) {
  const std::uint32_t n = MWord(kLogCount);
  const std::uint32_t fields[] = {who, e, p1, p2};
  for (std::uint32_t i = 0; i < 4; ++i)
    MWordSet(kLogFirst + 16 * n + 4 * i, fields[i]);
  MWordSet(kLogCount, n + 1);
}
void FunctionA(std::uint32_t e, std::uint32_t p1, std::uint32_t p2) {
  Log(kFunctionA, e, p1, p2);
}
void FunctionB(std::uint32_t e, std::uint32_t p1, std::uint32_t p2) {
  Log(kFunctionB, e, p1, p2);
}
// The run state each raise of an event found.
void StateSeen(std::uint32_t e, std::uint32_t, std::uint32_t) {
  statesSeen.push_back(std::to_string(e) + "@" + std::to_string(PlcState));
}

// POU n is event_n of plc_tasks (1..6).
std::uint16_t P(int n) {
  return plctest::ProgramPou("plc_tasks", "event_" + std::to_string(n));
}

class SystemEventsTest : public PlcKernelTest {
protected:
  void SetUp() override {
    PlcKernelTest::SetUp();
    ASSERT_EQ(plctest::LoadProgram("plc_tasks"), 0);
    ASSERT_NE(P(6), 0);
    MWordSet(kLogCount, 0);
    statesSeen.clear();
  }
  // The callbacks called since the last look, in order: POU event_n as Pn,
  // the C functions as A and B.
  static std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (std::uint32_t i = 0; i < MWord(kLogCount); ++i) {
      const std::uint32_t at = kLogFirst + 16 * i;
      const std::uint32_t who = MWord(at);
      const std::string name = who == kFunctionA   ? "A"
                               : who == kFunctionB ? "B"
                                                   : "P" + std::to_string(who);
      calls.push_back(Entry(name, MWord(at + 4), MWord(at + 8), MWord(at + 12)));
    }
    MWordSet(kLogCount, 0);
    return calls;
  }
};

TEST_F(SystemEventsTest, RegistrationAcceptsValidPousOncePerEventAndFiveAtMost) {
  // POU 511 gets the code of event_6.
  PouSetAddress(511, PouGetAddress(P(6)));
  PouSetSize(511, PouGetSize(P(6)));
  struct Case {
    std::uint32_t pou, event;
    bool accepted;
  } cases[] = {
      {P(1), 28, true},  {P(1), 28, true}, // the same POU again takes no second slot
      {P(2), 28, true},  {P(3), 28, true}, {P(4), 28, true}, {P(5), 28, true},
      {P(6), 28, false},                                                       // a sixth POU
      {0, 29, false},    {512, 29, false}, {511, 29, true},  {200, 29, false}, // no code
      {P(1), 51, false}, {P(1), 50, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.pou) + "@" + std::to_string(c.event));
    EXPECT_EQ(SysCallbackRegister(c.pou, c.event), c.accepted);
  }
  EXPECT_EQ(EventCallbackTable[28].id, 28u);
  EXPECT_EQ(EventCallbackTable[29].id, 29u);
  EXPECT_EQ(EventCallbackTable[27].id, kSysEventRowFree);
  SysEventRaise(28, 18, 4);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"P1:28,18,4", "P2:28,18,4", "P3:28,18,4",
                                               "P4:28,18,4", "P5:28,18,4"}));
}

TEST_F(SystemEventsTest, UnregistrationFreesTheFirstMatchingSlot) {
  ASSERT_TRUE(SysCallbackRegister(P(1), 3));
  ASSERT_TRUE(SysEventRegister(FunctionA, 0, 3));
  ASSERT_TRUE(SysCallbackRegister(P(2), 3));
  struct Case {
    bool function;
    std::uint32_t pou, event;
    bool done;
  } cases[] = {
      {false, P(1), 3, true},  {false, P(1), 3, false}, // gone already
      {false, P(2), 4, false},                          // other event
      {false, 0, 3, false},    {false, 512, 3, false},  {false, P(2), 51, false},
      {true, 0, 3, true},      {true, 0, 3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.pou) + "@" + std::to_string(c.event));
    EXPECT_EQ(c.function ? SysEventUnregisterFunction(FunctionA, c.event)
                         : SysCallbackUnregister(c.pou, c.event),
              c.done);
  }
  SysEventRaise(3, 0, 2);
  EXPECT_EQ(Calls(), std::vector<std::string>{"P2:3,0,2"});
  // The freed slot is taken again first.
  ASSERT_TRUE(SysCallbackRegister(P(4), 3));
  SysEventRaise(3, 0, 2);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"P4:3,0,2", "P2:3,0,2"}));
}

TEST_F(SystemEventsTest, EventZeroCallbacksRunOnEveryEvent) {
  ASSERT_TRUE(SysEventRegister(FunctionA, 0, 0));
  ASSERT_TRUE(SysCallbackRegister(P(1), 0));
  ASSERT_TRUE(SysEventRegister(FunctionB, 0, 2));
  EXPECT_TRUE(SysEventRaise(2, 0, 2));
  EXPECT_TRUE(SysEventRaise(31, 0, 4));
  EXPECT_FALSE(SysEventRaise(51, 0, 0));
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"A:2,0,2", "P1:2,0,2", "B:2,0,2", "A:31,0,4", "P1:31,0,4"}));
}

TEST_F(SystemEventsTest, PouCallbackGetsItsParameterBlockAndResult) {
  EXPECT_EQ(SysEventCallPou(PouGetAddress(P(6)), 29, 18, 4), 106u);
  EXPECT_EQ(Calls(), std::vector<std::string>{"P6:29,18,4"});
}

// A program without the POU any more, or a table entry that points outside
// the program memories: the callback is passed over.
TEST_F(SystemEventsTest, CallbackOfAPouWithoutCodeIsSkipped) {
  for (std::uint16_t pou : {P(1), P(2), P(3)})
    ASSERT_TRUE(SysCallbackRegister(pou, 1));
  PouSetAddress(P(1), 0);
  PouSetAddress(P(3), std::uint32_t(reinterpret_cast<std::uintptr_t>(&FunctionA)));
  SysEventRaise(1, 0, 2);
  EXPECT_EQ(Calls(), std::vector<std::string>{"P2:1,0,2"});
}

TEST_F(SystemEventsTest, WarmResetPurgeKeepsOnlyCFunctions) {
  ASSERT_TRUE(SysCallbackRegister(P(1), 4));
  ASSERT_TRUE(SysEventRegister(FunctionA, 0, 4));
  ASSERT_TRUE(SysCallbackRegister(P(2), 5));      // a row of POUs only
  ASSERT_TRUE(SysEventRegister(FunctionB, 7, 6)); // a function with a POU number stays
  SysEventsPurge(0);
  EXPECT_EQ(EventCallbackTable[4].id, 4u);
  EXPECT_EQ(EventCallbackTable[5].id, kSysEventRowFree);
  EXPECT_EQ(EventCallbackTable[6].id, 6u);
  for (std::uint16_t event : {4, 5, 6})
    SysEventRaise(event, 0, 2);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A:4,0,2", "B:6,0,2"}));

  SysEventsPurge(1);
  for (std::uint16_t event : {4, 5, 6})
    SysEventRaise(event, 0, 2);
  EXPECT_TRUE(Calls().empty());
  for (const SysEventRow &row : EventCallbackTable)
    EXPECT_EQ(row.id, kSysEventRowFree);
}

// Event 1 comes before the change from Stop to Run, event 2 after the change
// to Stop unless the PLC was stopped at a breakpoint; nothing else raises.
TEST_F(SystemEventsTest, RunStateChangesRaiseStartAndStop) {
  ASSERT_TRUE(SysEventRegister(StateSeen, 0, 0));
  struct Case {
    std::uint8_t from, to;
    std::vector<std::string> calls;
  } cases[] = {
      {kPlcStop, kPlcRun, {"1@1"}},
      {kPlcRun, kPlcStop, {"2@1"}},
      {kPlcRunStepIn, kPlcStop, {"2@1"}},
      {kPlcStopAtBreakpoint, kPlcStop, {}},
      {kPlcRun, kPlcStopAtBreakpoint, {}},
      {kPlcStopAtBreakpoint, kPlcRun, {}},
      {kPlcStop, kPlcRunStepOver, {}},
      {kPlcRun, kPlcRun, {}},
      {kPlcStop, kPlcStop, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
    PlcState = c.from;
    PlcSetState(c.to);
    EXPECT_EQ(PlcState, c.to);
    EXPECT_EQ(statesSeen, c.calls);
    statesSeen.clear();
  }
}

} // namespace
