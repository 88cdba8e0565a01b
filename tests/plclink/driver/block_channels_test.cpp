// Block-transfer channels on the driver's own objects, with the test in the
// TX thread's place: which packs a start queues, the poll through its
// phases, failed blocks, and channels that are not started.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pack_engine.h"
#include "plclink/driver/block_channels.h"
#include "plclink/driver/plc_formats.h"

namespace {

constexpr std::uint16_t kI = 0, kQ = 1, kM = 2;

using drivertest::Var;

// Each test gets a new fixture with two channels, 0 and 1. A test starts a transfer, finds its
// packs with QueuedSince and ends them with Serve or Fail before it polls. The engine is a member,
// so it exists before SetUp and outlives TearDown.
class Channels : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(DrvChannelsCreate(2)); }
  void TearDown() override { DrvChannelsRelease(); }
  // The packs queued since `after`, as the TX thread would find them.
  std::vector<std::uint8_t> QueuedSince(std::uint8_t after) {
    // QueueWriteIndex names the pack queued last, hence the increment before the use. The 8-bit
    // counter wraps with the ring: after 254 with a write index of 1 come 255, 0 and 1.
    std::vector<std::uint8_t> packs;
    for (std::uint8_t n = after; n != QueueWriteIndex;)
      packs.push_back(++n);
    return packs;
  }
  // Serves a pack with as many values as it asks for.
  void Serve(std::uint8_t pack, double value = 0) {
    const std::vector<double> values(DriverPacks[pack].request.count, value);
    ASSERT_EQ(DrvPackStore(pack, values.data(), std::uint16_t(values.size())),
              std::int16_t(values.size()));
  }
  void Fail(std::uint8_t pack) { ASSERT_EQ(DrvPackError(pack, &kErrorProtocol, 1), 1); }

  drivertest::PackEngine engine_;
};

struct Block {
  VarDescriptor var;
  std::uint16_t size;
};
// The offsets and counts run in parallel, one entry per expected pack, so a single entry means
// that the two blocks were joined. Counts are in elements of the format, not in bytes.
struct ReadCase {
  const char *name;
  Block first;                                // mode 5: size in bytes
  Block second;                               // size in bits
  std::vector<std::uint32_t> offsets, counts; // of the queued reads
};

TEST_F(Channels, BlocksAreReadAsOneWhenTheirBytesFollowEachOther) {
  // For the joined words, 4 bytes at 0 are two words that end at byte 4, where the second block's
  // 16 bits add one more: a single read of 3. Bit blocks stay apart even when adjacent, and 100 +
  // 30 bytes stay apart because a request reads at most 120 elements.
  const ReadCase cases[] = {
      {"second behind first",
       {Var(kM, kFormatByte, 0), 4},
       {Var(kM, kFormatByte, 4), 16},
       {0},
       {6}},
      {"second before first",
       {Var(kM, kFormatByte, 4), 4},
       {Var(kM, kFormatByte, 0), 32},
       {0},
       {8}},
      {"words by byte address",
       {Var(kM, kFormatWord, 0), 4},
       {Var(kM, kFormatWord, 4), 16},
       {0},
       {3}},
      {"overlapping words",
       {Var(kM, kFormatWord, 0), 4},
       {Var(kM, kFormatWord, 2), 16},
       {0, 2},
       {2, 1}},
      {"formats differ",
       {Var(kM, kFormatByte, 0), 4},
       {Var(kM, kFormatChar, 4), 8},
       {0, 4},
       {4, 1}},
      {"areas differ", {Var(kM, kFormatByte, 0), 4}, {Var(kQ, kFormatByte, 4), 8}, {0, 4}, {4, 1}},
      {"bit runs", {Var(kM, kFormatBit, 0), 1}, {Var(kM, kFormatBit, 8), 8}, {0, 8}, {8, 8}},
      {"together too many",
       {Var(kI, kFormatByte, 0), 100},
       {Var(kI, kFormatByte, 100), 240},
       {0, 100},
       {100, 30}},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    VarDescriptor first = c.first.var, second = c.second.var;
    ASSERT_EQ(DrvDefineBlockRead(0, &first, c.first.size, kBlockModeBytes), 0);
    // This call defines the channel's second block, which is queued as a read like the first.
    ASSERT_EQ(DrvDefineBlockWrite(0, &second, c.second.size), 0);
    const std::uint8_t before = QueueWriteIndex;
    ASSERT_EQ(DrvStartBlockTransfer(0), 0);
    const std::vector<std::uint8_t> packs = QueuedSince(before);
    ASSERT_EQ(packs.size(), c.offsets.size());
    for (std::size_t i = 0; i < packs.size(); ++i) {
      const PackRequest &request = DriverPacks[packs[i]].request;
      EXPECT_EQ(request.offset, c.offsets[i]);
      EXPECT_EQ(request.count, c.counts[i]);
      // The tag tells the packs of a channel apart: 255 for the first or the joined read, 254 for
      // the second.
      EXPECT_EQ(request.tag, i == 0 ? 255 : 254);
      EXPECT_EQ(request.channel, 0);
      EXPECT_EQ(request.notifier, nullptr);
    }
  }
}

// Joining moves the start of the read to offset 0, but must not overwrite the first block's own
// offset. Once the second block moves to 100, the first has to be read from 4 again.
TEST_F(Channels, TheDefinedFirstOffsetIsKept) {
  VarDescriptor first = Var(kM, kFormatByte, 4), second = Var(kM, kFormatByte, 0);
  DrvDefineBlockRead(0, &first, 4, kBlockModeBytes);
  DrvDefineBlockWrite(0, &second, 32); // combined, read from offset 0
  second.offset = 100;
  DrvDefineBlockWrite(0, &second, 32); // apart again
  const std::uint8_t before = QueueWriteIndex;
  DrvStartBlockTransfer(0);
  ASSERT_EQ(QueuedSince(before).size(), 2u);
  // The cast keeps the pack number inside the ring when the sum passes 255.
  EXPECT_EQ(DriverPacks[std::uint8_t(before + 1)].request.offset, 4u);
  EXPECT_EQ(DriverPacks[std::uint8_t(before + 2)].request.offset, 100u);
}

TEST_F(Channels, RefusedCallsQueueNothing) {
  VarDescriptor var = Var(kM, kFormatByte, 0);
  double values[4];
  std::uint8_t buffer[8];
  // Index 2 is the first one past the two channels of the fixture.
  EXPECT_EQ(DrvDefineBlockRead(2, &var, 8, 1), -17);
  EXPECT_EQ(DrvDefineBlockWrite(2, &var, 8), -17);
  EXPECT_EQ(DrvStartBlockTransfer(2), -17);
  // Restart answers unsigned: 0xFFEF is -17 in 16 bits, and 0xFFEE further down is -18.
  EXPECT_EQ(DrvRestartBlockTransfer(2), 0xFFEF);
  EXPECT_EQ(DrvPollBlockTransfer(2), -17);
  EXPECT_EQ(DrvReadBlockData(2, buffer, 8, 0), -17);
  EXPECT_EQ(DrvGetBlockWriteResult(2, values, 4), -17);
  EXPECT_EQ(DrvCompleteBlockTransfer(2), -17);
  EXPECT_EQ(DrvDefineBlockRead(0, nullptr, 8, 1), -7);
  EXPECT_EQ(DrvDefineBlockWrite(0, nullptr, 8), -7);
  EXPECT_EQ(DrvStartBlockTransfer(0), -17); // nothing defined
  EXPECT_EQ(DrvRestartBlockTransfer(0), 0);
  // 961 bits of Byte are 121 elements, one more than a request reads.
  ASSERT_EQ(DrvDefineBlockRead(0, &var, 961, kBlockModeBits), 0);
  EXPECT_EQ(DrvStartBlockTransfer(0), -18);
  ASSERT_EQ(DrvDefineBlockRead(0, &var, 960, kBlockModeBits), 0);
  // The first block now fits with 120 elements, but the second has 121. The whole start is
  // refused, so not even the valid block may be queued.
  ASSERT_EQ(DrvDefineBlockWrite(0, &var, 968), 0);
  EXPECT_EQ(DrvStartBlockTransfer(0), -18);
  EXPECT_EQ(DrvRestartBlockTransfer(0), 0xFFEE);
  EXPECT_EQ(QueueWriteIndex, 0);
}

// The channel is defined but has no cycle running, so its calls must answer with an error and
// neither take nor free pack 0, which belongs to the single read.
TEST_F(Channels, ANeverStartedChannelLeavesOtherPacksAlone) {
  VarDescriptor var = Var(kM, kFormatByte, 0);
  DrvDefineBlockRead(0, &var, 8, kBlockModeBits);
  // Another request in pack 0, the pack number a defined block starts with.
  QueueWriteIndex = QueueReadIndex = 255;
  ASSERT_EQ(DrvStartRead(&var, 0, 1, 0, nullptr), 0);
  Serve(0, 7);
  std::uint8_t buffer[8];
  double values[1];
  EXPECT_EQ(DrvPollBlockTransfer(0), -9);
  EXPECT_EQ(DrvReadBlockData(0, buffer, 8, 0), -9);
  EXPECT_EQ(DrvCompleteBlockTransfer(0), -9);
  EXPECT_EQ(DrvGetBlockWriteResult(0, values, 1), -17);
  ASSERT_EQ(DrvGetReadValues(0, values, 1), 1);
  EXPECT_EQ(values[0], 7);
}

// The poll answers -13 until both packs are served, then 0 as often as it is asked. Only reading
// the data or completing the transfer frees the packs, after which they report -9.
TEST_F(Channels, PollFollowsBothPacksAndReadingEndsTheCycle) {
  VarDescriptor first = Var(kM, kFormatByte, 0), second = Var(kQ, kFormatByte, 0);
  DrvDefineBlockRead(0, &first, 8, kBlockModeBits);
  DrvDefineBlockWrite(0, &second, 8);
  ASSERT_EQ(DrvStartBlockTransfer(0), 0);
  EXPECT_EQ(DrvPollBlockTransfer(0), -13);
  Serve(1, 1);
  EXPECT_EQ(DrvPollBlockTransfer(0), -13);
  Serve(2, 128);
  EXPECT_EQ(DrvPollBlockTransfer(0), 0);
  EXPECT_EQ(DrvPollBlockTransfer(0), 0);
  std::uint8_t buffer[16];
  // Each bit becomes one byte, lowest bit first: the value 1 sets the first of its eight bytes,
  // 128 the last.
  ASSERT_EQ(DrvReadBlockData(0, buffer, 8, 8), 16);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 16),
            std::vector<std::uint8_t>({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(DrvGetRequestStatus(1), -9);
  EXPECT_EQ(DrvGetRequestStatus(2), -9);
  EXPECT_EQ(DrvPollBlockTransfer(0), -9);
  // The next cycle, by restart.
  EXPECT_EQ(DrvRestartBlockTransfer(0), 0);
  EXPECT_EQ(DrvPollBlockTransfer(0), -13);
  // Completing is refused while packs are pending; once they are served, it ends the cycle without
  // the data being read.
  EXPECT_EQ(DrvCompleteBlockTransfer(0), -13);
  Serve(3);
  Serve(4);
  EXPECT_EQ(DrvCompleteBlockTransfer(0), 0);
  EXPECT_EQ(DrvGetRequestStatus(3), -9);
  EXPECT_EQ(DrvGetRequestStatus(4), -9);
}

struct FailureCase {
  const char *name;
  bool second;                    // the channel has a second block
  bool firstOk, secondOk;         // how its packs end
  std::int16_t poll;              // the poll's answer
  std::int16_t writeResult;       // GetBlockWriteResult
  std::vector<std::uint8_t> data; // ReadBlockData after a poll of 0
};

// One served block is enough for a poll of 0, and the data then holds that block's values alone,
// from the start of the buffer. The poll answers -12 only when no block was served, and only then
// is there an error value to fetch.
TEST_F(Channels, FailedBlocks) {
  const FailureCase cases[] = {
      {"both served", true, true, true, 0, -17, {1, 1, 1, 1}},
      {"first failed", true, false, true, 0, -17, {1, 1}},
      {"second failed", true, true, false, 0, -17, {1, 1}},
      {"both failed", true, false, false, -12, 1, {}},
      {"the only block failed", false, false, false, -12, 1, {}},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Creating the channels anew drops the definitions of the previous case; otherwise the last
    // case would still have a second block.
    ASSERT_TRUE(DrvChannelsCreate(1));
    VarDescriptor first = Var(kM, kFormatBit, 0), second = Var(kQ, kFormatBit, 0);
    DrvDefineBlockRead(0, &first, 2, kBlockModeBits);
    if (c.second)
      DrvDefineBlockWrite(0, &second, 2);
    const std::uint8_t before = QueueWriteIndex;
    ASSERT_EQ(DrvStartBlockTransfer(0), 0);
    const std::vector<std::uint8_t> packs = QueuedSince(before);
    c.firstOk ? Serve(packs[0], 1) : Fail(packs[0]);
    if (c.second)
      c.secondOk ? Serve(packs[1], 1) : Fail(packs[1]);
    EXPECT_EQ(DrvPollBlockTransfer(0), c.poll);
    double values[4] = {-1, -1, -1, -1};
    const std::int16_t result = DrvGetBlockWriteResult(0, values, 4);
    EXPECT_EQ(result, c.writeResult);
    if (result > 0) {
      // The failed block's error value: the ring slot of its text.
      EXPECT_EQ(values[0], ErrorTextIndex);
      // Only one value is written, although there is room for four.
      EXPECT_EQ(values[1], -1);
    }
    if (c.poll == 0) {
      std::uint8_t buffer[4] = {9, 9, 9, 9};
      const std::int16_t n = DrvReadBlockData(0, buffer, 2, 2);
      // A negative answer is raised to 0, so that the range is empty rather than reversed.
      EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + std::max<int>(n, 0)), c.data);
    }
    // Nothing of the cycle stays in use.
    for (std::uint8_t pack : packs)
      EXPECT_EQ(DrvGetRequestStatus(pack), -9) << int(pack);
  }
}

// One byte at 0 and 8 bits at 1 are joined into a single read of 2 bytes. Its one pack is the last
// queued, and its failure fails both blocks.
TEST_F(Channels, CombinedFailureReportsThroughTheFirstPack) {
  VarDescriptor first = Var(kM, kFormatByte, 0), second = Var(kM, kFormatByte, 1);
  DrvDefineBlockRead(0, &first, 1, kBlockModeBytes);
  DrvDefineBlockWrite(0, &second, 8);
  ASSERT_EQ(DrvStartBlockTransfer(0), 0);
  Fail(QueueWriteIndex);
  EXPECT_EQ(DrvPollBlockTransfer(0), -12);
  double value = -1;
  EXPECT_EQ(DrvGetBlockWriteResult(0, &value, 1), 1);
  EXPECT_EQ(value, ErrorTextIndex);
  EXPECT_EQ(DrvGetRequestStatus(QueueWriteIndex), -9);
}

} // namespace
