// Breakpoints, run-to, stepping, the call stack and capture points on the
// real kernel with a downloaded builder program whose POUs nest three deep:
// the PLC halts inside the trap on the test's thread, and the halted loop's
// passes serve what each test asks of the halted PLC.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/kernel/clock.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/system_events.h"
#include "plclink/online/debug/debug.h"
#include "plclink/online/online_dispatch.h"
#include "plclink/online/online_session.h"
#include "tests/plclink/online/download_fixture.h"
#include "tests/tools/plcimg/test_loader.h"

namespace {

constexpr std::uint32_t kEventHaltedPass = 31;
constexpr std::uint16_t kStatusBadPlace = 70;

std::uint16_t U16(const Bytes &b, std::size_t at) {
  return std::uint16_t(b.at(at) | b.at(at + 1) << 8);
}
std::uint32_t U32(const Bytes &b, std::size_t at) {
  return U16(b, at) | std::uint32_t(U16(b, at + 2)) << 16;
}

struct Stop {
  std::uint16_t pou;
  std::uint32_t offset;
};

// The builder's stop places of plc_nested, in address order: inner's stop,
// its integer capture and its REAL capture; middle's stop; PLC_PRG's stop.
std::vector<Stop> NestedStops() {
  std::vector<std::string> keys = {"\"stops\""};
  for (int i = 0; i < 5; ++i)
    keys.insert(keys.end(), {"\"pou\": ", "\"offset\": "});
  const auto numbers =
      plctest::DescriptionNumbers(plcimages::File("plc_nested", "program.json"), keys);
  std::vector<Stop> stops;
  // numbers[0] stands for the key "stops" itself.
  for (std::size_t i = 1; i + 1 < numbers.size(); i += 2)
    stops.push_back({std::uint16_t(numbers[i]), numbers[i + 1]});
  return stops;
}

Bytes Position(std::uint8_t code, const Stop &stop) {
  return {code,
          0,
          std::uint8_t(stop.pou),
          std::uint8_t(stop.pou >> 8),
          std::uint8_t(stop.offset),
          std::uint8_t(stop.offset >> 8)};
}

// Service 25: count, POU, the 16-bit offsets, the REAL flags.
Bytes Captures(std::int8_t count, std::uint16_t pou, const std::vector<std::uint16_t> &offsets,
               const std::vector<std::uint8_t> &reals) {
  Bytes r = {25, std::uint8_t(count), std::uint8_t(pou), std::uint8_t(pou >> 8)};
  for (std::uint16_t offset : offsets)
    r.insert(r.end(), {std::uint8_t(offset), std::uint8_t(offset >> 8)});
  r.insert(r.end(), reals.begin(), reals.end());
  return r;
}

std::function<void()> haltedPass;
void OnHaltedPass(std::uint32_t, std::uint32_t, std::uint32_t) {
  if (haltedPass)
    haltedPass();
}

class DebugTest : public DownloadTest {
protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // Each pass of the halted loop idles for 10 ms: on the real clock, no
    // thread has to move it.
    host::ClockSetManual(false);
    Download(plcimages::Image("plc_nested", 128), 128);
    ASSERT_EQ(answer(), StatusAndNames(0));
    image_ = plcimages::Image("plc_nested", 128);
    stops_ = NestedStops();
    ASSERT_EQ(stops_.size(), 5u);
    inner_ = plcimages::PouNumber("plc_nested", "inner");
    middle_ = plcimages::PouNumber("plc_nested", "middle");
    prg_ = plcimages::PouNumber("plc_nested", "PLC_PRG");
    ASSERT_EQ(stops_[0].pou, inner_);
    ASSERT_EQ(stops_[3].pou, middle_);
    ASSERT_EQ(stops_[4].pou, prg_);
    ASSERT_TRUE(SysEventRegister(OnHaltedPass, 0, kEventHaltedPass));
    Start();
  }
  void TearDown() override {
    haltedPass = nullptr;
    DownloadTest::TearDown();
  }

  void Start() {
    Serve({3});
    ASSERT_EQ(answer(), (Bytes{0, 0}));
  }
  std::uint16_t StatusOf(const Bytes &request) {
    Serve(request);
    return U16(answer(), 0);
  }
  // Each halt runs `action` on its first pass; halts() counts them.
  void OnHalt(std::function<void()> action) {
    haltedPass = [this, action] {
      if (!inHalt_) {
        inHalt_ = true;
        ++halts_;
        action();
      }
      // A halt no service ended would keep the test here for ever.
      if (++passes_ > 1000)
        PlcSetState(kPlcRun);
    };
  }
  void Cycle() {
    inHalt_ = false;
    passes_ = 0;
    PlcCycle();
    inHalt_ = false;
  }
  std::uint32_t Md(std::uint32_t offset) {
    std::uint32_t v;
    std::memcpy(&v, M() + offset, sizeof v);
    return v;
  }
  // The code memory as far as the image reaches.
  Bytes Code() {
    const std::uint8_t *base = PlcPointer(CodeMemBase());
    return Bytes(base, base + image_.size());
  }
  std::uint16_t CodeWord(const Stop &stop) { return PouReadCodeWord(stop.pou, stop.offset); }
  // The word as the builder made it.
  std::uint16_t BuiltWord(const Stop &stop) {
    return U16(image_, PouGetAddress(stop.pou) + stop.offset - CodeMemBase());
  }
  // 'Q' 16's halt and caller positions.
  std::vector<std::uint16_t> HaltStatus() {
    Serve({81, 16});
    return {U16(answer(), 6), U16(answer(), 8), U16(answer(), 10), U16(answer(), 12)};
  }

  Bytes image_;
  std::vector<Stop> stops_;
  std::uint16_t inner_ = 0, middle_ = 0, prg_ = 0;
  int halts_ = 0, passes_ = 0;
  bool inHalt_ = false;
};

TEST_F(DebugTest, PermanentBreakpointHaltsEveryCycleUntilDeleted) {
  const Stop &prg = stops_[4];
  ASSERT_EQ(StatusOf(Position(12, prg)), 0);
  ASSERT_EQ(StatusOf(Position(12, prg)), 0) << "set twice, kept once";
  EXPECT_EQ(Breakpoints.count, 1u);
  EXPECT_EQ(CodeWord(prg), BreakpointOpcode(0));
  std::vector<std::uint32_t> seen;
  OnHalt([&] {
    EXPECT_EQ(PlcState.load(), kPlcStopAtBreakpoint);
    EXPECT_EQ(HaltStatus(), (std::vector<std::uint16_t>{prg.pou, std::uint16_t(prg.offset), 0, 0}));
    // Halted behind the cycle count, before the calls.
    seen = {Md(0), Md(4), Md(12)};
    EXPECT_EQ(CodeWord(prg), BuiltWord(prg)) << "the word is out while halted";
    Start();
  });
  for (std::uint32_t cycle = 1; cycle <= 3; ++cycle) {
    Cycle();
    EXPECT_EQ(halts_, int(cycle));
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{cycle, cycle - 1, cycle - 1}));
    EXPECT_EQ(Md(12), cycle);
    EXPECT_EQ(CodeWord(prg), BreakpointOpcode(0)) << "re-armed behind the halt";
  }
  EXPECT_EQ(HaltStatus(), (std::vector<std::uint16_t>{0, 0, 0, 0}));
  EXPECT_EQ(StatusOf(Position(13, prg)), 0);
  EXPECT_EQ(CodeWord(prg), BuiltWord(prg));
  EXPECT_EQ(StatusOf(Position(13, prg)), 12) << "gone already";
  Cycle();
  EXPECT_EQ(halts_, 3);
}

TEST_F(DebugTest, DeletingTheBreakpointOfTheHaltLeavesTheBuiltWord) {
  const Stop &middle = stops_[3];
  ASSERT_EQ(StatusOf(Position(12, middle)), 0);
  OnHalt([&] {
    EXPECT_EQ(StatusOf(Position(13, middle)), 0);
    // Set again while halted: it goes in when the halt ends, and the saved
    // word is still the built one.
    EXPECT_EQ(StatusOf(Position(12, middle)), 0);
    EXPECT_EQ(StatusOf(Position(13, middle)), 0);
    Start();
  });
  Cycle();
  EXPECT_EQ(halts_, 1);
  EXPECT_EQ(CodeWord(middle), BuiltWord(middle));
  EXPECT_EQ(Breakpoints.count, 0u);
  Cycle();
  EXPECT_EQ(halts_, 1);
  EXPECT_EQ(Md(8), 2u);
}

TEST_F(DebugTest, RunToHaltsAtTheFirstPositionReachedAndLeavesNoBreakpoint) {
  const Stop &inner = stops_[0], &middle = stops_[3];
  Bytes runTo = {10, 0, 2, 0};
  for (const Stop *stop : {&inner, &middle})
    runTo.insert(runTo.end(), {std::uint8_t(stop->pou), 0, std::uint8_t(stop->offset), 0});
  EXPECT_EQ(StatusOf(runTo), 0);
  EXPECT_EQ(Breakpoints.count, 2u);
  OnHalt([&] {
    EXPECT_EQ(HaltStatus()[0], middle.pou);
    EXPECT_EQ(Breakpoints.count, 0u);
    EXPECT_EQ(CodeWord(inner), BuiltWord(inner));
    EXPECT_EQ(CodeWord(middle), BuiltWord(middle));
    Start();
  });
  Cycle();
  Cycle();
  EXPECT_EQ(halts_, 1);
  EXPECT_EQ(Md(12), 2u);
}

TEST_F(DebugTest, StepPassesTheNextTemporaryHitButNotAPermanentOne) {
  const Stop &prg = stops_[4], &middle = stops_[3];
  ASSERT_EQ(StatusOf(Position(12, prg)), 0);
  std::vector<std::uint16_t> where;
  OnHalt([&] {
    where.push_back(HaltStatus()[0]);
    // Step to middle: its temporary breakpoint passes, the permanent one at
    // PLC_PRG halts the next cycle.
    Bytes step = {35, 0, 1, 0, std::uint8_t(middle.pou), 0, std::uint8_t(middle.offset), 0};
    EXPECT_EQ(StatusOf(step), 0);
    EXPECT_EQ(PlcState.load(), kPlcRun);
  });
  Cycle();
  Cycle();
  EXPECT_EQ(where, (std::vector<std::uint16_t>{prg.pou, prg.pou}));
  EXPECT_EQ(CodeWord(middle), BuiltWord(middle));
  EXPECT_EQ(Md(8), 2u);
  // With a permanent breakpoint there instead, the step halts at it.
  ASSERT_EQ(StatusOf(Position(13, prg)), 0);
  ASSERT_EQ(StatusOf(Position(12, middle)), 0);
  StepFlag = 1;
  where.clear();
  OnHalt([&] {
    where.push_back(HaltStatus()[0]);
    Start();
  });
  Cycle();
  EXPECT_EQ(where, (std::vector<std::uint16_t>{middle.pou}));
  EXPECT_EQ(StepFlag, 0);
}

TEST_F(DebugTest, CallStackListsTheNestedPousFromTheHalt) {
  const Stop &inner = stops_[0];
  ASSERT_EQ(StatusOf(Position(12, inner)), 0);
  Bytes stack, packed;
  std::vector<std::uint16_t> status;
  OnHalt([&] {
    Serve({23});
    stack = answer();
    Serve({81, 23});
    packed = answer();
    status = HaltStatus();
    Start();
  });
  Cycle();
  ASSERT_EQ(stack.size(), 242u);
  EXPECT_EQ(U16(stack, 0), 0);
  const std::uint16_t pous[] = {inner_, middle_, prg_};
  for (int i = 0; i < 3; ++i) {
    const std::size_t at = 2 + 8 * i;
    EXPECT_EQ(U16(stack, at), pous[i]) << i;
    EXPECT_EQ(U16(stack, at + 2), 0);
    EXPECT_LT(U32(stack, at + 4), PouGetSize(pous[i])) << i;
    // 'Q' 23: the same entries as {u16, u32}.
    EXPECT_EQ(U16(packed, 4 + 6 * i), pous[i]);
    EXPECT_EQ(U32(packed, 4 + 6 * i + 2), U32(stack, at + 4));
  }
  EXPECT_EQ(U32(stack, 2 + 4), inner.offset);
  EXPECT_EQ(Bytes(stack.begin() + 2 + 24, stack.end()), Bytes(240 - 24, 0));
  EXPECT_EQ(packed.size(), 4u + 180u);
  // 'Q' 16's caller is the call stack's second entry.
  EXPECT_EQ(status, (std::vector<std::uint16_t>{inner_, std::uint16_t(inner.offset), middle_,
                                                std::uint16_t(U32(stack, 2 + 8 + 4))}));
  // Running: 30 empty entries.
  Serve({23});
  EXPECT_EQ(answer(), Bytes(242, 0));
}

TEST_F(DebugTest, CapturePointsRecordOncePerCycleAndGoOn) {
  const Stop &integer = stops_[1], &real = stops_[2];
  // The REAL place twice, one record taking EAX and one ST(0); offset 0 is
  // never armed.
  const Bytes define = Captures(
      4, inner_,
      {std::uint16_t(integer.offset), std::uint16_t(real.offset), std::uint16_t(real.offset), 0},
      {0, 1, 0, 0});
  ASSERT_EQ(StatusOf(define), 0);
  ASSERT_EQ(StatusOf({20, 0, 0, 0}), 0) << "an empty monitoring list";
  Serve({5});
  EXPECT_EQ(answer(),
            (Bytes{0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
      << "defined, nothing captured yet";
  for (std::uint32_t cycle = 1; cycle <= 2; ++cycle) {
    Cycle();
    EXPECT_EQ(halts_, 0);
    EXPECT_EQ(Md(12), cycle);
    Serve({5});
    const Bytes a = answer();
    ASSERT_EQ(a.size(), 2u + 2u + 20u);
    const float quarter = float(cycle) / 4;
    std::uint32_t bits;
    std::memcpy(&bits, &quarter, sizeof bits);
    const std::uint32_t values[] = {cycle, bits, cycle, 0};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(U32(a, 4 + 5 * i), values[i]) << cycle << " " << i;
      EXPECT_EQ(a[4 + 5 * i + 4], i < 3 ? 1 : 0) << cycle << " " << i;
    }
    EXPECT_EQ(CodeWord(integer), BuiltWord(integer)) << "disarmed between cycles";
    EXPECT_EQ(CodeWord(real), BuiltWord(real));
  }
  // A breakpoint on a capture point: the value is captured, then it halts.
  ASSERT_EQ(StatusOf(Position(12, integer)), 0);
  OnHalt([&] {
    Serve({5});
    EXPECT_EQ(U32(answer(), 4), 3u);
    EXPECT_EQ(answer()[8], 1);
    Start();
  });
  Cycle();
  EXPECT_EQ(halts_, 1);
  EXPECT_EQ(CodeWord(integer), BreakpointOpcode(0));
  // Deleting them leaves the breakpoint; the read has no capture part.
  EXPECT_EQ(StatusOf({27}), 0);
  EXPECT_EQ(CodeWord(integer), BreakpointOpcode(0));
  Serve({5});
  EXPECT_EQ(answer(), (Bytes{0, 0}));
}

TEST_F(DebugTest, PlacesOutsideTheCodeAndFullTablesAreRefused) {
  const Stop &inner = stops_[0];
  const std::uint32_t size = PouGetSize(inner_);
  const Bytes code = Code();
  const struct {
    std::uint16_t pou;
    std::uint32_t offset;
  } bad[] = {
      {inner_, size - 1}, // half the word beyond the POU
      {inner_, size},     {inner_, 0x10000}, {511, 0}, {512, 0}, {0xFFFF, 0xFFFF},
  };
  for (const auto &b : bad) {
    // 'Q' 12 carries the offset whole; 12 only its low half.
    const Bytes q = {81,
                     12,
                     std::uint8_t(b.pou),
                     std::uint8_t(b.pou >> 8),
                     std::uint8_t(b.offset),
                     std::uint8_t(b.offset >> 8),
                     std::uint8_t(b.offset >> 16),
                     std::uint8_t(b.offset >> 24)};
    EXPECT_EQ(StatusOf(q), kStatusBadPlace) << b.pou << ":" << b.offset;
    EXPECT_EQ(StatusOf(Captures(1, b.pou, {std::uint16_t(b.offset)}, {0})),
              b.offset == 0x10000 ? 0 : kStatusBadPlace)
        << b.pou << ":" << b.offset;
  }
  EXPECT_EQ(Breakpoints.count, 0u);
  EXPECT_EQ(Code(), code) << "nothing patched";

  // The capture table keeps what it had when a request is refused.
  ASSERT_EQ(StatusOf(Captures(1, inner_, {std::uint16_t(inner.offset)}, {0})), 0);
  const Bytes refused[] = {
      Captures(-1, inner_, {}, {}),
      Captures(101, inner_, std::vector<std::uint16_t>(101, 6), Bytes(101, 0)),
      Captures(2, inner_, {6, 6}, {0}), // the REAL flags cut short
      Captures(2, inner_, {std::uint16_t(inner.offset), std::uint16_t(size)}, {0, 0}),
      Captures(1, 512, {0}, {0}),
      {25},
  };
  for (const Bytes &r : refused)
    EXPECT_NE(StatusOf(r), 0) << r.size();
  EXPECT_EQ(CapturePoints.count, 1u);
  EXPECT_EQ(CapturePoints.records[0].offset, inner.offset);
  EXPECT_EQ(StatusOf({27}), 0);

  // 100 breakpoints, each on a word of its own; the 101st answers 50.
  std::vector<Stop> places;
  for (std::uint16_t pou = 1; pou <= prg_ && places.size() <= kBreakpointsMax; ++pou)
    for (std::uint32_t offset = 0; offset + 2 <= PouGetSize(pou); offset += 2)
      places.push_back({pou, offset});
  ASSERT_GT(places.size(), kBreakpointsMax);
  for (std::uint32_t i = 0; i < kBreakpointsMax; ++i)
    ASSERT_EQ(StatusOf(Position(12, places[i])), 0) << i;
  EXPECT_EQ(StatusOf(Position(12, places[kBreakpointsMax])), 50);
  EXPECT_EQ(StatusOf(Position(12, places[7])), 0) << "one already there";
  EXPECT_NE(Code(), code);
  EXPECT_EQ(StatusOf({14}), 0);
  EXPECT_EQ(Code(), code) << "every word written back";
}

// What ends a halt from outside: the halted cycle is given up, never
// resumed in code that changed under it.
TEST_F(DebugTest, DownloadsAndResetsDuringAHaltAbandonTheHaltedCycle) {
  const Stop &inner = stops_[0];
  const struct {
    const char *what;
    std::function<void()> action;
    std::uint32_t capturesKept; // the code stays
  } cases[] = {
      {"warm reset",
       [this] {
         Serve({19, 0});
       },
       1},
      {"cold reset",
       [this] {
         Serve({19, 1});
       },
       1},
      {"original reset",
       [this] {
         Serve({19, 2});
       },
       0},
      {"download", [this] { Download(plcimages::Image("plc_counter", 128), 128); }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Download(plcimages::Image("plc_nested", 128), 128);
    ASSERT_EQ(answer(), StatusAndNames(0));
    Start();
    ASSERT_EQ(StatusOf(Position(12, inner)), 0);
    ASSERT_EQ(StatusOf(Position(12, stops_[3])), 0);
    ASSERT_EQ(StatusOf(Captures(1, inner_, {std::uint16_t(stops_[1].offset)}, {0})), 0);
    halts_ = 0;
    // M as the old program had it: an original reset takes the segments away.
    std::uint8_t *const m = M();
    OnHalt([&] {
      std::memset(m, 0, 16);
      c.action();
    });
    Cycle();
    EXPECT_EQ(halts_, 1);
    EXPECT_EQ(PlcState.load(), kPlcStop);
    // Nothing behind the halt ran: not middle's count, nor its caller's.
    EXPECT_EQ(Bytes(m, m + 16), Bytes(16, 0));
    EXPECT_EQ(HaltStatus()[0] | HaltStatus()[1], 0);
    EXPECT_EQ(CapturePoints.count, c.capturesKept);
    EXPECT_EQ(Breakpoints.count, c.capturesKept) << "the one not hit stays with the code";
  }
}

TEST_F(DebugTest, RestartKeepsTheOtherBreakpointsInTheCode) {
  const Stop &inner = stops_[0], &middle = stops_[3];
  ASSERT_EQ(StatusOf(Position(12, middle)), 0);
  ASSERT_EQ(StatusOf(Position(12, inner)), 0);
  OnHalt([&] { Serve({19, 1}); });
  Cycle();
  EXPECT_EQ(halts_, 1);
  // Halted at middle: its word stays out, inner's stays in.
  ASSERT_EQ(Breakpoints.count, 1u);
  EXPECT_EQ(Breakpoints.entries[0].pou, inner_);
  EXPECT_EQ(CodeWord(middle), BuiltWord(middle));
  EXPECT_EQ(CodeWord(inner), BreakpointOpcode(0));
  Start();
  OnHalt([&] { Start(); });
  Cycle();
  EXPECT_EQ(halts_, 2);
  EXPECT_EQ(HaltStatus()[0] | HaltStatus()[1], 0);
}

TEST_F(DebugTest, StopRunsTheHaltedCycleToItsEndAndLogoutReleases) {
  ASSERT_EQ(StatusOf(Position(12, stops_[3])), 0);
  OnHalt([&] { Serve({4}); });
  Cycle();
  EXPECT_EQ(PlcState.load(), kPlcStop);
  EXPECT_EQ(Md(4), 1u) << "the halted cycle ran to its end";
  EXPECT_EQ(CodeWord(stops_[3]), BreakpointOpcode(0));
  Start();
  OnHalt([&] { OnlineLogout(); });
  Cycle();
  EXPECT_EQ(PlcState.load(), kPlcRun);
  EXPECT_EQ(Md(4), 2u);
  EXPECT_EQ(Breakpoints.count, 0u);
  EXPECT_EQ(CodeWord(stops_[3]), BuiltWord(stops_[3]));
}

} // namespace
