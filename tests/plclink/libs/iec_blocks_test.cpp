// The IEC standard function blocks called by downloaded code through their
// binding, on the manual clock: each step writes inputs into the instance
// record (at odd addresses, BOOLs as any non-zero byte), moves the clock,
// calls the block once and checks the record's fields.
#include "host/kernel/clock.h"
#include "tests/plclink/libs/iec_probe.h"

namespace {

using namespace iecprobe;

struct Field {
  std::uint32_t offset;
  unsigned width; // bytes
  std::uint32_t value;
};

struct Step {
  std::uint32_t advanceMs; // the clock moves before the call
  std::vector<Field> set;
  std::vector<Field> expect;
};

std::uint32_t Get(const Bytes &record, const Field &field) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < field.width; ++i)
    value |= std::uint32_t(record[field.offset + i]) << (8 * i);
  return value;
}

void Set(Bytes &record, const Field &field) {
  for (unsigned i = 0; i < field.width; ++i)
    record[field.offset + i] = std::uint8_t(field.value >> (8 * i));
}

// Offsets of the records' fields.
namespace counter { // CTU (CU, RESET) and CTD (CD, LOAD)
Field M(std::uint32_t v) {
  return {0, 1, v};
}
Field CU(std::uint32_t v) {
  return {1, 1, v};
}
Field CD(std::uint32_t v) {
  return {1, 1, v};
}
Field RESET(std::uint32_t v) {
  return {2, 1, v};
}
Field LOAD(std::uint32_t v) {
  return {2, 1, v};
}
Field PV(std::uint32_t v) {
  return {3, 2, v};
}
Field Q(std::uint32_t v) {
  return {5, 1, v};
}
Field CV(std::uint32_t v) {
  return {6, 2, v};
}
} // namespace counter
namespace ctud {
Field CU(std::uint32_t v) {
  return {2, 1, v};
}
Field CD(std::uint32_t v) {
  return {3, 1, v};
}
Field RESET(std::uint32_t v) {
  return {4, 1, v};
}
Field LOAD(std::uint32_t v) {
  return {5, 1, v};
}
Field PV(std::uint32_t v) {
  return {6, 2, v};
}
Field QU(std::uint32_t v) {
  return {8, 1, v};
}
Field QD(std::uint32_t v) {
  return {9, 1, v};
}
Field CV(std::uint32_t v) {
  return {10, 2, v};
}
} // namespace ctud
namespace timer { // TON and TOF
Field M(std::uint32_t v) {
  return {0, 1, v};
}
Field IN(std::uint32_t v) {
  return {5, 1, v};
}
Field PT(std::uint32_t v) {
  return {6, 4, v};
}
Field Q(std::uint32_t v) {
  return {10, 1, v};
}
Field ET(std::uint32_t v) {
  return {11, 4, v};
}
} // namespace timer
namespace tp {
Field IN(std::uint32_t v) {
  return {4, 1, v};
}
Field PT(std::uint32_t v) {
  return {5, 4, v};
}
Field Q(std::uint32_t v) {
  return {9, 1, v};
}
Field ET(std::uint32_t v) {
  return {10, 4, v};
}
} // namespace tp
// Three BOOLs: M, CLK, Q of the edges; SET, RESET, Q1 of the bistables.
Field B0(std::uint32_t v) {
  return {0, 1, v};
}
Field B1(std::uint32_t v) {
  return {1, 1, v};
}
Field B2(std::uint32_t v) {
  return {2, 1, v};
}
Field B3(std::uint32_t v) {
  return {3, 1, v};
}

constexpr std::uint32_t kGarbageFlag = 0xDEADBE5A; // the flag byte is 0x5A

class IecBlocks : public ProbeFixture {
protected:
  // Fills the record with garbage and runs the initialiser, which answers
  // its flag byte; the record as it left it.
  Bytes Init(Block block, std::uint32_t at, std::size_t size) {
    EXPECT_TRUE(probe_.Write(at, Bytes(size, 0xA5)));
    const Result init = probe_.RunCall({InitOp(block), {at, kGarbageFlag}});
    EXPECT_EQ(init.eax & 0xFF, 0x5Au);
    return probe_.Read(at, size);
  }

  // GetTime now, as a TON call takes it at its rising edge.
  std::uint32_t Now() {
    Init(Block::kTon, kRecords + 0x100, 15);
    EXPECT_TRUE(probe_.Write(kRecords + 0x100 + 5, Bytes{1}));
    probe_.RunCall({BlockOp(Block::kTon), {kRecords + 0x100}});
    return Get(probe_.Read(kRecords + 0x100, 15), {1, 4, 0});
  }

  // Steps of a block whose record lies at `at`, from its initial values.
  void RunSteps(Block block, std::uint32_t at, std::size_t size, const std::vector<Step> &steps) {
    Bytes record = Init(block, at, size);
    ASSERT_EQ(record.size(), size);
    for (std::size_t s = 0; s < steps.size(); ++s) {
      host::ClockAdvance(steps[s].advanceMs);
      for (const Field &field : steps[s].set)
        Set(record, field);
      ASSERT_TRUE(probe_.Write(at, record));
      probe_.RunCall({BlockOp(block), {at}});
      record = probe_.Read(at, size);
      ASSERT_EQ(record.size(), size);
      for (const Field &field : steps[s].expect)
        EXPECT_EQ(Get(record, field), field.value) << "step " << s << ", field at " << field.offset;
    }
  }
};

// Initialisers clear their records, F_TRIG's and RTC's aside.
TEST_F(IecBlocks, InitialisersClearTheirRecords) {
  const struct {
    Block block;
    std::size_t size;
  } blocks[] = {{Block::kCtu, 8},  {Block::kCtd, 8}, {Block::kCtud, 12}, {Block::kRTrig, 3},
                {Block::kRs, 3},   {Block::kSr, 3},  {Block::kSema, 4},  {Block::kTon, 15},
                {Block::kTof, 15}, {Block::kTp, 14}};
  for (const auto &b : blocks)
    EXPECT_EQ(Init(b.block, kRecords + 3, b.size), Bytes(b.size, 0)) << static_cast<int>(b.block);
  EXPECT_EQ(Init(Block::kFTrig, kRecords + 3, 3), (Bytes{1, 1, 0}));
  host::ClockAdvance(7300);
  const Bytes rtc = Init(Block::kRtc, kRecords + 21, 15);
  ASSERT_EQ(rtc.size(), 15u);
  EXPECT_EQ(Get(rtc, {6, 4, 0}), Now() / 1000) << "PDT: GetTime in seconds";
  EXPECT_EQ(Get(rtc, {0, 4, 0}) | Get(rtc, {10, 1, 0}) | Get(rtc, {11, 4, 0}), 0u);
}

TEST_F(IecBlocks, CountersAtTheirLimits) {
  {
    using namespace counter;
    RunSteps(Block::kCtu, kRecords + 1, 8,
             {
                 {0, {PV(3), CU(0x80)}, {CV(1), Q(0), M(1)}},
                 {0, {}, {CV(1)}}, // CU held: no edge
                 {0, {CU(0)}, {CV(1), M(0)}},
                 {0, {CU(2)}, {CV(2)}},
                 {0, {CU(0)}, {}},
                 {0, {CU(0x40)}, {CV(3), Q(1)}},
                 {0, {CU(0), CV(32765), PV(32767)}, {Q(0)}},
                 {0, {CU(1)}, {CV(32766), Q(0)}},
                 {0, {CU(0)}, {}},
                 {0, {CU(1)}, {CV(32766), Q(0)}},  // stops at 32766
                 {0, {CU(0), PV(0x8000)}, {Q(1)}}, // PV -32768
                 {0, {RESET(2), CU(1), PV(1)}, {CV(0), Q(0), M(1)}},
             });
    RunSteps(Block::kCtd, kRecords + 17, 8,
             {
                 {0, {PV(2), LOAD(1)}, {CV(2), Q(0)}},
                 {0, {LOAD(0), CD(1)}, {CV(1), Q(0), M(1)}},
                 {0, {CD(0)}, {CV(1)}},
                 {0, {CD(0x10)}, {CV(0), Q(1)}},
                 {0, {CD(0)}, {}},
                 {0, {CD(1)}, {CV(0), Q(1)}}, // never below 0
                 {0, {CD(0), CV(0xFFFB)}, {CV(0xFFFB), Q(1)}},
                 {0, {CD(1)}, {CV(0xFFFB), Q(1)}},
             });
  }
  using namespace ctud;
  RunSteps(Block::kCtud, kRecords + 33, 12,
           {
               {0, {PV(5), RESET(1), LOAD(1)}, {CV(0), QU(0), QD(1)}},
               {0, {RESET(0)}, {CV(5), QU(1), QD(0)}},
               {0, {LOAD(0), CU(1), CD(1)}, {CV(5)}}, // both edges cancel
               {0, {CU(0), CD(0)}, {}},
               {0, {CU(0x20)}, {CV(6), QU(1)}},
               {0, {CU(0), CV(32766)}, {}},
               {0, {CU(1), CD(1)}, {CV(32765)}}, // no step up from 32766, one down
               {0, {CU(0), CD(0), CV(0)}, {QD(1), QU(0)}},
               {0, {CD(1)}, {CV(0), QD(1)}},
               {0, {CD(0), CU(1)}, {CV(1), QD(0)}},
           });
}

TEST_F(IecBlocks, EdgesBistablesAndSemaphore) {
  // F_TRIG right after its initialiser: no edge at the first call.
  RunSteps(Block::kFTrig, kRecords + 1, 3,
           {{0, {B1(0)}, {B2(0)}},
            {0, {B1(1)}, {B2(0)}},
            {0, {B1(0)}, {B2(1), B0(1)}},
            {0, {}, {B2(0)}},
            {0, {B1(0x80)}, {B2(0), B0(0)}},
            {0, {B1(0)}, {B2(1)}}});
  RunSteps(Block::kRTrig, kRecords + 5, 3,
           {{0, {B1(0x80)}, {B2(1), B0(1)}},
            {0, {}, {B2(0)}},
            {0, {B1(0)}, {B2(0), B0(0)}},
            {0, {B1(3)}, {B2(1)}}});
  // RS: SET, RESET1, Q1, reset dominant.
  RunSteps(Block::kRs, kRecords + 9, 3,
           {{0, {B0(4)}, {B2(1)}},
            {0, {B0(0)}, {B2(1)}},
            {0, {B0(1), B1(1)}, {B2(0)}},
            {0, {B1(0)}, {B2(1)}},
            {0, {B0(0), B1(0xFF)}, {B2(0)}}});
  // SR: SET1, RESET, Q1, set dominant.
  RunSteps(Block::kSr, kRecords + 13, 3,
           {{0, {B0(1), B1(1)}, {B2(1)}},
            {0, {B0(0)}, {B2(0)}},
            {0, {B0(0x40), B1(0)}, {B2(1)}},
            {0, {B0(0)}, {B2(1)}}});
  // SEMA: X, CLAIM, RELEASE, BUSY.
  RunSteps(Block::kSema, kRecords + 17, 4,
           {{0, {B1(1)}, {B3(0), B0(1)}},
            {0, {B1(0)}, {B3(1), B0(1)}},
            {0, {B2(2)}, {B3(0), B0(0)}},
            {0, {B2(0)}, {B3(0), B0(0)}}});
}

// Timers with PT from M as the manual clock moves.
TEST_F(IecBlocks, TimersOnTheClock) {
  {
    using namespace timer;
    RunSteps(Block::kTon, kRecords + 1, 15,
             {
                 {0, {PT(100), IN(1)}, {Q(0), ET(0), M(1)}}, // the edge only starts
                 {99, {}, {Q(0), ET(99)}},
                 {1, {}, {Q(1), ET(100)}},
                 {50, {}, {Q(1), ET(100)}},
                 {0, {IN(0)}, {Q(0), ET(0), M(0)}},
                 {0, {PT(0), IN(0x80)}, {Q(0)}},
                 {0, {}, {Q(1), ET(0)}}, // PT 0: Q rises at the second call
             });
    RunSteps(Block::kTof, kRecords + 17, 15,
             {
                 {0, {PT(100), IN(1)}, {Q(1), ET(0)}},
                 {500, {}, {Q(1), ET(0)}},
                 {0, {IN(0)}, {Q(1), ET(0), M(0)}}, // the falling edge starts
                 {60, {}, {Q(1), ET(60)}},
                 {39, {}, {Q(1), ET(99)}},
                 {1, {}, {Q(0), ET(100)}},
                 {0, {IN(2)}, {Q(1), ET(0)}},
             });
  }
  using namespace tp;
  RunSteps(Block::kTp, kRecords + 33, 14,
           {
               {0, {PT(100), IN(1)}, {Q(1), ET(0)}},
               {30, {}, {Q(1), ET(30)}},
               {30, {IN(0)}, {Q(1), ET(60)}}, // the pulse runs on
               {0, {IN(1)}, {Q(1), ET(60)}},
               {40, {}, {Q(0), ET(100)}}, // IN held: ET stays at PT
               {100, {}, {Q(0), ET(100)}},
               {0, {IN(0)}, {Q(0), ET(0)}},
               {0, {IN(1)}, {Q(1), ET(0)}}, // the next pulse
               {100, {IN(0)}, {Q(0), ET(0)}},
           });
}

// RTC counts GetTime's whole seconds from the preset PDT.
TEST_F(IecBlocks, ClockFromItsPreset) {
  const std::uint32_t at = kRecords + 7;
  const Field en{5, 1, 0}, pdt{6, 4, 0}, q{10, 1, 0}, cdt{11, 4, 0};
  Bytes record = Init(Block::kRtc, at, 15);
  ASSERT_EQ(record.size(), 15u);
  const struct {
    std::uint32_t advanceMs;
    std::uint32_t en;
    std::uint32_t pdt;
  } steps[] = {{0, 1, 1000}, {999, 1, 7}, {1501, 0x80, 7}, {5000, 1, 7}, {0, 0, 7}, {2000, 1, 5}};
  std::uint32_t riseSeconds = 0, preset = 0;
  for (const auto &step : steps) {
    host::ClockAdvance(step.advanceMs);
    const bool rising = step.en != 0 && record[0] == 0;
    Set(record, {en.offset, 1, step.en});
    Set(record, {pdt.offset, 4, step.pdt}); // read only at the rising edge
    ASSERT_TRUE(probe_.Write(at, record));
    probe_.RunCall({BlockOp(Block::kRtc), {at}});
    record = probe_.Read(at, 15);
    ASSERT_EQ(record.size(), 15u);
    const std::uint32_t seconds = Now() / 1000;
    if (rising) {
      riseSeconds = seconds;
      preset = step.pdt;
    }
    EXPECT_EQ(Get(record, q), step.en != 0 ? 1u : 0u);
    EXPECT_EQ(Get(record, cdt), step.en != 0 ? preset + (seconds - riseSeconds) : 0u)
        << "after " << step.advanceMs << " ms";
  }
}

} // namespace
