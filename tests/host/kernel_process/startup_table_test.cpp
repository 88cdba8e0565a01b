/*
 * Inserts rows into the kernel's start-up table by the name of the row they go before, then checks
 * the order of the names and the order in which Run calls the functions. First and Second log
 * their calls in the shared vector ran, which is cleared before Run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kernel/startup_table.h"

namespace {

std::vector<std::string> ran;
void First() {
  ran.push_back("first");
}
void Second() {
  ran.push_back("second");
}

std::vector<std::string> Names(const host::StartupTable &table) {
  std::vector<std::string> names;
  for (const EtsStartupRow &row : table.Rows())
    names.push_back(row.Name);
  return names;
}

TEST(StartupTable, InsertedRowsTakeTheirPlaceAndRunInOrder) {
  host::StartupTable table = host::StartupTable::Kernel();
  EXPECT_EQ(Names(table),
            (std::vector<std::string>{host::kStartupMemoryRow, host::kStartupFlashDiskRow,
                                      host::kStartupFileSystemRow, host::kStartupConsoleRow}));
  ASSERT_TRUE(table.InsertBefore(host::kStartupFileSystemRow, {1, Second, "Second"}));
  // The row inserted just above serves as the anchor here, so these two calls cannot be swapped.
  ASSERT_TRUE(table.InsertBefore("Second", {1, First, "First"}));
  EXPECT_FALSE(table.InsertBefore("No such row", {1, First, "Lost"}));
  // A row without a function is refused, and the list below shows that refused rows leave the
  // table unchanged.
  EXPECT_FALSE(table.InsertBefore(host::kStartupMemoryRow, {1, nullptr, "Empty"}));
  EXPECT_EQ(Names(table), (std::vector<std::string>{
                              host::kStartupMemoryRow, host::kStartupFlashDiskRow, "First",
                              "Second", host::kStartupFileSystemRow, host::kStartupConsoleRow}));
  ran.clear();
  table.Run();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

} // namespace
