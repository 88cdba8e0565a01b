// Target settings, the last error, the operating-system texts, the PLC
// browser's target commands and the kernel's time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/kernel/clock.h"
#include "host/kernel/interrupts.h"
#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/target_settings.h"
#include "tests/plclink/kernel/plc_fixture.h"

namespace {

using TargetTest = PlcKernelTest;

TEST_F(TargetTest, LoginBytesCarryTheDefaultsInOrder) {
  std::uint8_t out[80];
  // The fill makes a write past the login bytes visible: the byte after them must still be 0xAA.
  std::memset(out, 0xAA, sizeof out);
  ASSERT_EQ(TargetSettingsLoginWrite(TargetSettingsGet(), out), kTargetSettingsLoginBytes);
  // Numbers go out with the low byte first: F0 7F 00 00 is 0x7FF0, the retain size, and 00 00 10
  // 00 is 0x100000, the size of a memory.
  const std::uint8_t expected[kTargetSettingsLoginBytes] = {
      0xF0, 0x7F, 0,    0,                                     // retain size
      0,    0,    0,    0,                                     // u32 0
      2,    0,                                                 // retain mode
      0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // four u32 0
      3,    0,                                                 // u16 3
      0,    0,                                                 // two bytes
      0x00, 0x10, 0,    0,                                     // I
      0x00, 0x10, 0,    0,                                     // Q
      0x00, 0x00, 1,    0,                                     // M
      0x00, 0x00, 0x10, 0,                                     // code memory
      0x00, 0x00, 0x10, 0,                                     // data memory
      1,                                                       // may grow
      0,    0,    0,    0};
  EXPECT_EQ(0, std::memcmp(out, expected, sizeof expected));
  EXPECT_EQ(out[kTargetSettingsLoginBytes], 0xAA);
  // The retain buffer is real, zeroed and registered memory.
  const TargetSettings &s = TargetSettingsGet();
  ASSERT_NE(s.retainBuffer, 0u);
  // Reading the last byte also shows that the buffer reaches the full retain size.
  EXPECT_EQ(At(s.retainBuffer)[s.retainSize - 1], 0);
}

TEST_F(TargetTest, LastErrorIsClearedAtStartAndCopiedUpToItsEnd) {
  // Values a cleared error does not have, so a call that fills in nothing is noticed.
  std::uint32_t id = 1;
  char *text = nullptr;
  PlcGetLastError(&id, &text);
  EXPECT_EQ(id, 0u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(PlcLastErrorRecord()->id, 0u);
  // Holds only while no tick passes between the clearing and this line.
  EXPECT_EQ(PlcLastErrorRecord()->time, GetTime());

  PlcSetLastError(kErrorOnlineChangeTooBig, kTextOnlineChangeTooBig);
  PlcGetLastError(&id, &text);
  EXPECT_EQ(id, 1000u);
  EXPECT_STREQ(PlcLastErrorRecord()->text, "Online change failed: Program too big");

  // A text longer than the record keeps 79 characters.
  const std::string longText(100, 'x');
  PlcSetLastError(7, longText.c_str());
  EXPECT_EQ(std::string(PlcLastErrorRecord()->text), longText.substr(0, 79));
  // A null text is taken as an empty one and also replaces the long text of the call before.
  PlcSetLastError(8, nullptr);
  EXPECT_STREQ(PlcLastErrorRecord()->text, "");
  EXPECT_EQ(PlcLastErrorRecord()->parameter, 0u);
}

TEST(TargetTexts, OsNameAndVersion) {
  EXPECT_STREQ(TargetOsName(), "Win");
  EXPECT_STREQ(TargetOsVersion(), "Panel host 10.000000");
}

// A command answers in several calls, numbered from 0. Its name must match in case and end at a
// blank, a tab or the end of the line; blanks and tabs before it are skipped. Kind 3 announces
// more answers and sets the mark to 'Q'; kind 4, at call 10, is the last.
TEST(TargetTexts, BrowserUserCommands) {
  struct Case {
    const char *line;
    std::uint32_t call;
    bool handled;
    std::uint8_t kind; // answer byte 0
  };
  const Case cases[] = {
      {"UserTest1", 0, true, 3},
      {"  \tUserTest2 more words", 2, true, 3},
      {"UserTest3\tx", 9, true, 3},
      {"UserTest3", 10, false, 4}, // the last answer clears the mark
      {"usertest2", 0, false, 0},
      {"UserTest22", 0, false, 0},
      {"", 0, false, 0},
  };
  for (const Case &c : cases) {
    char answer[64] = {};
    std::uint8_t mark = 0;
    const std::uint32_t length = BrowserUserCommand(c.line, answer, 0, c.call, &mark);
    EXPECT_EQ(mark, c.handled ? 'Q' : 0) << c.line;
    // Kind 0 is a line that is no user command: length 0, and the answer is not looked at.
    if (c.kind == 0) {
      EXPECT_EQ(length, 0u) << c.line;
      continue;
    }
    EXPECT_EQ(std::uint8_t(answer[0]), c.kind) << c.line;
    EXPECT_EQ(answer[1], 0);
    // Bytes 2 and 3 hold the answer's number from 1, low byte first. For call 2 they are 3 and 0,
    // and the text starts with 'C'.
    EXPECT_EQ(std::uint8_t(answer[2]) | std::uint8_t(answer[3]) << 8, c.call + 1);
    EXPECT_EQ(std::string(answer + 4),
              std::string(1, char('A' + c.call)) + "  Testanswer for user commands");
    // The four header bytes are not counted: the text of call 2 gives 31.
    EXPECT_EQ(length, std::strlen(answer + 4));
  }
}

TEST(TargetTexts, BrowserUserHelpEndsWithTheTable) {
  char line[64];
  EXPECT_TRUE(BrowserUserHelp(line, 0));
  EXPECT_STREQ(line, "UserTest1\t- Test of user command 1");
  EXPECT_TRUE(BrowserUserHelp(line, 1));
  // False means that no entry follows, not that nothing was written: entry 2 is the last and still
  // fills the line. Past the table, at 3, the line is left alone.
  EXPECT_FALSE(BrowserUserHelp(line, 2));
  EXPECT_STREQ(line, "UserTest3\t- Test of user command 3");
  std::strcpy(line, "untouched");
  EXPECT_FALSE(BrowserUserHelp(line, 3));
  EXPECT_STREQ(line, "untouched");
}

TEST(KernelTime, GetTimeFollowsTheTicks) {
  // With the clock in manual mode, time moves only by ClockAdvance, so the difference can be
  // checked exactly.
  host::ClockSetManual(true);
  ASSERT_EQ(FbSystemCreate(32, "ETS Implementation", 100, 10, 40, 0, 0), kFbDone);
  const std::uint32_t before = GetTime();
  host::ClockAdvance(1000);
  // The ticks are handled on another thread; without this wait GetTime could be read before all
  // 1000 are counted.
  host::InterruptWaitIdle();
  // The unsigned difference stays right even if the time wraps between the two readings.
  EXPECT_EQ(GetTime() - before, 1000u);
  FbSystemDestroy();
}

} // namespace
