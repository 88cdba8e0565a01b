/*
 * Checks two ways of asking whether memory may be accessed: PtrIsReadable and PtrIsWritable on
 * real pages of this process, and MemoryRegionCheck on numeric ranges registered through
 * MemoryRegionEntry objects. The fixture lays pages of different protection side by side, so
 * ranges can cross from one into the next. The region case never dereferences its addresses, and a
 * region is known only as long as the entry that holds it.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include "host/kernel/memory_check.h"

namespace {

// Three pages: read-write, read-only, inaccessible; and a fourth unmapped.
class Probe : public ::testing::Test {
protected:
  void SetUp() override {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // One call maps all four pages, so they are adjacent, which the ranges that straddle a page
    // boundary rely on.
    void *p = mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    base_ = static_cast<char *>(p);
    ASSERT_EQ(mprotect(base_ + page_, page_, PROT_READ), 0);
    ASSERT_EQ(mprotect(base_ + 2 * page_, page_, PROT_NONE), 0);
    ASSERT_EQ(munmap(base_ + 3 * page_, page_), 0);
  }
  // Only three pages are released, since SetUp already gave the fourth back and something else may
  // be mapped there by now.
  void TearDown() override { munmap(base_, 3 * page_); }
  char *Page(int n) { return base_ + n * page_; }
  std::size_t page_ = 0;
  char *base_ = nullptr;
};

TEST_F(Probe, AnswersWithoutFaulting) {
  int onStack = 0;
  struct Case {
    const char *what;
    void *address;
    DWORD size;
    bool readable, writable;
  } cases[] = {
      {"stack", &onStack, sizeof onStack, true, true},
      {"read-write page", Page(0), static_cast<DWORD>(page_), true, true},
      {"read-only page", Page(1), 16, true, false},
      {"read-write into read-only", Page(1) - 8, 16, true, false},
      {"inaccessible page", Page(2), 1, false, false},
      {"read-only into inaccessible", Page(2) - 1, 2, false, false},
      {"unmapped page", Page(3), 1, false, false},
      {"null", nullptr, 1, false, false},
      {"wraps the address space", Page(0), 0xFFFFFFFFu, false, false},
      {"nothing", nullptr, 0, true, true},
  };
  // The strictest page decides: Page(1) - 8 with 16 bytes has eight bytes in each of two pages, so
  // it can be read but not written.
  for (const Case &c : cases) {
    EXPECT_EQ(PtrIsReadable(c.address, c.size), c.readable ? TRUE : FALSE) << c.what;
    EXPECT_EQ(PtrIsWritable(c.address, c.size), c.writable ? TRUE : FALSE) << c.what;
  }
  EXPECT_TRUE(PtrIsReadable(Page(0), static_cast<DWORD>(2 * page_))) << "more than one chunk";
}

TEST(MemoryRegions, AddressesFromOutsideAreCheckedAgainstThePlcsMemory) {
  host::MemoryRegionEntry code(0x10000000, 0x1000, false);
  host::MemoryRegionEntry data(0x20000000, 0x100, true);
  ASSERT_TRUE(code.Registered());
  EXPECT_FALSE(host::MemoryRegionEntry(0xFFFFFF00u, 0x200, true).Registered()) << "wraps";
  EXPECT_FALSE(host::MemoryRegionEntry(0x30000000, 0, true).Registered());
  struct Case {
    std::uint32_t address, size;
    bool write, allowed;
  } cases[] = {
      {0x20000000, 0x100, true, true},        {0x200000FF, 1, true, true},
      {0x200000FF, 2, false, false},          {0x1FFFFFFF, 1, false, false},
      {0x10000800, 4, false, true},           {0x10000800, 4, true, false},
      {0x20000080, 0xFFFFFF90, false, false}, {0x40000000, 1, false, false},
  };
  // The data region's last byte is 0x200000FF, so one byte there passes and two fail. 0x20000080
  // plus 0xFFFFFF90 wraps in 32 bits to 0x20000010, an end that would look as if it lay inside the
  // region.
  for (const Case &c : cases)
    EXPECT_EQ(host::MemoryRegionCheck(c.address, c.size, c.write), c.allowed)
        << std::hex << c.address << " " << c.size;
  {
    // The move hands the registration over, so the region survives until this block destroys its
    // new owner.
    host::MemoryRegionEntry moved = std::move(code);
    EXPECT_TRUE(host::MemoryRegionCheck(0x10000000, 1, false));
  }
  EXPECT_FALSE(host::MemoryRegionCheck(0x10000000, 1, false)) << "unregistered with its entry";
}

} // namespace
