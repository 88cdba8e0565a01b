/*
 * Checks that the non-volatile window keeps its contents across processes and that writes can be
 * cut short at a chosen byte. The first tests start a helper program twice on one machine
 * description, kill the writer and let the reader print what is left. The others work in this
 * process, where a write budget imitates a loss of power.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/hw/nvram.h"
#include "host/hw/pci.h"
#include "host/kernel/program_starter.h"
#include "machine_file.h"

namespace {

// The child learns of the machine file through its environment, so two children given the same
// MachineFile share one retain file.
host::ChildProgram Child(const MachineFile &machine, std::vector<std::string> arguments) {
  host::ProgramStart start;
  start.program = NVRAM_CHILD;
  start.arguments = std::move(arguments);
  start.environment = {"PANEL_MACHINE=" + machine.Path()};
  start.captureOutput = true;
  return host::ChildProgram::Start(start);
}

TEST(NvRam, KeepsWhatWasWrittenAfterTheProcessIsKilled) {
  MachineFile machine("[NVRAM]\nFile = retain.bin\n");
  {
    host::ChildProgram writer = Child(machine, {"write", "0x7FF8", "QUORVALE"});
    // The helper prints this word after its write has returned, so the kill can't come too early.
    // SIGKILL gives the process no chance to save anything on its way out.
    ASSERT_TRUE(writer.WaitForOutput("written", 30000)) << writer.Errors();
    writer.Kill();
    EXPECT_EQ(writer.Signal(), SIGKILL);
  }
  host::ChildProgram reader = Child(machine, {"read", "0x7FF8", "8"});
  ASSERT_TRUE(reader.Wait(30000));
  EXPECT_EQ(reader.ExitCode(), 0) << reader.Errors();
  // The helper prints the window's base address, not the address with the offset added.
  EXPECT_EQ(reader.Output(), "0xf9700000 QUORVALE\n");
}

TEST(NvRam, SitsWhereTheCanBoardsBaseAddressFiveSays) {
  MachineFile machine("[PCI]\n00:0a.0 = 10b5:9050 subsystem=1971:3450 bar5=f9600000\n"
                      "[NVRAM]\nFile = retain.bin\n");
  host::ChildProgram writer = Child(machine, {"write", "0", "moved"});
  ASSERT_TRUE(writer.WaitForOutput("written", 30000)) << writer.Errors();
  writer.Kill();
  host::ChildProgram reader = Child(machine, {"read", "0", "5"});
  ASSERT_TRUE(reader.Wait(30000));
  EXPECT_EQ(reader.Output(), "0xf9600000 moved\n");
}

// The member machine_ is built before SetUp runs, so the reloads find its description. PCI comes
// first because a board's base address five can move the window.
class NvBudget : public ::testing::Test {
protected:
  void SetUp() override {
    host::PciReload();
    ASSERT_TRUE(host::NvReload());
    base_ = host::NvAddress();
  }
  // The budget outlives a test, so the limit is lifted even when an assertion ended the test
  // early.
  void TearDown() override { host::NvSetWriteBudget(SIZE_MAX); }
  MachineFile machine_{"[NVRAM]\nFile = nv.bin\nSize = 0x10000\n"};
  std::uint32_t base_ = 0;
};

TEST_F(NvBudget, CutsAWriteAfterTheBudgetAndDropsEverythingAfter) {
  ASSERT_EQ(base_, host::kNvDefaultAddress);
  ASSERT_EQ(host::NvSize(), host::kNvDefaultSize);
  const char old[] = "AAAAAAAA", fresh[] = "BBBBBBBB";
  ASSERT_EQ(host::NvWrite(base_, old, 8), 8u);
  // Tries each cut from nothing to the whole text. With a cut of 3 the write returns 3 and the
  // window holds BBBAAAAA; the budget is then used up, so one more byte elsewhere is refused too.
  for (std::size_t cut = 0; cut <= 8; ++cut) {
    ASSERT_EQ(host::NvWrite(base_, old, 8), 8u);
    host::NvSetWriteBudget(cut);
    EXPECT_EQ(host::NvWrite(base_, fresh, 8), cut);
    EXPECT_EQ(host::NvWrite(base_ + 100, fresh, 1), 0u) << "power is gone";
    host::NvSetWriteBudget(SIZE_MAX);
    std::string seen(8, '\0');
    ASSERT_TRUE(host::NvRead(base_, seen.data(), 8));
    EXPECT_EQ(seen, std::string(cut, 'B') + std::string(8 - cut, 'A'));
  }
}

TEST_F(NvBudget, RefusesWritesOutsideTheWindow) {
  char byte = 1;
  EXPECT_EQ(host::NvWrite(base_ - 1, &byte, 1), 0u);
  EXPECT_EQ(host::NvWrite(base_ + host::NvSize(), &byte, 1), 0u);
  // A write that begins inside but runs past the end is refused whole; its first byte isn't stored
  // either.
  EXPECT_EQ(host::NvWrite(base_ + host::NvSize() - 1, "ab", 2), 0u) << "runs past the end";
  EXPECT_EQ(host::NvWrite(base_ + host::NvSize() - 1, &byte, 1), 1u);
  EXPECT_FALSE(host::NvRead(base_ + host::NvSize() - 1, &byte, 2));
}

} // namespace
