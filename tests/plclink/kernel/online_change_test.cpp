// The online change: one old POU copied per PLC cycle, then the switch of
// the table and the memories in one step; a change that does not fit.
#include <gtest/gtest.h>

#include <cstring>

#include "plclink/kernel/online_change.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/target_settings.h"
#include "tests/plclink/kernel/plc_fixture.h"

namespace {

struct Pou {
  std::uint16_t number;
  std::uint32_t offset;
  std::uint32_t size;
  std::uint8_t fill;
};
// The running program: three POUs in the code memory.
constexpr Pou kOld[] = {{1, 0x100, 0x30, 0x11}, {2, 0x200, 0x20, 0x22}, {3, 0x300, 0x50, 0x33}};
// The new image replaced POU 2; it lies at the start of the backup memory.
constexpr Pou kNew = {2, 0x40, 0x20, 0x99};
constexpr std::uint32_t kNewImageSize = 0x100;
constexpr std::uint32_t kNeeded = kNewImageSize + 0x30 + 0x50;

class OnlineChangeTest : public PlcKernelTest {
protected:
  void SetUp() override {
    PlcKernelTest::SetUp();
    oldCode = CodeMemBase();
    newCode = BackupMemBase();
    for (const Pou &p : kOld)
      Place(oldCode, p);
    Place(newCode, kNew);
    CodeStateCommit();
  }
  static void Place(std::uint32_t base, const Pou &p) {
    std::memset(At(base + p.offset), p.fill, p.size);
    PouSetAddress(p.number, base + p.offset);
    PouSetSize(p.number, p.size);
  }
  std::uint32_t oldCode = 0, newCode = 0;
};

TEST_F(OnlineChangeTest, OnePouPerCycleThenTheSwitch) {
  EXPECT_FALSE(OnlineChangeAllowed()); // the new POU 2 lies in the backup memory
  OnlineChangeBegin(newCode + kNewImageSize);
  EXPECT_FALSE(OnlineChangeAllowed());
  // POU 1, then POU 3 (POU 2 is new); the table keeps the old addresses
  // until the switch.
  const std::uint32_t copiedTo[] = {newCode + kNewImageSize, newCode + kNewImageSize + 0x30};
  const Pou *copied[] = {&kOld[0], &kOld[2]};
  for (int cycle = 0; cycle < 2; ++cycle) {
    PlcCycle();
    EXPECT_EQ(CodeStateGet(), kCodeOnlineChange);
    EXPECT_EQ(At(copiedTo[cycle])[copied[cycle]->size - 1], copied[cycle]->fill);
    EXPECT_EQ(At(copiedTo[cycle])[copied[cycle]->size], 0) << "one POU per cycle";
    EXPECT_EQ(PouGetAddress(1), oldCode + 0x100);
    EXPECT_EQ(CodeMemBase(), oldCode);
  }
  PlcCycle();
  EXPECT_EQ(CodeStateGet(), kCodeConsistent);
  EXPECT_EQ(CodeMemBase(), newCode);
  EXPECT_EQ(BackupMemBase(), oldCode);
  EXPECT_EQ(PouGetAddress(1), copiedTo[0]);
  EXPECT_EQ(PouGetAddress(2), newCode + kNew.offset);
  EXPECT_EQ(PouGetAddress(3), copiedTo[1]);
  EXPECT_EQ(PouReadCodeWord(3, 0x4E), 0x3333);
  EXPECT_TRUE(OnlineChangeAllowed());
  std::uint32_t id = 1;
  PlcGetLastError(&id, nullptr);
  EXPECT_EQ(id, 0u);
}

TEST_F(OnlineChangeTest, ProgramTooBigByOneByteExchangesNothing) {
  for (std::uint32_t backupSize : {kNeeded - 1, kNeeded}) {
    SCOPED_TRACE(backupSize);
    TearDown();
    SetUp();
    CodeMemSetSize(kMemBackup, backupSize);
    OnlineChangeBegin(newCode + kNewImageSize);
    for (int cycle = 0; cycle < 3; ++cycle)
      PlcCycle();
    std::uint32_t id = 0;
    char *text = nullptr;
    PlcGetLastError(&id, &text);
    EXPECT_EQ(CodeStateGet(), kCodeConsistent);
    if (backupSize == kNeeded) {
      EXPECT_EQ(id, 0u);
      EXPECT_EQ(CodeMemBase(), newCode);
      continue;
    }
    EXPECT_EQ(id, 1000u);
    EXPECT_STREQ(text, "Online change failed: Program too big");
    EXPECT_EQ(CodeMemBase(), oldCode);
    for (const Pou &p : {kOld[0], kNew, kOld[2]})
      EXPECT_EQ(PouGetAddress(p.number), (p.fill == kNew.fill ? newCode : oldCode) + p.offset);
    // The program still runs partly from the backup memory: no new image may
    // be streamed there.
    EXPECT_FALSE(OnlineChangeAllowed());
  }
}

TEST_F(OnlineChangeTest, AreasSwapMovesThePousOfTheCodeMemory) {
  std::memcpy(At(newCode), At(oldCode), 0x400);
  CodeAreasSwap();
  EXPECT_EQ(CodeMemBase(), newCode);
  EXPECT_EQ(PouGetAddress(1), newCode + 0x100);
  EXPECT_EQ(PouGetAddress(2), newCode + kNew.offset); // was in the backup memory already
  EXPECT_EQ(PouReadCodeWord(3, 0), 0x3333);
}

} // namespace
