/*
 * Fills, drains and clears the framework's event log, then follows an event to the monitor
 * instance. The log is a first-in, first-out queue of 64 entries that refuses new ones when full.
 * Copies to the monitor need diagnostics and messageMonitor set.
 */
#include "tests/plclink/kernel/fb_fixture.h"

namespace {

TEST_F(FbTest, EventLogHoldsSixtyFourEntries) {
  RunTicks(3);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(FbEventLogWrite(static_cast<std::uint16_t>(i), 2, 9, 3, 4, 5), kFbDone) << i;
  }
  EXPECT_EQ(FbEventLogWrite(64, 0, 0, 0, 0, 0), kFbEventLogFull);
  EXPECT_EQ(FbEventLogPending(), 1);

  FbEventLogEntry entry{};
  ASSERT_EQ(FbEventLogRead(&entry), kFbDone);
  EXPECT_EQ(entry.code, 0);
  EXPECT_EQ(entry.subCode, 2);
  EXPECT_EQ(entry.length, 4); // clamped
  EXPECT_EQ(entry.byteParameter, 3);
  EXPECT_EQ(entry.wordParameter, 4);
  EXPECT_EQ(entry.data, 5u);
  EXPECT_EQ(entry.timeStamp, 3u);
  // The read above freed one slot, so this entry fits and must come out last, behind codes 1 to
  // 63.
  EXPECT_EQ(FbEventLogWrite(65, 0, 2, 0, 0, 0), kFbDone);
  for (int i = 1; i < 64; ++i) {
    ASSERT_EQ(FbEventLogRead(&entry), kFbDone);
    EXPECT_EQ(entry.code, i);
  }
  ASSERT_EQ(FbEventLogRead(&entry), kFbDone);
  EXPECT_EQ(entry.code, 65);
  EXPECT_EQ(entry.length, 2);
  EXPECT_EQ(FbEventLogRead(&entry), kFbEventLogEmpty);

  ASSERT_EQ(FbEventLogWrite(1, 0, 0, 0, 0, 0), kFbDone);
  ASSERT_EQ(FbEventLogClear(), kFbDone);
  EXPECT_EQ(FbEventLogPending(), 0);
  EXPECT_EQ(FbEventLogRead(&entry), kFbEventLogEmpty);
}

TEST_F(FbTest, DiagnosticsCopyEventsToTheMonitor) {
  const std::uint16_t type = RegisterType();
  FbInstance *monitor = CreateInstance(type, kFbMonitorInstanceType);
  ASSERT_EQ(FbEventLogWrite(7, 8, 3, 0x12, 0x3456, 0xDEADBEEF), kFbDone);
  EXPECT_EQ(FbMessagePending(monitor), 0);

  system()->diagnostics = 1;
  system()->messageMonitor = 1;
  ASSERT_EQ(FbEventLogWrite(7, 8, 3, 0x12, 0x3456, 0xDEADBEEF), kFbDone);
  FbMessage m{};
  ASSERT_EQ(FbMessageGet(monitor, &m), 1);
  EXPECT_EQ(m.code, kFbEventMonitorCode);
  EXPECT_EQ(m.a, 7);
  EXPECT_EQ(m.b, 8);
  // Byte parameter, length and word parameter in one value: 0x12, 0x03 and 0x3456 give 0x12033456.
  EXPECT_EQ(m.c, 0x12033456u);
  EXPECT_EQ(m.d, 0xDEADBEEFu);
  EXPECT_EQ(FbMessagePending(monitor), 0); // code 61000 is not copied again
}

} // namespace
