// The dispatcher and the session services, served in-process on the real
// kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "host/kernel/win32_files.h"
#include "plclink/kernel/system_events.h"
#include "plclink/kernel/task_slots.h"
#include "plclink/online/debug/debug.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/links/block_link_state.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/links/route_link_state.h"
#include "plclink/online/online_dispatch.h"
#include "plclink/online/online_session.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Get32(const Bytes &b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// A login request: two words, the password length as given (the real one
// unless told), the password and its NUL unless cut.
Bytes Login(const std::string &password, std::uint32_t length = ~0u, bool nul = true) {
  if (length == ~0u)
    length = std::uint32_t(password.size());
  Bytes r = {1, 0, 0, 0, 0, 6, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    r.push_back(std::uint8_t(length >> (8 * i)));
  r.insert(r.end(), password.begin(), password.end());
  if (nul)
    r.push_back(0);
  return r;
}

Bytes Cat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Cut(Bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

// A run-to request announcing `count` pairs and holding `held`.
Bytes RunTo(std::uint8_t code, std::uint16_t count, std::uint16_t held) {
  Bytes r = {code, 0, std::uint8_t(count), std::uint8_t(count >> 8)};
  for (std::uint16_t i = 0; i < held; ++i)
    r.insert(r.end(), {std::uint8_t(i), 0, 4, 0});
  return r;
}

class OnlineDispatch : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    Init();
  }

  void Init() {
    TargetSettingsDefaults(&TargetSettingsGet());
    CodeStateWord = kCodeNoProgram;
    ProgramInfoClear();
    SysEventsInit();
    TaskSlotsClear();
    OnlineSessionInit();
    OnlineBuffersInit();
    PlcSetState(kPlcStop);
    PlcSetLastError(0, nullptr);
  }
  void SetPassword(const std::string &password) {
    std::uint32_t n = std::uint32_t(password.size());
    const char head[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    Put("flash/PASSWORD.TXT", std::string(head, 4) + password);
    Init();
  }

  // Serves `request` as if it came whole on `link`. What lies beyond the
  // request in the buffer is zero, so that a service reading past the end
  // would find the NULs and small counts that make a request look sound;
  // with the address sanitizer it cannot be read at all.
  Bytes Serve(const Bytes &request, OnlineLink link = kLinkA) {
    std::memset(RequestBuffer, 0, sizeof RequestBuffer);
    std::memcpy(RequestBuffer, request.data(), request.size());
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(RequestBuffer + request.size(), kOnlineBufferSize - request.size());
#endif
    std::uint32_t length = OnlineDispatchFor(link, std::uint32_t(request.size()));
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(RequestBuffer, kOnlineBufferSize);
#endif
    EXPECT_EQ(AnswerPending, link);
    EXPECT_LE(length, kOnlineBufferSize);
    return Bytes(AnswerBuffer, AnswerBuffer + length);
  }
  std::uint16_t StatusOf(const Bytes &request, OnlineLink link = kLinkA) {
    Bytes answer = Serve(request, link);
    EXPECT_GE(answer.size(), 2u);
    return std::uint16_t(answer[0] | answer[1] << 8);
  }
};

TEST_F(OnlineDispatch, CodesWithoutAServiceAnswerTheStatusAlone) {
  const struct {
    Bytes request;
    Bytes answer;
  } cases[] = {
      {{0}, {0, 0}}, {{200}, {0, 0}},        {{255, 1, 2}, {0, 0}}, {{102}, {0, 0}},
      {{7}, {0, 0}}, {{6, 0}, Bytes(10, 0)}, {{18}, Bytes(402, 0)},
  };
  for (const auto &c : cases) {
    std::memset(AnswerBuffer, 0xEE, 512);
    EXPECT_EQ(Serve(c.request), c.answer) << int(c.request[0]);
  }
}

TEST_F(OnlineDispatch, LoginWithoutPasswordFileAnswersTheTargetRecord) {
  Bytes answer = Serve({1});
  ASSERT_EQ(answer.size(), 206u);
  Bytes expected(206, 0);
  expected[0] = 1000 & 0xFF;
  expected[1] = 1000 >> 8;
  expected[10] = 0x70;
  expected[11] = 0x01;
  expected[30] = 0x00;
  expected[31] = 0x02;
  expected[34] = 100;
  expected[50] = 1001 & 0xFF;
  expected[51] = 1001 >> 8;
  std::memcpy(&expected[58], "Win", 3);
  std::strncpy(reinterpret_cast<char *>(&expected[90]), TargetOsVersion(), 31);
  // The settings record's own bytes 4 to 29 and 38 to 63.
  const auto *settings = reinterpret_cast<const std::uint8_t *>(&TargetSettingsGet());
  std::memcpy(&expected[154], settings + 4, 26);
  std::memcpy(&expected[180], settings + 38, 26);
  EXPECT_EQ(answer, expected);
  EXPECT_EQ(Get32(answer, 154), kDefaultRetainSize);
  EXPECT_EQ(answer[180], 3);
  EXPECT_EQ(Get32(answer, 196), kDefaultMemorySize);
  EXPECT_EQ(answer[204], 1);
  // Without a password everything is served, login or not, on either link.
  EXPECT_EQ(StatusOf({4}, kLinkB), 0);
  EXPECT_EQ(StatusOf(Login("anything")), 1000);
}

TEST_F(OnlineDispatch, PasswordGuardsEveryServiceButLoginAndLogout) {
  SetPassword("s3cret");
  PlcSetState(kPlcRun);
  const Bytes refusedLogins[] = {
      {1}, Login("s3creT"), Login("s3cre"), Login("s3cret!"), Login(""),
  };
  for (const Bytes &login : refusedLogins) {
    Bytes answer = Serve(login);
    ASSERT_EQ(answer.size(), 206u);
    EXPECT_EQ(answer[0] | answer[1] << 8, 50);
    EXPECT_EQ(StatusOf({4}), 50);
    EXPECT_EQ(StatusOf({16}), 50);
    EXPECT_EQ(PlcState.load(), kPlcRun);
  }

  EXPECT_EQ(StatusOf(Login("s3cret")), 1000);
  EXPECT_EQ(StatusOf({4}), 0);
  EXPECT_EQ(PlcState.load(), kPlcStop);
  // The session belongs to the link that logged in.
  EXPECT_EQ(StatusOf({3}, kLinkB), 50);
  EXPECT_EQ(PlcState.load(), kPlcStop);

  // Logout, and a new peer on the link, end it.
  EXPECT_EQ(StatusOf({2}), 0);
  EXPECT_EQ(StatusOf({3}), 50);
  EXPECT_EQ(StatusOf(Login("s3cret")), 1000);
  OnlineSessionEnd(kLinkA);
  EXPECT_EQ(StatusOf({3}), 50);
  EXPECT_EQ(PlcState.load(), kPlcStop);
}

TEST_F(OnlineDispatch, UnusablePasswordFileRefusesEveryLogin) {
  SetPassword(std::string(40, 'x'));
  EXPECT_EQ(StatusOf({1}), 50);
  EXPECT_EQ(StatusOf(Login(std::string(31, 'x'))), 50);
  EXPECT_EQ(StatusOf(Login(std::string(40, 'x'))), 50);
  EXPECT_EQ(StatusOf({16}), 50);
}

TEST_F(OnlineDispatch, MalformedRequestsAreRefusedWithoutReadingPastThem) {
  SetPassword("pw");
  const Bytes badLogins[] = {
      {1, 0, 0},               // shorter than its head
      Login("pw", 2, false),   // password without its NUL
      Login("pw", 3),          // length beyond the request
      Login("pw", 0xFFFFFFF0), // length that wraps
      Login("pw", 0x7FFFFFFF),
      Cut(Login("pw"), 2), // cut inside the password
  };
  for (const Bytes &login : badLogins)
    EXPECT_EQ(StatusOf(login), 50);
  ASSERT_EQ(StatusOf(Login("pw")), 1000);

  const Bytes badRunTo[] = {
      RunTo(10, 3, 2), // more pairs announced than held
      RunTo(35, 0xFFFF, 1),
      {11, 0, 1}, // count cut short
      {36},
  };
  for (const Bytes &runTo : badRunTo)
    EXPECT_EQ(StatusOf(runTo), 50);
  const Bytes badReset[] = {{19, 3}, {19, 255}};
  for (const Bytes &reset : badReset)
    EXPECT_EQ(StatusOf(reset), 50);
  EXPECT_EQ(PlcState.load(), kPlcStop);
  EXPECT_EQ(SingleCycleFlag.load(), 0);
}

TEST_F(OnlineDispatch, StartStopSingleCycleAndStatus) {
  // Right after start: stopped, no error, the empty text alone.
  EXPECT_EQ(Serve({16}), (Bytes{0, 0, kPlcStop, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const struct {
    std::uint8_t code;
    std::uint8_t state;
    std::uint8_t singleCycle;
  } steps[] = {{24, kPlcRun, 1}, {4, kPlcStop, 1}, {3, kPlcRun, 0}, {4, kPlcStop, 0}};
  for (const auto &s : steps) {
    EXPECT_EQ(Serve({s.code}), (Bytes{0, 0}));
    EXPECT_EQ(Serve({16})[2], s.state) << int(s.code);
    EXPECT_EQ(SingleCycleFlag.load(), s.singleCycle) << int(s.code);
  }
  PlcSetLastError(0x01020304, "Program too big");
  ForceActive = 1;
  Bytes status = Serve({16});
  ASSERT_EQ(status.size(), 17u + 16u);
  EXPECT_EQ(status[3], 1);
  EXPECT_EQ(Get32(status, 13), 0x01020304u);
  EXPECT_STREQ(reinterpret_cast<const char *>(&status[17]), "Program too big");

  Bytes last = Serve({144});
  ASSERT_EQ(last.size(), 12u + 16u);
  EXPECT_EQ(Get32(last, 0), 0x01020304u);
  EXPECT_EQ(Get32(last, 4), PlcLastErrorRecord()->time);
  EXPECT_EQ(Get32(last, 8), 0u);
  EXPECT_STREQ(reinterpret_cast<const char *>(&last[12]), "Program too big");
}

TEST_F(OnlineDispatch, ResetNeedsAProgramAndAKnownKind) {
  EXPECT_EQ(StatusOf({19}), 50);
  EXPECT_EQ(StatusOf({19, 1}), 50);
  CodeStateWord = kCodeConsistent;
  EXPECT_EQ(StatusOf({19, 3}), 50);
  // The kind alone or warm by default; the original reset leaves no program.
  PlcSetState(kPlcRun);
  EXPECT_EQ(StatusOf({19}), 0);
  EXPECT_EQ(PlcState.load(), kPlcStop);
  EXPECT_EQ(CodeStateGet(), kCodeConsistent);
  EXPECT_EQ(StatusOf({19, 2}), 0);
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
}

// Without a program no breakpoint can be set (debug_test sets them in one):
// the flags and the run state are what the request changes.
TEST_F(OnlineDispatch, RunToSetsTheStepAndSingleCycleFlags) {
  const struct {
    Bytes request;
    std::uint8_t step, singleCycle;
  } cases[] = {
      {RunTo(10, 150, 150), 0, 0},
      {RunTo(11, 2, 3), 0, 0},
      {RunTo(35, 1, 1), 1, 0},
      {RunTo(36, 0, 0), 1, 1},
  };
  for (const auto &c : cases) {
    Init();
    EXPECT_EQ(StatusOf(c.request), 0);
    EXPECT_EQ(Breakpoints.count, 0u);
    EXPECT_EQ(StepFlag, c.step);
    EXPECT_EQ(SingleCycleFlag.load(), c.singleCycle);
    EXPECT_EQ(PlcState.load(), kPlcRun);
  }
}

// Silence on one link ends its own session; the whole logout (forcing and
// the rest) waits until the other link has no peer at work either.
TEST_F(OnlineDispatch, SilenceOnOneLinkSparesTheOtherOnesWork) {
  SetPassword("pw");
  for (OnlineLink silent : {kLinkA, kLinkB}) {
    SCOPED_TRACE(silent);
    const OnlineLink other = silent == kLinkA ? kLinkB : kLinkA;
    for (OnlineLink link : {kLinkA, kLinkB})
      OnlineSessionBegin(link);
    ForceActive = 1;
    LinkA.active = LinkB.active = true;
    LinkA.lastByteTime = LinkB.lastByteTime = GetTime();
    OnlineLinkSilent(silent);
    EXPECT_FALSE(OnlineSessionOpen(silent));
    EXPECT_TRUE(OnlineSessionOpen(other));
    EXPECT_EQ(ForceActive, 1);
    (other == kLinkA ? LinkA.active : LinkB.active) = false;
    OnlineLinkSilent(silent);
    EXPECT_FALSE(OnlineSessionOpen(other));
    EXPECT_EQ(ForceActive, 0);
  }
}

// The file services read nothing past the request (the rest of the buffer
// is poisoned) and answer 80 for every malformed one.
TEST_F(OnlineDispatch, MalformedFileRequestsAnswer80) {
  const std::vector<Bytes> requests = {
      {47},
      {47, 0, 0, 0},
      {47, 0, 0, 0, 3, 0, 'A', 'B'},     // name runs past the end
      {47, 0, 0, 0, 2, 0, 'A', 'B'},     // no NUL within the name
      {47, 0, 9, 0, 2, 0, 'A', 0, 1, 2}, // data runs past the end
      {48, 1, 0, 0},                     // no file open
      {49},
      {49, 0, 0, 0},
      {49, 0, 0, 0, 'A', 'B'},
  };
  for (const Bytes &request : requests) {
    SCOPED_TRACE(::testing::PrintToString(request));
    EXPECT_EQ(StatusOf(request), 80);
  }
  EXPECT_EQ(Serve({52, 0, 0, 0, 'A'}),
            Bytes({80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Serve({50}), Bytes({0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(Exists("flash/A"));
}

TEST_F(OnlineDispatch, LogoutClearsDebuggingForcingOverlayAndBothLinks) {
  const std::uint8_t before[] = {kPlcStopAtBreakpoint, kPlcStop};
  const std::uint8_t after[] = {kPlcRun, kPlcStop};
  for (int i = 0; i < 2; ++i) {
    Init();
    PlcSetState(before[i]);
    ForceActive = 1;
    ExtForceBuffer.active = ExtForceBuffer.second = 1;
    LinkB.expectedBlock = 3;
    EXPECT_EQ(Serve({2}), (Bytes{0, 0}));
    EXPECT_EQ(LinkB.expectedBlock, 0);
    EXPECT_EQ(PlcState.load(), after[i]);
    EXPECT_EQ(ForceActive, 0);
    EXPECT_EQ(ExtForceBuffer.active | ExtForceBuffer.second, 0);
  }
  // A single cycle still asked for is let go.
  Init();
  SingleCycleFlag = 1;
  OnlineLogout();
  EXPECT_EQ(PlcState.load(), kPlcRun);
  EXPECT_EQ(SingleCycleFlag.load(), 0);
  EXPECT_EQ(AnswerPending, 0);
}

TEST_F(OnlineDispatch, LoginReleasesAHaltedPlc) {
  PlcSetState(kPlcStopAtBreakpoint);
  EXPECT_EQ(StatusOf({1}), 1000);
  EXPECT_EQ(PlcState.load(), kPlcRun);
}

TEST_F(OnlineDispatch, GroupQDebugsWithLongOffsets) {
  // Running: the call stack is 30 empty entries; run-to sets nothing.
  EXPECT_EQ(Serve({81, 23}), Cat({0, 0, 23, 0}, Bytes(180, 0)));
  const Bytes runTo = {81, 35, 2, 0, 1, 0, 0x10, 0x20, 0x30, 0x40, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(Serve(runTo), (Bytes{0, 0, 35, 0}));
  EXPECT_EQ(StepFlag, 0);
  // Halted: the step flag is set (the entries, in no program, are refused).
  PlcSetState(kPlcStopAtBreakpoint);
  EXPECT_EQ(Serve(runTo), (Bytes{0, 0, 35, 0}));
  EXPECT_EQ(Breakpoints.count, 0u);
  EXPECT_EQ(StepFlag, 1);
  EXPECT_EQ(PlcState.load(), kPlcRun);

  PlcSetState(kPlcStopAtBreakpoint);
  const Bytes refused[] = {
      {81, 10, 3, 0, 1, 0, 0, 0, 0, 0}, // three entries announced, one held
      {81, 12, 1, 0, 0, 0, 0},          // position cut short
      {81, 13},
  };
  for (const Bytes &r : refused)
    EXPECT_EQ(Serve(r)[0], 50);
  EXPECT_EQ(PlcState.load(), kPlcStopAtBreakpoint);

  PlcSetLastError(0x12345, "oops");
  Bytes status = Serve({81, 16});
  ASSERT_EQ(status.size(), 4u + 60u + 5u);
  EXPECT_EQ(status[4], kPlcStopAtBreakpoint);
  EXPECT_EQ(status[4 + 52] | status[4 + 53] << 8, 0x2345);
  EXPECT_EQ(Get32(status, 4 + 56), 0x12345u);
  EXPECT_STREQ(reinterpret_cast<const char *>(&status[64]), "oops");
  // Sub-codes without an action, and outside the group, answer the header.
  EXPECT_EQ(Serve({81, 9}), (Bytes{0, 0, 9, 0}));
  EXPECT_EQ(Serve({81, 200}), (Bytes{0, 0, 200, 0}));
  EXPECT_EQ(Serve({81}), (Bytes{0, 0, 0, 0}));
}

TEST_F(OnlineDispatch, GroupPStoresTheReadRequestAndTheForceBuffer) {
  EXPECT_EQ(Serve({80, 5}), (Bytes{51, 0, 5, 0}));
  // A stored request without entries reads as service 70 does: status 0
  // and the time stamp behind the group's header.
  EXPECT_EQ(Serve({80, 20, 0, 0, 0, 0}), (Bytes{0, 0, 20, 0}));
  EXPECT_EQ(ExtReadBuffer.length, 6u);
  const Bytes read = Serve({80, 68});
  ASSERT_EQ(read.size(), 10u);
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 6), (Bytes{0, 0, 68, 0, 0, 0}));
  EXPECT_EQ(Serve({80, 21}), (Bytes{0, 0, 21, 0}));
  EXPECT_EQ(Serve({80, 5})[0], 51);

  EXPECT_EQ(Serve({80, 32, 0, 0, 0, 0, 9}), (Bytes{0, 0, 32, 0}));
  EXPECT_EQ(ExtForceBuffer.active & ExtForceBuffer.second, 1);
  EXPECT_EQ(ExtForceBuffer.length, 6u);
  EXPECT_EQ(Bytes(ExtForceBuffer.data, ExtForceBuffer.data + 7), (Bytes{80, 32, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Serve({80, 33}), (Bytes{0, 0, 33, 0}));
  EXPECT_EQ(ExtForceBuffer.active | ExtForceBuffer.second, 0);
  EXPECT_EQ(Serve({80, 4}), (Bytes{0, 0, 4, 0}));
  EXPECT_EQ(Serve({80, 70}), (Bytes{0, 0, 70, 0}));
}

TEST_F(OnlineDispatch, ProgramInformationIsStoredAndAnswered) {
  // Without a program and its information: the status and project id 0.
  EXPECT_EQ(Serve({17}), (Bytes{0, 0, 0, 0, 0, 0}));
  const std::string texts("Line\0Bottling\0V1.2\0Me\0\0", 23);
  const Bytes info = Cat({64, 0, 4, 3, 2, 1}, Bytes(texts.begin(), texts.end()));
  const Bytes stored = Cat({0, 0, 0, 0, 0, 0, 4, 3, 2, 1}, Bytes(texts.begin(), texts.end()));
  EXPECT_EQ(Serve(info), (Bytes{0, 0}));
  EXPECT_EQ(Serve({17}), stored);
  const Bytes malformed[] = {
      Cut(info, 1),                    // the last text without its end
      Cut(info, 2),                    // one text missing
      {64, 0, 9, 9},                   // cut inside the date
      Cat({64, 0, 9, 9, 9, 9}, {'x'}), // no text ends
  };
  for (const Bytes &request : malformed)
    EXPECT_EQ(StatusOf(request), 50);
  EXPECT_EQ(Serve({17}), stored);

  // No boot project to read its information from; then one whose
  // program-info section follows a header of version 2 and empty sections.
  EXPECT_EQ(Serve({84}), (Bytes{80, 0}));
  const Bytes section = Cat({4, 3, 2, 1}, Bytes(texts.begin(), texts.end()));
  const Bytes prg =
      Cat({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(section.size()),
           0, 0, 0},
          section);
  Put("flash/DEFAULT.PRG", std::string(prg.begin(), prg.end()));
  EXPECT_EQ(Serve({84}), Cat({0, 0, 4, 3, 2, 1}, Bytes(texts.begin(), texts.end())));
}

TEST_F(OnlineDispatch, TaskConfigurationAndIoDescriptionGoToTheirParts) {
  // One task record: the POU at 16, the name from 22.
  Bytes record(22, 0);
  record[16] = 7;
  const std::string name("TASK_T01");
  record.insert(record.end(), name.begin(), name.end());
  record.push_back(0);
  EXPECT_EQ(Serve(Cat({55, 1}, record)), (Bytes{0, 0}));
  EXPECT_EQ(TaskSlotTable[TASK_T01], 7);
  EXPECT_EQ(Serve({62, 1, 2, 3}), (Bytes{0, 0}));
}

// The halted loop's passes, seen through the system event it raises on each.
std::function<void()> HaltedPass;
void OnHaltedPass(std::uint32_t, std::uint32_t, std::uint32_t) {
  if (HaltedPass)
    HaltedPass();
}

TEST_F(OnlineDispatch, HaltedLoopServesRequestsUntilOneRunsThePlc) {
  PlcState = kPlcStopAtBreakpoint; // as a breakpoint hit leaves it
  int passes = 0;
  ASSERT_TRUE(SysEventRegister(OnHaltedPass, 0, 31));
  HaltedPass = [&] {
    // A status on one pass, a run request on the third, as the link polls
    // of the loop would deliver them.
    if (++passes == 1) {
      EXPECT_EQ(Serve({16})[2], kPlcStopAtBreakpoint);
    } else if (passes == 3) {
      EXPECT_EQ(StatusOf({3}), 0);
    }
  };
  HaltedCommLoop();
  HaltedPass = nullptr;
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(PlcState.load(), kPlcRun);
}

} // namespace
