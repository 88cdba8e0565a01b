// The POU table: code words for breakpoints and finding a POU by address.
#include <gtest/gtest.h>

#include <cstring>

#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/pou_table.h"
#include "tests/plclink/kernel/plc_fixture.h"

namespace {

class PouTableTest : public PlcKernelTest {
protected:
  void SetUp() override {
    PlcKernelTest::SetUp();
    code = CodeMemBase();
    ASSERT_NE(PouAddressTable(), 0u);
    Enter(1, code + 0x100, 0x40);
    Enter(2, code + 0x120, 0x10); // inside POU 1
    Enter(3, BackupMemBase() + 0x100, 0x40);
    Enter(4, code + 0x200, 0);                     // no size: not valid
    Enter(5, code + CodeMemSize(kMemCode) - 4, 4); // ends with the memory
    for (std::uint32_t i = 0; i < 0x300; ++i)
      At(code)[i] = std::uint8_t(i);
    At(code + CodeMemSize(kMemCode) - 4)[3] = 0x5A;
  }
  static void Enter(std::uint16_t pou, std::uint32_t address, std::uint32_t size) {
    PouSetAddress(pou, address);
    PouSetSize(pou, size);
  }
  std::uint32_t code = 0;
};

TEST_F(PouTableTest, CodeWords) {
  struct Case {
    std::uint16_t pou;
    std::uint32_t offset;
    bool accepted;
  };
  const Case cases[] = {
      {1, 0, true},     {1, 0x3E, true},                // last whole word of the POU
      {1, 0x3F, false},                                 // its second byte lies behind the POU
      {1, 0x40, false}, {2, 0, true},    {3, 0, false}, // in the backup memory
      {4, 0, false},    {5, 2, true},    {5, 3, false}, {6, 0, false}, // never entered
      {511, 0, false},  {512, 0, false},
  };
  for (const Case &c : cases) {
    const std::uint32_t address = PouGetAddress(c.pou) + c.offset;
    std::uint8_t before[2] = {};
    if (c.accepted)
      std::memcpy(before, At(address), 2);
    const std::uint16_t read = PouReadCodeWord(c.pou, c.offset);
    const std::uint32_t old = PouWriteCodeWord(c.pou, c.offset, 0x70CD);
    if (!c.accepted) {
      EXPECT_EQ(old, 0xFFFFu) << c.pou << "+" << c.offset;
      if (c.pou != 3) { // the backup memory's POU can still be read
        EXPECT_EQ(read, 0xFFFF) << c.pou << "+" << c.offset;
      }
      continue;
    }
    EXPECT_EQ(read, before[0] | before[1] << 8) << c.pou << "+" << c.offset;
    EXPECT_EQ(old & 0xFFFF, read) << c.pou << "+" << c.offset;
    EXPECT_EQ(PouReadCodeWord(c.pou, c.offset), 0x70CD);
    EXPECT_EQ(PouWriteCodeWord(c.pou, c.offset, read) & 0xFFFF, 0x70CDu);
  }
  // Nothing was written where a word was refused, and the four bytes
  // answered stop at the end of the memory.
  EXPECT_EQ(At(BackupMemBase() + 0x100)[0], 0);
  EXPECT_EQ(At(code + 0x13F)[0], 0x3F);
  EXPECT_EQ(PouWriteCodeWord(5, 2, 0x9066), 0x5A00u | At(code + CodeMemSize(kMemCode) - 2)[0]);
  EXPECT_EQ(BreakpointOpcode(code), 0x70CD);
}

TEST_F(PouTableTest, FindAddressAnswersTheHighestPouHoldingIt) {
  struct Case {
    std::uint32_t address;
    std::uint16_t pou;
    std::uint16_t offset;
  };
  const Case cases[] = {
      {code + 0x100, 1, 0},
      {code + 0x125, 2, 5}, // inside POUs 1 and 2
      {code + 0x13F, 1, 0x3F},
      {code + 0x140, 0xFFFF, 0xFFFF},
      {code + 0x200, 0xFFFF, 0xFFFF}, // POU 4 has no size
      {BackupMemBase() + 0x100, 0xFFFF, 0xFFFF},
      {code - 1, 0xFFFF, 0xFFFF},
  };
  for (const Case &c : cases) {
    std::uint16_t pou = 0, offset = 0;
    PouFindAddress(c.address, &pou, &offset);
    EXPECT_EQ(pou, c.pou) << std::hex << c.address - code;
    EXPECT_EQ(offset, c.offset) << std::hex << c.address - code;
  }
}

TEST_F(PouTableTest, TablesAndCountLimits) {
  EXPECT_EQ(PouCount(), 512);
  EXPECT_EQ(PouAddressTable(), DataMemBase());
  EXPECT_EQ(PouSizeTable(), DataMemBase() + 2048);
  EXPECT_EQ(PouSetAddress(512, 1), 0u);
  EXPECT_EQ(PouGetAddress(512), 0u);
  EXPECT_EQ(PouSetAddress(1, code + 0x180), code + 0x100);
  EXPECT_EQ(PouCodeAddress(1, 6), code + 0x186);
  PouTableClear();
  EXPECT_EQ(PouGetAddress(1), 0u);
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
}

} // namespace
