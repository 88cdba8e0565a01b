#include <gtest/gtest.h>

#include <cstring>

#include "host/kernel/code_memory.h"

namespace {

TEST(CodeMemory, BaseStaysWhenResized) {
  host::CodeMemory memory;
  ASSERT_TRUE(memory.Create(0x1000, 1u << 20));
  std::uint8_t *base = memory.base();
  std::memset(base, 0xAB, 0x1000);

  ASSERT_TRUE(memory.Resize(0x40000));
  EXPECT_EQ(memory.base(), base);
  EXPECT_EQ(base[0xFFF], 0xAB); // kept below the old size
  EXPECT_EQ(base[0x1000], 0);   // new bytes read as zero
  base[0x3FFFF] = 1;            // and are writable

  ASSERT_TRUE(memory.Resize(0x800));
  ASSERT_TRUE(memory.Resize(0x40000));
  EXPECT_EQ(memory.base(), base);
  EXPECT_EQ(base[0x7FF], 0xAB);
  EXPECT_EQ(base[0x800], 0); // cut off by the shrink, zero again
  EXPECT_EQ(base[0x3FFFF], 0);

  EXPECT_FALSE(memory.Resize((1u << 20) + 1));
  EXPECT_EQ(memory.size(), 0x40000u);
}

TEST(CodeMemory, RegistryFollowsSizeAndLifetime) {
  auto address = [](const host::CodeMemory &m, std::size_t offset) {
    return reinterpret_cast<std::uintptr_t>(m.base()) + offset;
  };
  std::uintptr_t start;
  {
    host::CodeMemory memory;
    ASSERT_TRUE(memory.Create(0x2000, 0x10000));
    start = address(memory, 0);
    EXPECT_TRUE(host::CodeMemoryContains(start, 0x2000));
    EXPECT_TRUE(host::CodeMemoryContains(address(memory, 0x1FFE), 2));
    EXPECT_FALSE(host::CodeMemoryContains(address(memory, 0x1FFF), 2));
    EXPECT_FALSE(host::CodeMemoryContains(start - 1, 2));
    ASSERT_TRUE(memory.Resize(0x100));
    EXPECT_FALSE(host::CodeMemoryContains(address(memory, 0x100), 1));
  }
  EXPECT_FALSE(host::CodeMemoryContains(start, 1));
  EXPECT_FALSE(host::CodeMemory().Create(0x20000, 0x10000));
}

} // namespace
