// The retain image on the host's non-volatile window: cut saves, lost
// copies, a fresh window and a killed process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/hw/nvram.h"
#include "host/kernel/machine.h"
#include "plclink/kernel/can_board.h"
#include "plclink/kernel/retain_image.h"

namespace {

constexpr std::uint32_t kSize = 24;

// The kernel takes 32-bit addresses, so the host's pointers have to fit in 32 bits for this to
// name the same memory.
std::uint32_t Address(const void *p) {
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(p));
}

// Bytes wrap at 256. Two seeds give patterns that differ in every byte by the same amount, so a
// mix of two patterns equals neither.
std::vector<std::uint8_t> Pattern(std::uint8_t seed, std::uint32_t size = kSize) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint32_t i = 0; i < size; ++i)
    bytes[i] = std::uint8_t(seed + i * 7);
  return bytes;
}

// Each test starts with a zeroed window, reached by the kernel through base address 5 of the first
// board. The host's write budget limits how many more bytes reach the window, which imitates a
// power failure.
class RetainImageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Comes before the wipe: a small budget left by a test that stopped early would cut the wipe
    // short.
    host::NvSetWriteBudget(SIZE_MAX);
    ASSERT_NE(host::NvAddress(), 0u);
    CanBoards[0].baseAddress[5] = host::NvAddress();
    Wipe();
  }
  void TearDown() override {
    host::NvSetWriteBudget(SIZE_MAX);
    CanBoards[0].baseAddress[5] = 0;
  }
  void Wipe() {
    const std::vector<std::uint8_t> zeros(host::NvSize());
    ASSERT_EQ(host::NvWrite(host::NvAddress(), zeros.data(), zeros.size()), zeros.size());
  }
  std::vector<std::uint8_t> Window(std::uint32_t offset, std::uint32_t size) {
    std::vector<std::uint8_t> bytes(size);
    EXPECT_TRUE(host::NvRead(host::NvAddress() + offset, bytes.data(), size));
    return bytes;
  }
  // Works only where the byte is not 0x5A already; no letter of the signature is, and neither is a
  // zeroed byte.
  void Damage(std::uint32_t offset) {
    const std::uint8_t junk = 0x5A;
    host::NvWrite(host::NvAddress() + offset, &junk, 1);
  }
  // The fill shows what the restore wrote: bytes it leaves alone stay 0xEE.
  std::vector<std::uint8_t> Restored(std::uint8_t fill = 0xEE, std::uint32_t size = kSize) {
    std::vector<std::uint8_t> segment(size, fill);
    RestoreRetainImage(Address(segment.data()), size);
    return segment;
  }
  // 3 after a full save, 0 after a fresh window has been formatted.
  std::uint8_t ValidBits() { return Window(kRetainValidBits, 1)[0]; }
  bool Signed(std::uint32_t offset) {
    const auto sig = Window(offset, 8);
    return std::string(sig.begin(), sig.end()) == "QUORVALE";
  }
};

TEST_F(RetainImageTest, SaveSignsBothCopiesAndRestoreReadsThemBack) {
  const auto data = Pattern(1);
  SaveRetainImage(Address(data.data()), kSize);
  EXPECT_TRUE(Signed(kRetainSignatureA));
  EXPECT_TRUE(Signed(kRetainSignatureB));
  EXPECT_EQ(Window(kRetainDataA, kSize), data);
  EXPECT_EQ(Window(kRetainDataB, kSize), data);
  EXPECT_EQ(ValidBits(), 3);
  EXPECT_EQ(Restored(), data);
}

// A power failure after any single byte of a save leaves wholly the old or
// wholly the new data for the next restore.
TEST_F(RetainImageTest, SaveCutAfterEveryByteRestoresOldOrNew) {
  const auto oldData = Pattern(1), newData = Pattern(100);
  // For each copy 8 + 24 + 8 bytes, and one more: 81, so the loop runs with budgets 0 to 81.
  const std::uint32_t saveBytes = 2 * (8 + kSize + 8) + 1;
  bool sawOld = false, sawNew = false;
  for (std::uint32_t budget = 0; budget <= saveBytes; ++budget) {
    SCOPED_TRACE(budget);
    // The round before may have left the new data in both copies, so each round needs a wipe and a
    // complete save of the old data first.
    Wipe();
    SaveRetainImage(Address(oldData.data()), kSize);
    host::NvSetWriteBudget(budget);
    SaveRetainImage(Address(newData.data()), kSize);
    // Lifted before the restore, which writes to the window itself when it repairs a copy.
    host::NvSetWriteBudget(SIZE_MAX);
    const auto got = Restored();
    ASSERT_TRUE(got == oldData || got == newData);
    sawOld |= got == oldData;
    sawNew |= got == newData;
    // The restore repaired the image: both copies hold what it returned.
    EXPECT_TRUE(Signed(kRetainSignatureA) && Signed(kRetainSignatureB));
    EXPECT_EQ(Window(kRetainDataB, kSize), got);
  }
  // Both results must turn up, or the budget did not really cut the save and the loop proved
  // nothing.
  EXPECT_TRUE(sawOld && sawNew);
}

// A restore cut at any byte, followed by a full restore, still finds the
// saved data.
TEST_F(RetainImageTest, RestoreCutAfterEveryByteKeepsTheData) {
  const auto data = Pattern(9);
  for (bool lostA : {false, true}) {
    // Budgets 0 to 42, once with both copies good and once with a broken signature A, where the
    // restore has to rebuild A from B.
    for (std::uint32_t budget = 0; budget <= 8 + kSize + 8 + 2; ++budget) {
      SCOPED_TRACE(budget);
      Wipe();
      SaveRetainImage(Address(data.data()), kSize);
      if (lostA)
        Damage(kRetainSignatureA + 3);
      host::NvSetWriteBudget(budget);
      // The result is dropped: only what the cut restore leaves in the window matters, and the
      // full restore below reads that.
      Restored();
      host::NvSetWriteBudget(SIZE_MAX);
      ASSERT_EQ(Restored(), data);
    }
  }
}

TEST_F(RetainImageTest, LostCopyAIsRestoredFromB) {
  const auto data = Pattern(3);
  SaveRetainImage(Address(data.data()), kSize);
  Damage(kRetainSignatureA);
  // With a data byte broken too, signing A again is not enough; the data must really be copied
  // from B. The pattern starts with 3, so 0x5A is a change.
  Damage(kRetainDataA);
  EXPECT_EQ(Restored(), data);
  EXPECT_TRUE(Signed(kRetainSignatureA));
  EXPECT_EQ(Window(kRetainDataA, kSize), data);
  EXPECT_EQ(ValidBits(), 3);
}

TEST_F(RetainImageTest, FreshWindowIsFormattedAndTheSegmentKept) {
  // Junk in both data areas, without any signature, so the zeros expected below must have been
  // written by the formatting.
  Damage(kRetainDataA);
  Damage(kRetainDataB + 5);
  EXPECT_EQ(Restored(0xEE), std::vector<std::uint8_t>(kSize, 0xEE));
  EXPECT_TRUE(Signed(kRetainSignatureA));
  EXPECT_TRUE(Signed(kRetainSignatureB));
  EXPECT_EQ(Window(kRetainDataA, kSize), std::vector<std::uint8_t>(kSize, 0));
  EXPECT_EQ(Window(kRetainDataB, kSize), std::vector<std::uint8_t>(kSize, 0));
  EXPECT_EQ(ValidBits(), 0);
  // The formatted image now restores zeros.
  EXPECT_EQ(Restored(0xEE), std::vector<std::uint8_t>(kSize, 0));
}

TEST_F(RetainImageTest, LargestSizesLeaveTheValidBitsAlone) {
  const auto data = Pattern(5, kRetainCopyRoom);
  SaveRetainImage(Address(data.data()), kRetainCopyRoom);
  EXPECT_EQ(ValidBits(), 3);
  // Only the first kRetainMaxSize bytes are saved and restored, though a larger size is passed;
  // the rest of the segment keeps its fill.
  const auto got = Restored(0xEE, kRetainCopyRoom);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + kRetainMaxSize, data.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + kRetainMaxSize, got.end(),
                          [](std::uint8_t b) { return b == 0xEE; }));
}

TEST_F(RetainImageTest, NothingHappensWithoutWindowSizeOrAddress) {
  const auto data = Pattern(1);
  struct Case {
    std::uint32_t window, size;
    bool nullAddress;
  };
  // Each case lacks one thing: the window, the size or the address. A window of 1 means the real
  // one.
  for (const Case &c : {Case{0, kSize, false}, Case{1, 0, false}, Case{1, kSize, true}}) {
    CanBoards[0].baseAddress[5] = c.window == 0 ? 0 : host::NvAddress();
    const std::uint32_t address = c.nullAddress ? 0 : Address(data.data());
    SaveRetainImage(address, c.size);
    std::vector<std::uint8_t> segment(kSize, 0xEE);
    RestoreRetainImage(c.nullAddress ? 0 : Address(segment.data()), c.size);
    EXPECT_EQ(segment, std::vector<std::uint8_t>(kSize, 0xEE));
    CanBoards[0].baseAddress[5] = host::NvAddress();
    // The window was wiped in SetUp, so a signature here would mean that the save or the restore
    // had written or formatted it.
    EXPECT_FALSE(Signed(kRetainSignatureA));
    EXPECT_FALSE(Signed(kRetainSignatureB));
  }
}

// The window is backed by a file: what a process saved before it was killed
// is restored by the next one that maps the file.
TEST(RetainImageFileTest, DataSurviveAKilledProcess) {
  const std::string folder = testing::TempDir();
  const std::string machine = folder + "retain_machine.ini";
  const std::string file = folder + "retain_nvram.bin";
  // A file left by an earlier run could already hold the same data and make the test pass.
  std::remove(file.c_str());
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // MachineLoad reads it.
  std::ofstream(machine) << "[NVRAM]\nFile=" << file << "\n";
  ASSERT_TRUE(host::MachineLoad(machine));
  ASSERT_TRUE(host::NvReload());
  CanBoards[0].baseAddress[5] = host::NvAddress();
  const auto data = Pattern(42);
  // Pending output would otherwise be copied into the child by the fork.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SaveRetainImage(Address(data.data()), kSize);
    // SIGKILL leaves no time for destructors or exit handlers, so only what the save itself stored
    // can survive. The _exit is reached only if the kill fails, and the parent's signal check then
    // reports it.
    kill(getpid(), SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Loads the window from the file again before the restore.
  ASSERT_TRUE(host::NvReload());
  std::vector<std::uint8_t> segment(kSize, 0xEE);
  RestoreRetainImage(Address(segment.data()), kSize);
  EXPECT_EQ(segment, data);
  CanBoards[0].baseAddress[5] = 0;
  // The machine file no longer names a window file when it is loaded again, so later tests do not
  // inherit this one.
  std::ofstream(machine) << "\n";
  host::MachineLoad(machine);
  host::NvReload();
}

} // namespace
