/*
 * Checks message passing between instances: posting, reading, broadcasting, copying to a monitor,
 * and the registration that decides which addresses count as mailboxes. Messages enter a ring of
 * 300 entries and leave oldest first; a call that cannot be carried out answers 0. The tests share
 * two instances of one type, and the last two tests use blocks outside the system, which take
 * messages between FbMailboxInit and FbMailboxRelease.
 */
#include <cstring>
#include <memory>

#include "tests/plclink/kernel/fb_fixture.h"

namespace {

class FbMessageTest : public FbTest {
protected:
  void SetUp() override {
    FbTest::SetUp();
    type_ = RegisterType();
    a_ = CreateInstance(type_, 1);
    b_ = CreateInstance(type_, 2);
  }
  std::uint16_t type_ = 0;
  FbInstance *a_ = nullptr;
  FbInstance *b_ = nullptr;
};

TEST_F(FbMessageTest, PostStampsAndDeliversInOrder) {
  RunTicks(4);
  // Post stamps the caller's own message: flag 9 turns into 0 and time stamp 0 into 4, the ticks
  // run so far. The memcmp below therefore compares the ring's copy with the stamped m.
  FbMessage m{42, 9, 1, 2, 3, 4, 0};
  ASSERT_EQ(FbMessagePost(a_, &m), 1);
  EXPECT_EQ(m.flag, 0);
  EXPECT_EQ(m.timeStamp, 4u);
  ASSERT_EQ(FbMessageSend(a_, 43, 5, 6, 7, 8), 1);
  EXPECT_EQ(FbMessagePending(a_), 1);
  EXPECT_EQ(FbMessagePending(b_), 0);

  FbMessage out{};
  ASSERT_EQ(FbMessageGet(a_, &out), 1);
  EXPECT_EQ(std::memcmp(&out, &m, sizeof m), 0);
  ASSERT_EQ(FbMessageGet(a_, &out), 1);
  EXPECT_EQ(out.code, 43);
  EXPECT_EQ(out.d, 8u);
  EXPECT_EQ(FbMessageGet(a_, &out), 0);
}

TEST_F(FbMessageTest, RingHoldsThreeHundredMessages) {
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(FbMessageSend(a_, static_cast<std::uint16_t>(i), 0, 0, 0, 0), 1) << i;
  }
  const FbRingHeader before = a_->mailbox.ring;
  // The stamp 0x55 must survive the refused post, so stamping may happen only once a free entry is
  // certain.
  FbMessage extra{999, 0, 0, 0, 0, 0, 0x55};
  EXPECT_EQ(FbMessagePost(a_, &extra), 0);
  EXPECT_EQ(std::memcmp(&before, &a_->mailbox.ring, sizeof before), 0);
  EXPECT_EQ(extra.timeStamp, 0x55u);

  FbMessage out{};
  ASSERT_EQ(FbMessageGet(a_, &out), 1);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(FbMessagePost(a_, &extra), 1);
  // The ring keeps its order across the wrap of counts and indices.
  for (int i = 1; i < 300; ++i) {
    ASSERT_EQ(FbMessageGet(a_, &out), 1);
    EXPECT_EQ(out.code, i);
  }
  ASSERT_EQ(FbMessageGet(a_, &out), 1);
  EXPECT_EQ(out.code, 999);
  EXPECT_EQ(FbMessagePending(a_), 0);
}

TEST_F(FbMessageTest, BroadcastReachesEveryInstanceOnceAndSkipsFullRings) {
  const std::uint16_t other = RegisterType(2);
  FbInstance *c = CreateInstance(other, 3);
  // Fills b_ until a post is refused. The broadcast below still answers 1, skips b_ and leaves its
  // oldest message in place.
  while (FbMessageSend(b_, 1, 0, 0, 0, 0) == 1) {
  }
  RunTicks(2);
  EXPECT_EQ(FbMessageBroadcastArgs(77, 1, 2, 3, 4), 1);
  for (FbInstance *target : {a_, c}) {
    FbMessage out{};
    ASSERT_EQ(FbMessageGet(target, &out), 1);
    EXPECT_EQ(out.code, 77);
    // Flag 1 marks a broadcast; a direct post sets 0.
    EXPECT_EQ(out.flag, 1);
    EXPECT_EQ(out.timeStamp, 2u);
    EXPECT_EQ(FbMessagePending(target), 0);
  }
  FbMessage out{};
  ASSERT_EQ(FbMessageGet(b_, &out), 1);
  EXPECT_EQ(out.code, 1);
}

TEST_F(FbMessageTest, MonitorGetsACopyBelowCode61000) {
  FbInstance *monitor = CreateInstance(type_, kFbMonitorInstanceType);
  // The cases stand on both sides of the limit: 60999 is copied, 61000 and 65535 are not, and with
  // the monitor switched off even 100 is not. The send itself succeeds each time.
  const struct {
    std::uint16_t flag;
    std::uint16_t code;
    bool copied;
  } cases[] = {{1, 60999, true}, {1, 61000, false}, {1, 65535, false}, {0, 100, false}};
  for (const auto &c : cases) {
    system()->messageMonitor = c.flag;
    ASSERT_EQ(FbMessageSend(b_, c.code, 0, 0, 0, 0), 1);
    FbMessage out{};
    EXPECT_EQ(FbMessageGet(monitor, &out), c.copied ? 1 : 0) << c.code;
    if (c.copied) {
      EXPECT_EQ(out.code, c.code);
    }
    ASSERT_EQ(FbMessageGet(b_, &out), 1);
  }
}

TEST_F(FbMessageTest, AddressesThatAreNoLiveMailboxAreRefusedUntouched) {
  system()->messageMonitor = 1;
  FbInstance *monitor = CreateInstance(type_, kFbMonitorInstanceType);
  auto stranger = std::make_unique<FbInstance>();
  // The pattern makes a stray write show up in the comparison with pristine.
  std::memset(stranger.get(), 0xA5, sizeof *stranger);
  const auto pristine = std::make_unique<FbInstance>(*stranger);
  FbMessage m{5, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(FbMessagePost(stranger.get(), &m), 0);
  EXPECT_EQ(FbMessagePost(nullptr, &m), 0);
  // An address inside a live instance is refused too; it has to be the start of the block.
  EXPECT_EQ(FbMessagePost(reinterpret_cast<FbInstance *>(&a_->mailbox), &m), 0);
  EXPECT_EQ(FbMessageGet(stranger.get(), &m), 0);
  EXPECT_EQ(FbMessagePending(stranger.get()), 0);
  EXPECT_EQ(FbMailboxReset(stranger.get()), 0);
  EXPECT_EQ(std::memcmp(stranger.get(), pristine.get(), sizeof *stranger), 0);
  EXPECT_EQ(FbMessagePending(monitor), 0);
}

TEST_F(FbMessageTest, PostToADestroyedInstanceFails) {
  ASSERT_EQ(FbInstanceDestroy(type_, 2), kFbDone); // b_ is freed
  // b_ now dangles, so the calls must judge it by its address, before any read through it. The
  // null output below is accepted because the refusal comes first.
  EXPECT_EQ(FbMessageSend(b_, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(FbMessageGet(b_, nullptr), 0);
  EXPECT_EQ(FbMessageSend(a_, 1, 0, 0, 0, 0), 1);
}

TEST_F(FbMessageTest, PostAfterSystemDestroyFails) {
  ASSERT_EQ(FbSystemDestroy(), kFbDone);
  EXPECT_EQ(FbMessageSend(a_, 1, 0, 0, 0, 0), 0);
  ASSERT_EQ(FbSystemCreate(32, "again", 100, 10, 40, 0, 0), kFbDone);
  // A new system does not revive addresses handed out by the old one.
  EXPECT_EQ(FbMessageSend(a_, 1, 0, 0, 0, 0), 0);
}

TEST_F(FbMessageTest, PrivateMailboxLivesFromInitToRelease) {
  auto block = std::make_unique<FbInstance>();
  std::memset(block.get(), 0xA5, sizeof *block);
  EXPECT_EQ(FbMessageSend(block.get(), 1, 0, 0, 0, 0), 0);
  ASSERT_EQ(FbMailboxInit(block.get()), 1);
  EXPECT_EQ(block->mailbox.ring.capacity, 300);
  // Entry 299 is the last one; its zero shows that init clears the 0xA5 pattern right to the end.
  EXPECT_EQ(block->mailbox.messages[299].code, 0);
  EXPECT_EQ(FbMessagePending(block.get()), 0);

  ASSERT_EQ(FbMessageSend(block.get(), 8, 1, 2, 3, 4), 1);
  ASSERT_EQ(FbMessageSend(block.get(), 9, 1, 2, 3, 4), 1);
  EXPECT_EQ(FbMailboxReset(block.get()), 1);
  EXPECT_EQ(FbMessagePending(block.get()), 0);
  EXPECT_EQ(block->mailbox.messages[0].code, 8); // reset keeps the old messages

  ASSERT_EQ(FbMailboxInit(block.get()), 1); // again: still one registration
  EXPECT_EQ(FbMailboxRelease(block.get()), 1);
  EXPECT_EQ(FbMailboxRelease(block.get()), 0);
  EXPECT_EQ(FbMessageSend(block.get(), 1, 0, 0, 0, 0), 0);
}

TEST_F(FbMessageTest, PrivateMailboxTableHasAnEnd) {
  // The vector holds pointers, so the blocks keep their registered addresses while it grows.
  std::vector<std::unique_ptr<FbInstance>> blocks;
  for (int i = 0; i < kFbPrivateMailboxes; ++i) {
    blocks.push_back(std::make_unique<FbInstance>());
    ASSERT_EQ(FbMailboxInit(blocks.back().get()), 1);
  }
  auto extra = std::make_unique<FbInstance>();
  EXPECT_EQ(FbMailboxInit(extra.get()), 0);
  EXPECT_EQ(FbMailboxRelease(blocks[3].get()), 1);
  EXPECT_EQ(FbMailboxInit(extra.get()), 1);
}

} // namespace
