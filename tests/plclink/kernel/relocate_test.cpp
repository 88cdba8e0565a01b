// Relocation of an image by its fixup list, in the code memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/program_relocate.h"
#include "plclink/kernel/target_settings.h"
#include "tests/plclink/kernel/plc_fixture.h"

namespace {

using RelocateTest = PlcKernelTest;

// Clear of the words the cases look at (0x10, 0x10010, 0xFFFFC), so writing a word never changes
// the list.
constexpr std::uint32_t kListAt = 0x8000; // where the list lies in the code memory

struct Case {
  const char *what;
  std::vector<std::uint16_t> list;
  std::uint32_t at;     // code offset of the word looked at
  std::uint32_t stored; // its value before relocation
  std::uint16_t status;
  int adds;               // 0 nothing, 1 data base, 2 retain buffer
  std::uint32_t consumed; // list words read on success
};

// A list is made of 16-bit words: a page, a count, that many offsets, and 0xFFFF at the end. Page
// and offset join to a code offset, so page 1 with offset 0x0010 means 0x10010. Each listed word
// gets the base of the current block added.
TEST_F(RelocateTest, Table) {
  const std::uint32_t retainSize = TargetSettingsGet().retainSize;
  const Case cases[] = {
      {"end marker only", {0xFFFF}, 0x10, 5, 0, 0, 1},
      {"first page 0 opens the data block", {0x0000, 1, 0x0010, 0xFFFF}, 0x10, 5, 0, 1, 4},
      {"a page not above the previous opens the retain block",
       {0x0000, 0, 0x0000, 1, 0x0010, 0xFFFF},
       0x10,
       0x20,
       0,
       2,
       6},
      {"a higher page stays in its block",
       {0x0000, 0, 0x0001, 1, 0x0010, 0xFFFF},
       0x10010,
       7,
       0,
       1,
       6},
      {"0xFFFE then page 0 is the retain block",
       {0xFFFE, 0x0000, 1, 0x0010, 0xFFFF},
       0x10,
       retainSize - 1,
       0,
       2,
       5},
      {"retain value equal to the retain size",
       {0xFFFE, 0x0000, 1, 0x0010, 0xFFFF},
       0x10,
       retainSize,
       63,
       0,
       0},
      {"third block is skipped", {0xFFFE, 0xFFFE, 0x0000, 1, 0x0010, 0xFFFF}, 0x10, 5, 0, 0, 6},
      {"word ending at the memory's end",
       {0x0000, 0, 0x000F, 1, 0xFFFC, 0xFFFF},
       0xFFFFC,
       9,
       0,
       1,
       6},
      {"word reaching past the memory's end",
       {0x0000, 0, 0x000F, 1, 0xFFFD, 0xFFFF},
       0xFFFFD,
       9,
       60,
       0,
       0},
      {"page beyond the memory", {0x0000, 0, 0x0010, 1, 0x0000, 0xFFFF}, 0x10, 5, 60, 0, 0},
  };
  const std::uint32_t base = CodeMemBase();
  // The boundary cases are written for this size: 0xFFFFC + 4 is exactly 0x100000 and passes,
  // 0xFFFFD + 4 is one byte too many.
  ASSERT_EQ(CodeMemSize(kMemCode), 0x100000u);
  for (const Case &c : cases) {
    // Cleared for each case, or a word relocated by the case before would still be there.
    std::memset(At(base), 0, CodeMemSize(kMemCode));
    std::memcpy(At(base + kListAt), c.list.data(), 2 * c.list.size());
    // A word that crosses the end can be neither planted nor read back; for it the status is the
    // only check.
    const bool inside = c.at + 4 <= CodeMemSize(kMemCode);
    if (inside)
      std::memcpy(At(base + c.at), &c.stored, 4);
    std::uint16_t *list = At<std::uint16_t>(base + kListAt);
    EXPECT_EQ(ProgramRelocate(base, &list), c.status) << c.what;
    if (!inside)
      continue;
    std::uint32_t now;
    std::memcpy(&now, At(base + c.at), 4);
    // Stays the stored value when the status is an error: a refused word must be left unchanged.
    std::uint32_t expected = c.stored;
    if (c.status == 0 && c.adds == 1)
      expected += DataMemBase();
    if (c.status == 0 && c.adds == 2)
      expected += TargetSettingsGet().retainBuffer;
    EXPECT_EQ(now, expected) << c.what;
    if (c.status == 0) {
      // The end marker counts as read: page, count, one offset and 0xFFFF make 4.
      EXPECT_EQ(list, At<std::uint16_t>(base + kListAt) + c.consumed) << c.what;
    }
  }
}

TEST_F(RelocateTest, ListWithoutEndStopsAtTheMemorysEnd) {
  const std::uint32_t base = CodeMemBase();
  const std::uint32_t size = CodeMemSize(kMemCode);
  // Only skipped blocks up to the last byte: the reader must not run on.
  std::memset(At(base), 0xFE, size);
  // Eight bytes leave four words before the end, and none of them is 0xFFFF.
  std::uint16_t *list = At<std::uint16_t>(base + size - 8);
  EXPECT_EQ(ProgramRelocate(base, &list), 60);
  // An image outside every code memory is not relocated at all.
  std::uint32_t outside[4] = {0xFFFF};
  // The first word reads 0xFFFF, which alone would give status 0, so the 60 comes from the image's
  // address.
  list = reinterpret_cast<std::uint16_t *>(outside);
  EXPECT_EQ(ProgramRelocate(std::uint32_t(reinterpret_cast<std::uintptr_t>(outside)), &list), 60);
}

TEST_F(RelocateTest, ImageInTheBackupMemoryIsBoundByIt) {
  const std::uint32_t base = BackupMemBase();
  const std::uint16_t words[] = {0x0000, 1, 0x0004, 0xFFFF};
  std::memcpy(At(base + 0x100), words, sizeof words);
  std::uint16_t *list = At<std::uint16_t>(base + 0x100);
  ASSERT_EQ(ProgramRelocate(base, &list), 0);
  std::uint32_t value;
  std::memcpy(&value, At(base + 4), 4);
  // The bare data base is expected, so the word at offset 4 has to be zero before the call.
  EXPECT_EQ(value, DataMemBase());
}

} // namespace
