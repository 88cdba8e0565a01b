// The port adapter: receive ring, time-out, line settings and the read with
// its time-out on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/serial_driver.h"
#include "setup/filetransfer/com_port.h"
#include "setup/filetransfer/zm_timer.h"
#include "setup/filetransfer/zqueue.h"
#include "tests/setup/filetransfer/serial_icon_probe.h"

namespace {

// The storage has 1024 slots and one stays free: 1023 inserts bring head from 0 to 1023, the next
// is refused with -1, and the one accepted after an extract moves head to 0.
TEST(ZQueue, HoldsAtMost1023BytesAndCountsAcrossTheWrap) {
  static ZQUEUE q;
  zqueue_init(&q);
  for (int i = 0; i < 1023; ++i)
    ASSERT_EQ(zqueue_insert(&q, i & 0xFF), 0) << i;
  EXPECT_EQ(zqueue_insert(&q, 1), -1);
  EXPECT_EQ(zqueue_full(&q), 1);
  EXPECT_EQ(zqueue_status(&q), 1023);
  EXPECT_EQ(zqueue_extract(&q), 0);
  EXPECT_EQ(zqueue_insert(&q, 0xAB), 0); // head wraps to 0
  EXPECT_EQ(q.head.load(), 0);
  for (int i = 1; i < 1023; ++i)
    ASSERT_EQ(zqueue_extract(&q), i & 0xFF);
  EXPECT_EQ(zqueue_status(&q), 1);
  EXPECT_EQ(zqueue_extract(&q), 0xAB); // tail wraps to 0
  EXPECT_EQ(q.tail.load(), 0);
  EXPECT_EQ(zqueue_empty(&q), 1);
  EXPECT_EQ(zqueue_extract(&q), -1);
  EXPECT_EQ(zqueue_peek(&q), -1);

  // Half way round, then across the end of the storage again.
  for (int round = 0; round < 3; ++round) {
    // Both indexes stand at 0 here. The rounds end at 700, at 376 (1400 - 1024) and at 52 (1076 -
    // 1024), so the second and third cross the end.
    for (int i = 0; i < 700; ++i)
      ASSERT_EQ(zqueue_insert(&q, i & 0xFF), 0);
    EXPECT_EQ(zqueue_status(&q), 700);
    for (int i = 0; i < 700; ++i)
      ASSERT_EQ(zqueue_extract(&q), i & 0xFF);
  }
}

TEST(ZQueue, AReceiveCallOfTwoThousandBytesQueuesTheFirst1023) {
  zqueue_init(&zm_receive_queue);
  std::vector<BYTE> bytes(2000);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<BYTE>(i * 7);
  // The ring takes what fits and drops the other 977 bytes; those kept must be the first ones,
  // without a gap.
  ComPortRxData(&zm_receive_queue, 2000, bytes.data());
  ASSERT_EQ(zqueue_status(&zm_receive_queue), 1023);
  for (int i = 0; i < 1023; ++i)
    ASSERT_EQ(zqueue_extract(&zm_receive_queue), bytes[i]);
}

// One writer thread and one reader, no lock: every byte arrives once, in order.
TEST(ZQueue, ProducerAndConsumerThreadsLoseNothing) {
  static ZQUEUE q;
  zqueue_init(&q);
  constexpr int kBytes = 200000;
  std::thread writer([] {
    // A refused insert is tried again with the same byte, so a full ring delays the writer but
    // loses nothing.
    for (int i = 0; i < kBytes; ++i)
      while (zqueue_insert(&q, (i * 13) & 0xFF) != 0)
        std::this_thread::yield();
  });
  int bad = 0;
  for (int i = 0; i < kBytes; ++i) {
    int b;
    while ((b = zqueue_extract(&q)) < 0)
      std::this_thread::yield();
    // Mismatches are counted, since an ASSERT would return while the writer is still joinable, and
    // its destructor would end the process.
    bad += b != ((i * 13) & 0xFF);
  }
  writer.join();
  EXPECT_EQ(bad, 0);
}

class ComPortClock : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(true);
    // The stop flag and the ring outlive a test: a flag left set would end reads at once, and
    // leftover bytes would be read first.
    ComPortRequestStop(false);
    zqueue_init(&zm_receive_queue);
  }
  void TearDown() override { host::ClockSetManual(false); }
};

TEST_F(ComPortClock, TimerExpiresAfterItsDelayAcrossTheCounterWrap) {
  TIMER timer;
  timer.setDelay(5);
  host::ClockAdvance(4);
  EXPECT_FALSE(timer.expired());
  host::ClockAdvance(1);
  EXPECT_TRUE(timer.expired());

  // Set 10 ms before the 32-bit counter wraps, to expire 5 ms after it.
  const std::uint32_t now = GetTickCount();
  timer.start = 0xFFFFFFF6u;
  // Unsigned subtraction gives the time elapsed across the wrap: for a now of 20 it is 30, the
  // delay becomes 35 and 5 ms remain.
  timer.delay = static_cast<std::uint32_t>(now - timer.start) + 5;
  EXPECT_FALSE(timer.expired());
  EXPECT_EQ(timer.remaining(), 5u);
  host::ClockAdvance(4);
  EXPECT_FALSE(timer.expired());
  host::ClockAdvance(1);
  EXPECT_TRUE(timer.expired());
}

TEST_F(ComPortClock, ReadReturnsQueuedBytesAndTimesOutOnTheClock) {
  const BYTE two[] = {0x41, 0x42};
  ComPortRxData(&zm_receive_queue, 2, two);
  EXPECT_EQ(ComPortRxChar(0), -1); // a zero time-out does not look
  EXPECT_EQ(ComPortRxChar(100), 0x41);
  EXPECT_TRUE(setup::stand_in::SerialIconOn());
  EXPECT_EQ(ComPortRxChar(100), 0x42);

  // -2 is neither a byte nor the time-out's -1, so it shows that the read has not returned.
  std::atomic<int> got{-2};
  std::thread reader([&] { got = ComPortRxChar(50); });
  // A millisecond is given only once the reader waits on the clock; one given before its read
  // began would not count towards the 50.
  for (std::uint64_t ms = 0; ms < 49; ++ms) {
    while (host::ClockWaiters() == 0)
      std::this_thread::yield();
    host::ClockAdvance(1);
  }
  EXPECT_EQ(got.load(), -2);
  while (host::ClockWaiters() == 0)
    std::this_thread::yield();
  host::ClockAdvance(1);
  reader.join();
  EXPECT_EQ(got.load(), -1);
  EXPECT_FALSE(setup::stand_in::SerialIconOn()); // idle again

  // A stop request ends reads at once.
  ComPortRequestStop(true);
  // The stop wins over data: a byte is ready in the ring and the read still gives -1.
  ComPortRxData(&zm_receive_queue, 1, two);
  EXPECT_EQ(ComPortRxChar(10000), -1);
  ComPortRequestStop(false);
}

TEST(ComPortSet, LineControlWordFromTheArguments) {
  // The word is a sum: {'E', 8, 2, 7} gives 0x03 for the data bits (8 - 5), 0x04 for a stop other
  // than 0, 0x18 for the parity and 0x300 for extra, together 0x31F. The unknown 'x' and 9 data
  // bits add nothing.
  struct Case {
    char parity;
    short data, stop;
    int extra;
    std::uint32_t word;
  } cases[] = {
      {'N', 8, 0, 0, 0x03}, {'N', 8, 1, 0, 0x07},  {'O', 7, 0, 0, 0x0A},
      {'E', 7, 0, 0, 0x1A}, {'M', 6, 0, 0, 0x29},  {'S', 5, 0, 0, 0x38},
      {'x', 9, 0, 0, 0x00}, {'N', 8, 0, 1, 0x303}, {'E', 8, 2, 7, 0x31F},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ComPortControlWord(c.parity, c.data, c.stop, c.extra), c.word)
        << c.parity << c.data << c.stop << c.extra;
}

TEST(ComPortAdapter, CloseRestoresTheSettingsFoundAtOpen) {
  ComPortClose(); // closed: nothing happens
  EXPECT_EQ(ComPortSet(9600, 'N', 8, 0, 0), 0);
  const SerialCallbacks none = {sizeof(SerialCallbacks), nullptr, nullptr, nullptr, nullptr};
  HANDLE before = EtsSerialOpen(2, nullptr, &none);
  ASSERT_NE(before, nullptr);
  // These differ from what ComPortSet writes below, so finding them again at the end shows that
  // they were restored.
  ASSERT_TRUE(EtsSerialSetSpeed(before, 19200));
  ASSERT_TRUE(EtsSerialSetControl(before, 0x031A));
  EtsSerialClose(before);

  ASSERT_EQ(ComPortOpen(2), 1);
  EXPECT_EQ(ComPortOpen(2), 1); // open again: closes first
  EXPECT_EQ(ComPortSet(115200, 'N', 8, 0, 0), 1);
  EXPECT_EQ(ComPortSet(0, 'N', 8, 0, 0), 0); // speed refused
  EXPECT_TRUE(ComPortTxChar('x'));
  ComPortClose();
  EXPECT_FALSE(ComPortIsOpen());
  EXPECT_FALSE(ComPortTxChar('x'));
  ComPortClose();

  HANDLE after = EtsSerialOpen(2, nullptr, &none);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(EtsSerialGetSpeed(after), 19200u);
  EXPECT_EQ(EtsSerialGetControl(after), 0x031Au);
  EtsSerialClose(after);
  EXPECT_EQ(ComPortOpen(9), 0); // no such port
}

} // namespace
