// The memory, port and clock libraries and the placeholders, called by the
// booted probe program (sys_probe_fixture.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/hw/backlight.h"
#include "host/hw/port_bus.h"
#include "host/kernel/clock.h"
#include "host/kernel/interrupts.h"
#include "tests/plclink/libs/sys_probe_fixture.h"

namespace {

using sys_probe_test::Bytes;
using sys_probe_test::Words;
using SysLibrary = sys_probe_test::SysProbe;

// ---------------------------------------------------------------- memory

TEST_F(SysLibrary, MemoryEntriesWorkOnPlcMemoryAndRefuseEverythingElse) {
  // The size matters below: the block ends at block + 15, so 16 bytes from block + 1 and 4 bytes
  // from block + 13 both reach one byte too far.
  const std::uint32_t block = Call(kSysProbe_SysMemAlloc, {16});
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Call(kSysProbe_SysMemAlloc, {0}), 0u);

  Put(0x100, {1, 2, 3, 4});
  // Copy, move and set return the destination address and give 0 when they refuse, so this one
  // comparison covers acceptance and result.
  EXPECT_EQ(Call(kSysProbe_SysMemCpy, {block, M(0x100), 4}), block);
  EXPECT_EQ(Call(kSysProbe_SysMemCmp, {block, M(0x100), 4}), 0u);
  // The whole block reversed, whatever the element size.
  EXPECT_TRUE(CallBool(kSysProbe_SysMemSwap, {M(0x100), 2, 2}));
  EXPECT_EQ(Get(0x100, 4), (Bytes{4, 3, 2, 1}));
  // The block still holds 1, 2, 3, 4 while M now starts with 4, so the first byte decides: less
  // this way round, greater the other.
  EXPECT_EQ(std::int32_t(Call(kSysProbe_SysMemCmp, {block, M(0x100), 4})), -1);
  EXPECT_EQ(std::int32_t(Call(kSysProbe_SysMemCmp, {M(0x100), block, 4})), 1);

  // Overlapping move, and set.
  Put(0x110, {1, 2, 3, 4, 5, 6, 7, 8});
  // Source and destination share four bytes. A plain forward byte copy would read bytes it had
  // already overwritten and leave 1, 2, 1, 2, 1, 2, 1, 2.
  EXPECT_EQ(Call(kSysProbe_SysMemMove, {M(0x112), M(0x110), 6}), M(0x112));
  EXPECT_EQ(Get(0x110, 8), (Bytes{1, 2, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Call(kSysProbe_SysMemSet, {M(0x120), 0xAB, 5}), M(0x120));
  // One byte more than was set is read, to show that the fill stops after five.
  EXPECT_EQ(Get(0x120, 6), (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0}));
  // The program's own stack is PLC memory too.
  EXPECT_EQ(Call(kSysProbeStackCopy, {0x5A, M(0x130)}), M(0x130));
  EXPECT_EQ(Get(0x130, 16), Bytes(16, 0x5A));

  // Ranges one byte past a block, or outside PLC memory, touch nothing.
  Put(0x140, {9, 9, 9, 9});
  EXPECT_EQ(Call(kSysProbe_SysMemCpy, {block + 1, M(0x100), 16}), 0u);
  EXPECT_EQ(Call(kSysProbe_SysMemCpy, {M(0x140), block + 13, 4}), 0u);
  EXPECT_EQ(Call(kSysProbe_SysMemSet, {0x1000, 0, 4}), 0u);
  EXPECT_EQ(Call(kSysProbe_SysMemMove, {M(0x140), 0x1000, 4}), 0u);
  // A refused compare gives 1, the same as "greater", so this result alone does not tell the two
  // apart.
  EXPECT_EQ(Call(kSysProbe_SysMemCmp, {0x1000, M(0x140), 4}), 1u);
  EXPECT_EQ(Get(0x140, 4), (Bytes{9, 9, 9, 9}));
  // size x count beyond 32 bits; and beyond 16 bits it works.
  EXPECT_FALSE(CallBool(kSysProbe_SysMemSwap, {M(0x100), 0x10000, 0x10001}));
  EXPECT_EQ(Get(0x100, 4), (Bytes{4, 3, 2, 1}));
  const std::uint32_t big = Call(kSysProbe_SysMemAlloc, {70000});
  ASSERT_NE(big, 0u);
  // Marks the first byte. Reversing all 7 x 10000 bytes must carry the mark to the last one, big +
  // 69999, which the copy below fetches.
  EXPECT_EQ(Call(kSysProbe_SysMemSet, {big, 1, 1}), big);
  EXPECT_TRUE(CallBool(kSysProbe_SysMemSwap, {big, 7, 10000}));
  EXPECT_EQ(Call(kSysProbe_SysMemCpy, {M(0x140), big + 69999, 1}), M(0x140));
  EXPECT_EQ(Get(0x140, 1), Bytes{1});

  // Foreign and double frees.
  EXPECT_FALSE(CallBool(kSysProbe_SysMemFree, {block + 1}));
  EXPECT_FALSE(CallBool(kSysProbe_SysMemFree, {M(0x100)}));
  EXPECT_TRUE(CallBool(kSysProbe_SysMemFree, {block}));
  EXPECT_FALSE(CallBool(kSysProbe_SysMemFree, {block}));
  // Nothing may be allocated between the free and this call, since a new block could make the
  // address valid again.
  EXPECT_EQ(Call(kSysProbe_SysMemSet, {block, 0, 1}), 0u) << "a freed block is no PLC memory";
}

TEST_F(SysLibrary, HeapRunsOutAndAResetGivesEveryBlockBack) {
  // One request larger than the heap is refused by itself; the loop below then fills the heap in
  // small steps.
  EXPECT_EQ(Call(kSysProbe_SysMemAlloc, {64u << 20}), 0u);
  unsigned taken = 0;
  while (Call(kSysProbe_SysMemAlloc, {100000}) != 0)
    ASSERT_LT(++taken, 1000u);
  EXPECT_GT(taken, 0u);
  EXPECT_EQ(Call(kSysProbe_SysMemAlloc, {100000}), 0u);

  // No block is freed one by one, so the reset alone has to return them. The program must be
  // started again before it can serve another Call.
  ASSERT_EQ(Client({"reset", "cold"}).exitCode, 0);
  ASSERT_EQ(Client({"start"}).exitCode, 0);
  // The whole heap is free again: as many blocks fit as before.
  for (unsigned i = 0; i < taken; ++i)
    ASSERT_NE(Call(kSysProbe_SysMemAlloc, {100000}), 0u) << i;
}

// ----------------------------------------------------------------- ports

TEST_F(SysLibrary, PortEntriesReachTheDeviceModelsButNotTheInterruptControllers) {
  host::BacklightAttach();
  // Cleared after attaching, so the trace holds only accesses made from here on.
  host::PortTrace().Clear();
  // OUTP and INP take the width in bytes first, then the port; the SysPort entries carry the width
  // in their names.
  EXPECT_TRUE(CallBool(kSysProbe_OUTP, {1, host::kBacklightPort, 0x0E}));
  EXPECT_EQ(host::Backlight().port, 0x0E);
  EXPECT_TRUE(CallBool(kSysProbe_SysPortOut, {host::kBacklightPort, 0x0F}));
  EXPECT_EQ(host::Backlight().port, 0x0F);
  // Unclaimed ports read all ones in every width.
  EXPECT_EQ(Call(kSysProbe_SysPortIn, {0x3F0}) & 0xFF, 0xFFu);
  EXPECT_EQ(Call(kSysProbe_SysPortInW, {0x3F0}) & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(Call(kSysProbe_SysPortInD, {0x3F0}), 0xFFFFFFFFu);
  EXPECT_EQ(Call(kSysProbe_INP, {2, 0x3F0}), 0xFFFFu);
  EXPECT_TRUE(CallBool(kSysProbe_SysPortOutD, {0x3F0, 0x12345678}));
  EXPECT_TRUE(CallBool(kSysProbe_OUTP, {2, 0x3F0, 0xBEEF}));
  // Other widths make no access at all.
  EXPECT_EQ(Call(kSysProbe_INP, {3, 0x3F0}), 0xFFFFFFFFu);
  EXPECT_FALSE(CallBool(kSysProbe_OUTP, {3, 0x3F0, 1}));

  // Keeps the accesses to 0x3F0 in call order as width and direction, which drops the backlight
  // writes. The two calls with width 3 must have left no entry.
  std::vector<std::pair<unsigned, bool>> widths;
  for (const host::BusAccess &a : host::PortTrace().Snapshot())
    if (a.address == 0x3F0)
      widths.emplace_back(a.width, a.write);
  const std::vector<std::pair<unsigned, bool>> expected = {{1, false}, {2, false}, {4, false},
                                                           {2, false}, {4, true},  {2, true}};
  EXPECT_EQ(widths, expected);

  // The interrupt controllers: reads give all ones, writes are refused, so
  // the tick goes on.
  const bool timerMasked = host::PicMasked(0);
  host::PortTrace().Clear();
  EXPECT_FALSE(CallBool(kSysProbe_SysPortOut, {0x21, 0xFF}));
  EXPECT_FALSE(CallBool(kSysProbe_OUTP, {1, 0xA1, 0xFF}));
  // The start address is below the controller, but a word at 0x1F also covers 0x20. In the same
  // way the four bytes read at 0x9F below take in 0xA0 and 0xA1.
  EXPECT_FALSE(CallBool(kSysProbe_SysPortOutW, {0x1F, 0xFFFF}));
  EXPECT_FALSE(CallBool(kSysProbe_SysPortOut, {0x20, 0x20}));
  EXPECT_EQ(Call(kSysProbe_SysPortIn, {0x21}) & 0xFF, 0xFFu);
  EXPECT_EQ(Call(kSysProbe_INP, {4, 0x9F}), 0xFFFFFFFFu);
  for (const host::BusAccess &a : host::PortTrace().Snapshot())
    EXPECT_TRUE(a.address > 0x21 && (a.address < 0x9E || a.address > 0xA1)) << a.address;
  EXPECT_EQ(host::PicMasked(0), timerMasked);
  const unsigned long long ticks = EtsGetTickCount();
  host::ClockAdvance(50);
  EXPECT_GE(EtsGetTickCount(), ticks + 50);
}

// ----------------------------------------------------------------- clock

TEST_F(SysLibrary, CurTimeCountsTicksTimesAThousand) {
  Put(0x100, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  // The entry takes its result's address from a record: the word at 0x110 points to the eight
  // bytes at 0x100, prefilled so that an unwritten half shows.
  ASSERT_TRUE(WriteWords(0x110, {M(0x100)}));
  host::ClockAdvance(1234);
  Call(kSysProbe_CurTime, {M(0x110)});
  // Read after the call, so the exact comparison needs a clock that stands still in between. The
  // product fits the low word up to 4294967 ticks.
  const std::uint32_t ticks = std::uint32_t(EtsGetTickCount());
  EXPECT_EQ(ReadWords(0x100, 2), (Words{ticks * 1000u, 0}));
  // The initialisers clear and give the flag back.
  EXPECT_EQ(Call(kSysProbe_CurTimeinit, {M(0x110), 7}) & 0xFF, 7u);
  EXPECT_EQ(Call(kSysProbe_SysTime64init, {M(0x100), 0}) & 0xFF, 0u);
  EXPECT_EQ(ReadWords(0x100, 2), (Words{0, 0}));
  EXPECT_EQ(ReadWords(0x110, 1), (Words{0}));
}

TEST_F(SysLibrary, CurTimeExGivesTheLocalCalendarOfTheWallClock) {
  const char *previous = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the string getenv returned. Afterwards the
  // pointer only tells whether TZ was set.
  const std::string saved = previous ? previous : "";
  struct Zone {
    const char *tz;
    std::uint16_t hour, minute;
  };
  // The wall clock starts at 2026-03-01 10:00:00 UTC, a Sunday; the manual
  // clock has moved on by less than a few minutes since.
  for (const Zone &zone : {Zone{"UTC0", 10, 0}, Zone{"IST-5:30", 15, 30}}) {
    SCOPED_TRACE(zone.tz);
    setenv("TZ", zone.tz, 1);
    // The zone belongs to the process, which the plug-in shares with the test, so the change
    // reaches the entry called below.
    tzset();
    Put(0x100, Bytes(24, 0xEE));
    // The record holds two addresses; only the 24 bytes at the second one, 0x100, are checked.
    ASSERT_TRUE(WriteWords(0x120, {M(0x180), M(0x100)}));
    Call(kSysProbe_CurTimeEx, {M(0x120)});
    const Bytes r = Get(0x100, 24);
    // Joins two bytes, low one first: 2026 is stored as 0xEA, 0x07.
    const auto half = [&](std::size_t at) { return std::uint16_t(r[at] | r[at + 1] << 8); };
    EXPECT_EQ(ReadWords(0x100, 2), (Words{0, 0}));
    EXPECT_EQ(half(8), 2026);
    EXPECT_EQ(half(10), 3);
    EXPECT_EQ(half(12), 1);
    EXPECT_EQ(half(14), zone.hour);
    // The ten-minute window absorbs the time already passed and stays within the expected hour in
    // both zones.
    EXPECT_GE(half(16), zone.minute);
    EXPECT_LT(half(16), zone.minute + 10);
    EXPECT_LT(half(18), 60);
    EXPECT_EQ(half(20), 0) << "milliseconds";
    EXPECT_EQ(half(22), 0) << "Sunday";
  }
  // An unset TZ is removed again rather than left as an empty string, so later tests in the
  // process find what was there before.
  if (previous)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(Call(kSysProbe_SystemTimeDateinit, {M(0x100), 1}) & 0xFF, 1u);
  EXPECT_EQ(Get(0x100, 24), Bytes(24, 0));
  EXPECT_EQ(Call(kSysProbe_CurTimeExinit, {M(0x120), 0}) & 0xFF, 0u);
  EXPECT_EQ(ReadWords(0x120, 2), (Words{0, 0}));
}

// ----------------------------------------------------- placeholders

TEST_F(SysLibrary, PlaceholdersLoadAndDoNothing) {
  for (std::uint32_t entry :
       {kSysProbe_PRTANA, kSysProbe_PRTREAL, kSysProbe_PRTMSG, kSysProbe_ShmOpen, kSysProbe_ShmRead,
        kSysProbe_ShmWrite, kSysProbe_E2PROM, kSysProbe_SysComGetVersion2300,
        kSysProbe_SysComGetVersion1000})
    EXPECT_EQ(Call(entry, {1, 2, 3}), 0u) << entry;
  for (std::uint32_t entry :
       {kSysProbe_ShmTrigger, kSysProbe_IoUpdateInputs, kSysProbe_IoUpdateOutputs,
        kSysProbe_SysSockSetIPAddress, kSysProbe_SysComSetSettingsEx})
    EXPECT_FALSE(CallBool(entry, {1, 2, 3})) << entry;
  // The COM initialisers give FALSE and leave the record; the socket ones
  // clear theirs and give TRUE whatever the flag.
  Put(0x100, Bytes(68, 0x11));
  // The flag is 1 and the answer still FALSE, so these do not hand the flag back as the clock
  // initialisers do.
  EXPECT_FALSE(CallBool(kSysProbe_COMSETTINGSinit, {M(0x100), 1}));
  EXPECT_FALSE(CallBool(kSysProbe_COMSETTINGSEXinit, {M(0x100), 1}));
  EXPECT_EQ(Get(0x100, 16), Bytes(16, 0x11));
  const struct {
    std::uint32_t entry;
    std::size_t size;
  } inits[] = {{kSysProbe_INADDRinit, 4},
               {kSysProbe_SOCKADDRESSinit, 16},
               {kSysProbe_SOCKET_LINGERinit, 4},
               {kSysProbe_SOCKET_FD_SETinit, 68},
               {kSysProbe_SOCKET_TIMEVALinit, 8}};
  for (const auto &init : inits) {
    // Four bytes more than the largest record, so that writing past the end shows for each size.
    Put(0x100, Bytes(72, 0x11));
    EXPECT_EQ(Call(init.entry, {M(0x100), 0}) & 0xFF, 1u) << init.entry;
    // Zeros for the record, then the old fill: with size 4 that is 4 zeros followed by 68 bytes of
    // 0x11.
    Bytes expected(init.size, 0);
    expected.resize(72, 0x11);
    EXPECT_EQ(Get(0x100, 72), expected) << init.entry;
  }
}

} // namespace
