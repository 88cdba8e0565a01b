// Builder programs run by the kernel: entries in table and direct form, the
// cycle in Run and Stop, single cycle, segments and their sizes, Q computed
// from I, and breakpoint words hit in the program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "host/kernel/clock.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/target_settings.h"
#include "tests/plclink/kernel/plc_fixture.h"
#include "tests/plclink/kernel/plc_loader.h"

namespace {

using ProgramTest = PlcKernelTest;

enum Cell { kI, kQ, kM, kRetain, kGV };

std::uint32_t Marker(std::uint32_t offset) {
  std::uint32_t v;
  std::memcpy(&v, At(SegmentPointers[kM] + offset), 4);
  return v;
}

TEST_F(ProgramTest, StartWithoutProgramIsStoppedAndPublishesNothing) {
  EXPECT_EQ(PlcState, kPlcStop);
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
  PlcCycle();
  const std::uint8_t download = 0x80;
  OnlineServicePostHook(&download, 1);
  for (std::uint32_t cell : SegmentPointers)
    EXPECT_EQ(cell, 0u);
  EXPECT_EQ(PlcGetProjectId(), 0u);
}

TEST_F(ProgramTest, CounterRunsInBothEntryFormsOnlyWhileRunning) {
  const struct {
    const char *program;
    int layout;
  } loads[] = {{"plc_counter", 128}, {"plc_counter_direct", 128}, {"plc_counter", 100}};
  for (const auto &load : loads) {
    const char *program = load.program;
    SCOPED_TRACE(std::string(program) + " " + std::to_string(load.layout));
    ASSERT_EQ(plctest::LoadProgram(program, true, load.layout), 0);
    EXPECT_EQ(PlcProgramInterface.cycleEntry != 0, std::strcmp(program, "plc_counter_direct") == 0);
    ASSERT_NE(SegmentPointers[kM], 0u);
    // GV holds the program's variables and ends inside the data memory.
    EXPECT_GT(PlcSegmentSize(kGV), 0u);
    EXPECT_LE(SegmentPointers[kGV] + PlcSegmentSize(kGV), DataMemBase() + DataMemSize());
    for (int i = 0; i < 5; ++i)
      PlcCycle();
    EXPECT_EQ(Marker(0), 5u);
    PlcSetState(kPlcStop);
    PlcCycle();
    EXPECT_EQ(Marker(0), 5u);
    PlcSetState(kPlcRun);
    PlcCycle();
    EXPECT_EQ(Marker(0), 6u);
    EXPECT_EQ(PlcGetProjectId(), plctest::ProgramNumbers(program, {"\"project_id\": "}).at(0));
  }
}

TEST_F(ProgramTest, SingleCycleRunsExactlyOneCycle) {
  ASSERT_EQ(plctest::LoadProgram("plc_counter", false), 0);
  PlcSetSingleCycle(1);
  PlcSetState(kPlcRun);
  PlcCycle();
  EXPECT_EQ(PlcState, kPlcStop);
  PlcCycle();
  EXPECT_EQ(Marker(0), 1u);
}

TEST_F(ProgramTest, SegmentsAndSizesFollowTheProgram) {
  ASSERT_EQ(plctest::LoadProgram("plc_io"), 0);
  const std::uint32_t data = DataMemBase();
  // The builder's data layout: tables, M at 0x1000 (64 KB), I and Q (4 KB each).
  EXPECT_EQ(SegmentPointers[kM], data + 0x1000);
  EXPECT_EQ(SegmentPointers[kI], data + 0x11000);
  EXPECT_EQ(SegmentPointers[kQ], data + 0x12000);
  EXPECT_EQ(SegmentPointers[kGV], data + 0x13000);
  EXPECT_EQ(SegmentPointers[kRetain], TargetSettingsGet().retainBuffer);
  const std::uint32_t sizes[] = {0x1000, 0x1000, 0x10000, TargetSettingsGet().retainSize};
  for (int cell = kI; cell <= kRetain; ++cell)
    EXPECT_EQ(PlcSegmentSize(cell), sizes[cell]) << cell;
  // GV (empty in this program) is published all the same.
  EXPECT_EQ(PlcSegmentSize(kGV), 0u);
  EXPECT_LE(SegmentPointers[kGV] + PlcSegmentSize(kGV), data + DataMemSize());
  // A smaller data memory cuts the sizes down to it.
  DataMemSetSize(0x11800);
  SegmentPointersPublish();
  EXPECT_EQ(PlcSegmentSize(kI), 0x800u);
  EXPECT_EQ(SegmentPointers[kQ], 0u);
}

TEST_F(ProgramTest, OutputsComputedFromInputs) {
  ASSERT_EQ(plctest::LoadProgram("plc_io"), 0);
  const std::uint16_t in[] = {7, 5};
  std::memcpy(At(SegmentPointers[kI]), in, sizeof in);
  At(SegmentPointers[kI])[4] = 1;
  PlcCycle();
  std::uint16_t q;
  std::memcpy(&q, At(SegmentPointers[kQ]), 2);
  EXPECT_EQ(q, 7 * 3 + 5);
  EXPECT_EQ(At(SegmentPointers[kQ])[4], 1);
}

TEST_F(ProgramTest, BreakpointWordsReachTheCapturePoints) {
  ASSERT_EQ(plctest::LoadProgram("plc_counter"), 0);
  // Stop place, then capture place with the retain count in EAX.
  const auto stops = plctest::ProgramNumbers(
      "plc_counter", {"\"stops\"", "\"pou\": ", "\"offset\": ", "\"pou\": ", "\"offset\": "});
  ASSERT_EQ(stops.size(), 5u);
  const auto stopPou = std::uint16_t(stops[1]), capturePou = std::uint16_t(stops[3]);
  ASSERT_EQ(PouReadCodeWord(stopPou, stops[2]), 0x9066);
  ASSERT_EQ(PouWriteCodeWord(stopPou, stops[2], BreakpointOpcode(0)) & 0xFFFF, 0x9066u);
  ASSERT_EQ(PouWriteCodeWord(capturePou, stops[4], BreakpointOpcode(0)) & 0xFFFF, 0x9066u);
  capturePointHits.clear();
  PlcCycle();
  PlcCycle();
  ASSERT_EQ(capturePointHits.size(), 4u);
  EXPECT_EQ(capturePointHits[0].address, PouCodeAddress(stopPou, stops[2]));
  EXPECT_EQ(capturePointHits[1].address, PouCodeAddress(capturePou, stops[4]));
  EXPECT_EQ(capturePointHits[1].value, 1u); // one cold start seen
  EXPECT_NE(capturePointHits[1].framePointer, 0u);
  EXPECT_EQ(Marker(0), 2u); // the program went on behind each word
}

TEST_F(ProgramTest, ImageTooLargeForTheCodeMemoryIsRefused) {
  std::vector<std::uint8_t> image =
      plctest::ReadFile(plctest::PlcFile("plc_counter", "image128.bin"));
  CodeMemSetSize(kMemCode, std::uint32_t(image.size()) - 1);
  EXPECT_EQ(plctest::LoadImage(image, 128), 61);
  CodeMemSetSize(kMemCode, std::uint32_t(image.size()));
  EXPECT_EQ(plctest::LoadImage(image, 128), 0);
}

TEST_F(ProgramTest, IdleStepSavesRetainEveryHundredthCall) {
  ASSERT_EQ(plctest::LoadProgram("plc_counter"), 0);
  retainSaves.clear();
  for (std::uint16_t mode : {std::uint16_t(2), std::uint16_t(1)}) {
    TargetSettingsGet().retainMode = mode;
    // Each idle step rests 10 ms on the clock.
    std::thread halted([] {
      for (int call = 0; call < 200; ++call)
        PlcIdleStep();
    });
    for (int call = 0; call < 200; ++call) {
      AwaitTimedWaiter();
      host::ClockAdvance(10);
    }
    halted.join();
  }
  ASSERT_EQ(retainSaves.size(), 2u);
  EXPECT_EQ(retainSaves[0], SegmentPointers[kRetain]);
}

} // namespace
