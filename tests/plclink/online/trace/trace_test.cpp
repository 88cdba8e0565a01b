// The trace on the real kernel with a downloaded builder program, sampled
// by the PLC cycle on the manual clock: rolling rings, triggers of every
// comparison, the interval, the results of the upload, the 'Q' 16 state
// and progress, and the definitions it refuses.
//
// plc_counter counts its cycles in MD0.
#include <cmath>
#include <cstring>
#include <limits>

#include "host/kernel/clock.h"
#include "host/kernel/interrupts.h"
#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_state.h"
#include "tests/plclink/online/download_fixture.h"
#include "tests/plclink/online/variables/var_requests.h"

namespace {

using namespace varreq;

constexpr std::uint16_t kM = 0;
constexpr std::uint16_t kNone = 0xFFFF;
// The ring's limit in bytes. An upload that carries samples is as long as the whole limit, however
// small the defined ring is.
constexpr std::uint32_t kRing = 4990;
enum : std::uint8_t { kFalling = 0, kRising = 1, kBoth = 2, kNoEdge = 3 };
// A free byte of M that the tests set as the trigger variable.
constexpr std::uint32_t kTriggerByte = 100;

// The defaults give ten samples of MD0, one per cycle, without a trigger. The field `after` is the
// M of the tests: how many samples follow the trigger's own cycle.
struct Definition {
  std::uint8_t edge = kNoEdge;
  std::uint16_t samples = 10, sampleSize = 4, intervalMs = 0, after = 0;
  // The trigger's entry is sent even when there is none; area word 0xFFFF marks it as absent.
  Bytes trigger = Area(kNone, 0, 0);
  std::vector<Bytes> traced = {Area(kM, 0, 4)}; // MD0
  double level = 0;
  std::uint16_t type = 0;
};

// The definition's bytes from behind the service code.
Bytes Body(const Definition &d) {
  // The trigger's entry counts too, so one traced variable gives a count of 2.
  Bytes b{d.edge, std::uint8_t(d.traced.size() + 1)};
  Add16(b, d.samples);
  Add16(b, d.sampleSize);
  Add16(b, d.intervalMs);
  Add16(b, d.after);
  Append(b, d.trigger);
  for (const Bytes &entry : d.traced)
    Append(b, entry);
  Add16(b, 0);
  std::uint64_t level;
  // The level travels as the bit pattern of the double, low word first; a plain conversion to an
  // integer would lose its fraction.
  std::memcpy(&level, &d.level, sizeof level);
  Add32(Add32(b, std::uint32_t(level)), std::uint32_t(level >> 32));
  return Add16(b, d.type);
}

Bytes Define(const Definition &d) {
  Bytes b{28};
  return Append(b, Body(d));
}

std::uint32_t U32(const Bytes &b, std::size_t at) {
  std::uint32_t v;
  // Indexing the last of the four bytes with at() makes a short answer throw before anything is
  // copied.
  std::memcpy(&v, &b.at(at + 3) - 3, sizeof v);
  return v;
}

class Trace : public DownloadTest {
protected:
  void SetUp() override {
    DownloadTest::SetUp();
    Download(Image("plc_counter", 128), 128);
    ASSERT_EQ(answer(), StatusAndNames(0));
    PlcSetState(kPlcRun);
  }

  std::uint16_t Result(const Bytes &request) {
    Serve(request);
    // The status is the answer's first two bytes, low byte first.
    return std::uint16_t(answer().at(0) | answer().at(1) << 8);
  }
  // The upload's result; its samples of 4 bytes, oldest first, in *ring.
  std::uint16_t Upload(std::vector<std::uint32_t> *ring = nullptr, std::uint16_t samples = 10) {
    const std::uint16_t result = Result({30});
    // 100 and 103 come without samples, in 4 bytes, and leave *ring untouched. The other results
    // carry the full 2 + 4990 bytes.
    if (result == 100 || result == 103) {
      EXPECT_EQ(answer().size(), 4u);
      return result;
    }
    const Bytes a = answer();
    EXPECT_EQ(a.size(), 2 + kRing);
    // Ten samples of 4 bytes end at byte 42; everything behind them has to be zero. `samples` must
    // therefore match the definition in force.
    for (std::size_t i = 2 + 4u * samples; i < a.size(); ++i)
      EXPECT_EQ(a[i], 0) << "behind the ring, byte " << i;
    if (ring) {
      ring->clear();
      for (std::uint16_t s = 0; s < samples; ++s)
        ring->push_back(U32(a, 2 + 4u * s));
    }
    return result;
  }
  // 'Q' 16: the trace's state and progress.
  std::pair<int, int> Status() {
    Serve({'Q', 16});
    // The first number is 0 when not running, 1 while waiting or filling, 2 after the trigger and
    // 3 when complete; the second is a percentage. Both lie behind the 4 bytes that lead the
    // answer.
    return {answer().at(4 + 54), answer().at(4 + 55)};
  }
  static std::uint32_t Md0() {
    std::uint32_t v;
    std::memcpy(&v, M(), sizeof v);
    return v;
  }
  // One PLC cycle with the trigger byte set before it.
  static void CycleWith(std::uint8_t trigger) {
    M()[kTriggerByte] = trigger;
    Cycles(1);
  }
};

TEST_F(Trace, WithoutTriggerTheRingRollsUntilStopped) {
  EXPECT_EQ(Result(Define({})), 0);
  EXPECT_EQ(Status(), std::make_pair(0, 0)) << "defined, not started";
  EXPECT_EQ(Result({29}), 0);
  EXPECT_EQ(Status(), std::make_pair(1, 0));
  Cycles(3);
  std::vector<std::uint32_t> ring;
  EXPECT_EQ(Upload(&ring), 101);
  const std::uint32_t now = Md0();
  // The ring is uploaded with the newest sample last, so three samples in a ring of ten leave
  // seven zeros in front.
  EXPECT_EQ(ring, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, now - 2, now - 1, now}));
  EXPECT_EQ(Status(), std::make_pair(1, 30));

  // The tenth sample fills the ring: the result turns from 101 to 0 and progress from 30 to 100,
  // but sampling goes on.
  Cycles(7);
  EXPECT_EQ(Upload(), 0);
  EXPECT_EQ(Status(), std::make_pair(3, 100));
  Cycles(4);
  EXPECT_EQ(Upload(&ring), 0);
  for (std::uint32_t i = 0; i < 10; ++i)
    EXPECT_EQ(ring[i], Md0() - 9 + i) << "still rolling, oldest first";

  // Logout leaves it running; 31 stops it and the upload says so.
  Serve({2});
  EXPECT_EQ(Status(), std::make_pair(3, 100));
  EXPECT_EQ(Result({31}), 0);
  EXPECT_EQ(Upload(), 103);
  EXPECT_EQ(Status(), std::make_pair(0, 0));
  const std::uint32_t stopped = Md0();
  // These two cycles pass while the trace is stopped and must not be sampled. The first sample
  // after the restart is therefore the count at the stop plus 3.
  Cycles(2);
  EXPECT_EQ(Result({29}), 0) << "started again from an empty ring";
  Cycles(1);
  EXPECT_EQ(Upload(&ring), 101);
  EXPECT_EQ(ring.back(), stopped + 3);
  // The place before the newest sample is zero, so starting has cleared what the earlier run
  // recorded.
  EXPECT_EQ(ring[8], 0u);
}

TEST_F(Trace, RisingBoolTriggerTakesTheTriggerCycleAndMMore) {
  Definition d;
  d.edge = kRising;
  d.after = 2;
  // With size 0 the entry means a single bit and the offset counts bits: 100 * 8 = 800.
  d.trigger = Area(kM, kTriggerByte * 8, 0); // MX100.0
  ASSERT_EQ(Result(Define(d)), 0);
  CycleWith(1); // high before the start: no edge
  ASSERT_EQ(Result({29}), 0);
  // The bit is high from the first sample on, so that sample has to serve as the starting value
  // and not as an edge from 0. The falling edge that follows must not trigger either.
  for (int i = 0; i < 3; ++i)
    CycleWith(1);
  CycleWith(0);
  EXPECT_EQ(Upload(), 101);
  // Four samples are in the ring, yet progress stays 0 while the trigger is awaited.
  EXPECT_EQ(Status(), std::make_pair(1, 0));

  CycleWith(1);
  const std::uint32_t trigger = Md0();
  EXPECT_EQ(Status(), std::make_pair(2, 50));
  CycleWith(0);
  // The trigger's cycle counts here: with M = 2, one cycle after it is enough for the upload to
  // answer 0, although one more sample is still to come.
  EXPECT_EQ(Upload(), 0) << "M samples since the trigger";
  // Only the first of these five cycles is recorded, as trigger + 2. The bit rises again twice,
  // which must neither restart nor extend the finished trace.
  for (int i = 0; i < 5; ++i)
    CycleWith(i & 1);
  EXPECT_EQ(Status(), std::make_pair(3, 100));
  std::vector<std::uint32_t> ring;
  EXPECT_EQ(Upload(&ring), 0);
  EXPECT_EQ(std::vector<std::uint32_t>(ring.end() - 3, ring.end()),
            (std::vector<std::uint32_t>{trigger, trigger + 1, trigger + 2}));
  EXPECT_EQ(ring[ring.size() - 4], trigger - 1) << "the cycle before the trigger";
}

TEST_F(Trace, RingFullBeforeTheTriggerAnswers105AndMZeroCompletesAtOnce) {
  Definition d;
  d.edge = kFalling;
  d.samples = 3;
  d.trigger = Area(kM, kTriggerByte * 8, 0);
  ASSERT_EQ(Result(Define(d)), 0);
  CycleWith(1);
  ASSERT_EQ(Result({29}), 0);
  // Four samples overfill the ring of three while no falling edge has come, which is what 105
  // reports.
  for (int i = 0; i < 4; ++i)
    CycleWith(1);
  EXPECT_EQ(Upload(nullptr, 3), 105);
  CycleWith(0);
  EXPECT_EQ(Status(), std::make_pair(3, 100)) << "M = 0: complete with the trigger cycle";
  EXPECT_EQ(Upload(nullptr, 3), 0);
}

// Across the wrap of the millisecond clock too.
TEST_F(Trace, IntervalTakesOneSamplePerIntervalOnTheClock) {
  // Ticks of 1 ms, as the soft PLC's start-up makes them.
  ASSERT_EQ(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), kFbDone);
  // The counter wraps to 0 after 500 ticks, halfway through the 1000 ms that the loop below lets
  // pass.
  FbSystemCurrent()->tickCounter.store(0xFFFFFFFFu - 499);
  Definition d;
  d.samples = 20;
  d.intervalMs = 100;
  ASSERT_EQ(Result(Define(d)), 0);
  ASSERT_EQ(Result({29}), 0);
  for (int i = 0; i < 100; ++i) {
    host::ClockAdvance(10);
    // Lets the tick interrupts of these 10 ms finish first, so that the cycle sees the advanced
    // counter.
    host::InterruptWaitIdle();
    Cycles(1);
  }
  EXPECT_EQ(Status(), std::make_pair(1, 50)) << "10 of 20 samples in 100 cycles of 10 ms";
  std::vector<std::uint32_t> ring;
  EXPECT_EQ(Upload(&ring, 20), 101);
  // Places 10 to 19 hold the ten samples, so the first pair to compare is 10 and 11. The interval
  // of 100 ms spans ten cycles of 10 ms, and MD0 grows by 10.
  for (std::size_t i = 11; i < ring.size(); ++i)
    EXPECT_EQ(ring[i] - ring[i - 1], 10u);
  FbSystemDestroy();
}

// The trigger's value comes from its own entry's bytes, widened to the
// type's width; levels beyond the type saturate, NaN is 0.
TEST_F(Trace, TriggerComparesByItsType) {
  // `before` and `hit` lie on either side of the level, so one cycle with `hit` makes the edge.
  // Level 300 on an unsigned byte becomes 255, and the step from 254 to 255 reaches it. For the
  // one-byte case only the low byte counts, 4 then 5, whatever the upper bytes hold.
  struct Case {
    const char *what;
    std::uint16_t type;
    std::uint32_t size;
    std::uint8_t edge;
    double level;
    Bytes before, hit;
  } cases[] = {
      {"signed 16 falling", 1, 2, kFalling, -5, Le(0, 2), Le(std::uint16_t(-10), 2)},
      {"unsigned 8 saturates at 255", 2, 1, kRising, 300, {254}, {255}},
      {"signed 8 both", 14, 1, kBoth, -1, {0}, {0xFE}},
      {"signed 32 NaN is 0", 4, 4, kRising, std::nan(""), Le(0xFFFFFFFF, 4), Le(0, 4)},
      {"one byte of a 32-bit type", 4, 1, kRising, 5, Le(0xFFFFFF04, 4), Le(0xFFFFFF05, 4)},
      {"float", 6, 4, kRising, 1.5, Le(0x3F800000, 4), Le(0x40000000, 4)},
      {"double", 22, 8, kFalling, 0.5, Le(0x3FF0000000000000, 8), Le(0, 8)},
      {"unsigned 16 above float range", 3, 2, kRising, 1e300, Le(65534, 2), Le(65535, 2)},
  };
  for (const Case &c : cases) {
    Definition d;
    d.edge = c.edge;
    d.after = 1;
    d.trigger = Area(kM, kTriggerByte, c.size);
    d.level = c.level;
    d.type = c.type;
    std::memcpy(M() + kTriggerByte, c.before.data(), c.before.size());
    // The trace of the case before is still waiting for its last sample; a new definition simply
    // replaces it.
    ASSERT_EQ(Result(Define(d)), 0) << c.what;
    ASSERT_EQ(Result({29}), 0) << c.what;
    Cycles(2);
    EXPECT_EQ(Status().first, 1) << c.what << ": no edge yet";
    std::memcpy(M() + kTriggerByte, c.hit.data(), c.hit.size());
    Cycles(1);
    // M is 1, so the trace stays in state 2 for one more cycle. With M = 0 it would already be in
    // state 3 and the trigger cycle could not be told apart.
    EXPECT_EQ(Status().first, 2) << c.what;
  }
  Definition untested;
  untested.edge = kBoth;
  untested.trigger = Area(kM, kTriggerByte, 4);
  untested.type = 8;
  // The definition is accepted all the same; the trigger just does not fire, however the byte
  // changes.
  ASSERT_EQ(Result(Define(untested)), 0);
  ASSERT_EQ(Result({29}), 0);
  for (std::uint8_t v : {0, 9, 0})
    CycleWith(v);
  EXPECT_EQ(Status().first, 1) << "type 8 has no trigger test";
}

TEST_F(Trace, ValuesOutsidePlcMemoryAreZerosAndTheirTriggerIsNotTested) {
  Definition d;
  d.sampleSize = 8;
  d.samples = 2;
  // Area word 0x8001: 0x80010000, which is none of the PLC's memory.
  d.traced = {Area(0x8001, 0, 4), Area(kM, 0, 4)};
  ASSERT_EQ(Result(Define(d)), 0);
  ASSERT_EQ(Result({29}), 0);
  Cycles(2);
  ASSERT_EQ(Result({30}), 0);
  EXPECT_EQ(U32(answer(), 2), 0u);
  // A sample holds its values in the order of the entries. The value that cannot be read still
  // takes its 4 bytes, so MD0 stays at byte 4 of each sample, bytes 6 and 14 of the answer.
  EXPECT_EQ(U32(answer(), 6), Md0() - 1);
  EXPECT_EQ(U32(answer(), 10), 0u);
  EXPECT_EQ(U32(answer(), 14), Md0());

  Definition far;
  far.edge = kBoth;
  far.trigger = Area(kM, DataMemSize(), 1); // past the data memory
  far.type = 2;
  ASSERT_EQ(Result(Define(far)), 0);
  ASSERT_EQ(Result({29}), 0);
  Cycles(3);
  EXPECT_EQ(Status(), std::make_pair(1, 0));
}

TEST_F(Trace, RefusedDefinitionsKeepTheOneBefore) {
  Definition kept;
  kept.samples = 5;
  ASSERT_EQ(Result(Define(kept)), 0);
  auto refused = [](Definition d, std::size_t cut = 0) {
    Bytes r = Define(d);
    r.resize(r.size() - cut);
    return r;
  };
  Definition none = kept, zeroN = kept, zeroS = kept, tooBig = kept, tooSmall = kept,
             tooMany = kept;
  zeroN.samples = 0;
  zeroS.sampleSize = 0;
  tooBig.samples = 1248; // 4992 bytes
  // A bit takes one byte of the sample, so the values need 4 + 1 = 5 bytes where the sample has 4.
  tooSmall.traced = {Area(kM, 0, 4), Area(kM, 64, 0)};
  tooMany.traced.assign(21, Area(kM, 0, 0));
  // 21 bits fit a sample of 21 bytes, which leaves the number of variables as the only ground for
  // refusal.
  tooMany.sampleSize = 21;
  none.traced = {Area(9, 0, 4)}; // no segment 9
  const struct {
    const char *what;
    Bytes request;
    std::uint16_t status;
  } cases[] = {
      {"cut by a byte", refused(kept, 1), 50},
      {"only the head", Bytes{28, 3, 1, 5, 0, 4, 0, 0, 0, 0, 0}, 50},
      {"no ring", refused(zeroN), 50},
      {"no sample", refused(zeroS), 50},
      {"ring beyond 4990 bytes", refused(tooBig), 50},
      {"values beyond the sample", refused(tooSmall), 50},
      {"21 traced variables", refused(tooMany), 50},
      {"no segment", refused(none), 104},
      {"empty", Bytes{28}, 50},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Result(c.request), c.status) << c.what;
    // Starting works only if the definition kept from before is still there. It also empties the
    // ring; otherwise the five places would be full by the fifth case and the upload would no
    // longer answer 101.
    ASSERT_EQ(Result({29}), 0) << c.what;
    Cycles(1);
    std::vector<std::uint32_t> ring;
    EXPECT_EQ(Upload(&ring, 5), 101) << c.what;
    EXPECT_EQ(ring.back(), Md0()) << c.what;
  }
  Definition full = kept;
  // The largest ring of 4-byte samples: 1247 * 4 = 4988 fits into 4990, one sample more does not.
  full.samples = 1247; // 4988 bytes
  EXPECT_EQ(Result(Define(full)), 0);
  tooMany.traced.pop_back();
  tooMany.sampleSize = 20;
  EXPECT_EQ(Result(Define(tooMany)), 0) << "20 bits in 20 bytes";

  // n = 0 defines nothing; 'P' 28 defines as 28 does.
  EXPECT_EQ(Result(Bytes{28, 3, 0, 5, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
  EXPECT_EQ(Result({29}), 100);
  EXPECT_EQ(Upload(), 100);
  Bytes p{'P', 28};
  Append(p, Body(kept));
  Serve(p);
  EXPECT_EQ(answer(), (Bytes{0, 0, 28, 0}));
  EXPECT_EQ(Result({29}), 0);
}

TEST_F(Trace, UploadBeforeStartAnswers103) {
  ASSERT_EQ(Result(Define({})), 0);
  EXPECT_EQ(Upload(), 103);
  // The same result as after a stop: the definition is there, but no trace is running.
  EXPECT_EQ(answer(), (Bytes{103, 0, 0, 0}));
}

} // namespace
