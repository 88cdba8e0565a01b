// SYSCALL and the entries beside it, called by a booted builder program on a
// parameter block in M that the test fills and reads through the HMI
// runtime; the real plug-in's framework, with its blocks and ticks on the
// manual clock, serves every service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kernel/clock.h"
#include "tests/plclink/libs/probe_fixture.h"

namespace {

using Words = std::vector<std::uint32_t>;

// The probe's cells in M (tests/plc_programs/syscall_probe.c).
enum : std::uint32_t {
  kWhat = 8,
  kFlag = 12,
  kBool = 16,
  kCount2 = 20,
  kPmcll = 24,
  kMAddress = 28,
  kBlock = 0x21,
  kParameters = kBlock + 2,
  kResults = kBlock + 26,
  kStatus = kBlock + 46,
  kForged = 0x1000,
};

constexpr std::uint32_t kPoison = 0xA5A5A5A5;

struct Answer {
  Words p; // P1 to P6 after the call
  Words r; // R1 to R5
  std::uint32_t status;
};

class Syscall : public probe_test::ProbeRuntime {
protected:
  void SetUp() override {
    ProbeRuntime::SetUp();
    host::ClockSetManual(true);
    PutBootProject("plc_syscall_probe");
    ASSERT_NO_FATAL_FAILURE(Open());
  }

  // Fills the block (results poisoned, to see them cleared), lets the
  // program call `what` on it and reads it back.
  Answer Call(std::uint32_t what, std::uint16_t service, Words p = {}) {
    p.resize(6);
    Words block = p;
    block.insert(block.end(), 5, kPoison);
    EXPECT_TRUE(Write("M:Word:" + std::to_string(kBlock) + "=" + std::to_string(service)));
    EXPECT_TRUE(WriteWords(kParameters, block));
    EXPECT_TRUE(
        Write("M:Word:" + std::to_string(kStatus) + "=" + std::to_string(kPoison & 0xFFFF)));
    EXPECT_TRUE(WriteWords(kWhat, {what}));
    EXPECT_TRUE(Serve());
    const Words back = ReadWords(kParameters, 11);
    Answer answer{};
    if (back.size() == 11) {
      answer.p.assign(back.begin(), back.begin() + 6);
      answer.r.assign(back.begin() + 6, back.end());
    }
    answer.status = Read("M:Word:" + std::to_string(kStatus));
    return answer;
  }
  Answer Sys(std::uint16_t service, Words p = {}) { return Call(0, service, std::move(p)); }

  // Reads a dictionary object's value by its index (service 21).
  std::uint32_t Object(std::uint16_t index) {
    const Answer a = Sys(21, {index});
    EXPECT_EQ(a.status, 0u) << "object " << index;
    return a.r[0];
  }
  std::uint32_t Handle(std::uint16_t index) { return Sys(20, {index}).r[0]; }
};

TEST_F(Syscall, OtherServicesAnswer0xFFFFAndEveryCallClearsTheResults) {
  for (std::uint16_t service : {0, 3, 9, 15, 18, 30, 39, 44, 49, 54, 59, 61, 99, 102, 0xFFFF}) {
    const Answer a = Sys(service, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(a.status, 0xFFFFu) << service;
    EXPECT_EQ(a.r, Words(5, 0)) << service;
    EXPECT_EQ(a.p, Words({1, 2, 3, 4, 5, 6})) << service;
  }
  for (std::uint16_t service : {100, 101}) {
    const Answer a = Sys(service, {1});
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.r, Words(5, 0));
  }
  // SYSCALLinit returns its flag byte (the rest of its word is not read)
  // and keeps the service and parameters.
  ASSERT_TRUE(WriteWords(kFlag, {0xABCDEF01}));
  const Answer init = Call(1, 42, {7, 8, 9, 10, 11, 12});
  EXPECT_EQ(init.status, 0u);
  EXPECT_EQ(init.r, Words(5, 0));
  EXPECT_EQ(init.p, Words({7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(Read("M:Word:" + std::to_string(kBlock)), 42u);
  EXPECT_EQ(Read("M:Byte:" + std::to_string(kBool)), 0x01u);

  ASSERT_TRUE(WriteWords(kBool, {0xFF, 0xFFFFFFFF, 0xFFFFFFFF}));
  Call(2, 0);
  EXPECT_EQ(Read("M:Byte:" + std::to_string(kBool)), 0u) << "ExecCallbackPrg";
  EXPECT_EQ(ReadWords(kCount2, 2), Words({0, 0})) << "COUNT2, PMCLL";
}

// Instances found by type, commanded, and messages through their mailboxes:
// the test block sums the c of its 54000 messages once started, and its
// first step halts it, as its state differs from the reported one and no
// filter accepts that.
TEST_F(Syscall, InstancesAndMailboxesOfTheLiveFramework) {
  const struct {
    std::uint32_t type, typeHandle;
  } blocks[] = {{54, 1}, {25, 2}, {24, 3}, {53, 4}, {0x12340036, 1}};
  for (const auto &b : blocks) {
    const Answer a = Sys(2, {b.type});
    EXPECT_EQ(a.status, 0u) << b.type;
    EXPECT_EQ(a.r[0], b.typeHandle) << b.type;
    EXPECT_EQ(a.r[1], 1u) << b.type;
    EXPECT_NE(a.r[2], 0u) << b.type;
  }
  const Answer monitor = Sys(2, {55});
  EXPECT_EQ(monitor.status, 9u);
  EXPECT_EQ(monitor.r, Words(5, 0));

  const std::uint32_t testBlock = Sys(2, {54}).r[2];
  EXPECT_EQ(Sys(50, {testBlock}).r[0], 1u) << "reset";
  EXPECT_EQ(Sys(51, {testBlock}).r[0], 0u) << "nothing waits";

  // A message posted and taken again; a broadcast carries flag 1.
  EXPECT_EQ(Sys(53, {testBlock, 54999, 0x1234, 0x5678, 0xDEADBEEF, 0xCAFEBABE}).status, 0u);
  EXPECT_EQ(Sys(52, {testBlock}).r, Words({1, 54999, 0x56781234, 0xDEADBEEF, 0xCAFEBABE}));
  EXPECT_EQ(Sys(52, {testBlock}).r, Words(5, 0)) << "empty";
  EXPECT_EQ(Sys(53, {0, 54998, 1, 2, 3, 4}).status, 0u);
  EXPECT_EQ(Sys(52, {testBlock}).r, Words({0x10001, 54998, 0x20001, 3, 4}));
  EXPECT_EQ(Sys(50, {testBlock}).r[0], 1u);

  for (std::uint32_t c : {1, 2, 3, 4, 5, 0x10000000})
    EXPECT_EQ(Sys(53, {testBlock, 54000, 0, 0, c, 0}).status, 0u);
  EXPECT_EQ(Sys(51, {testBlock}).r[0], 1u) << "messages wait";
  EXPECT_EQ(Sys(1, {1, 1, 1}).status, 0u) << "start";
  host::ClockAdvance(3); // the start, the first cycle, the halt
  EXPECT_EQ(Sys(51, {testBlock}).r[0], 0u) << "taken by the block";
  EXPECT_EQ(Object(54100), 0x1000000Fu);
  const std::uint32_t status = Object(54007);
  EXPECT_EQ(status & 0x0E, 0x0Eu) << "configured, running and halted: " << status;
  EXPECT_EQ(Sys(1, {1, 1, 1}).status, 23u) << "a running instance cannot start";
  EXPECT_EQ(Sys(1, {1, 4, 1}).status, 10u) << "instance handle";
  EXPECT_EQ(Sys(1, {9, 1, 1}).status, 5u) << "type handle";

  // Addresses that are no live mailbox are refused and nothing is written
  // there: one in M, one inside the test block.
  const std::uint32_t forged = Read("M:DWord:" + std::to_string(kMAddress)) + kForged;
  const Words pattern(32, 0x5A5A5A5A);
  ASSERT_TRUE(WriteWords(kForged, pattern));
  for (std::uint32_t address : {forged, testBlock + 4}) {
    EXPECT_EQ(Sys(53, {address, 54000, 0, 0, 7, 0}).status, 1u);
    EXPECT_EQ(Sys(50, {address}).r[0], 0u);
    EXPECT_EQ(Sys(51, {address}).r[0], 0u);
    EXPECT_EQ(Sys(52, {address}).r, Words(5, 0));
  }
  EXPECT_EQ(ReadWords(kForged, pattern.size()), pattern);
  EXPECT_EQ(Sys(51, {testBlock}).r[0], 0u);
}

// The soft timer of the framework's example: a down-counter set to 25 reads
// 15 and 5 after one and two ticks and wraps at the third; command 3 leaves
// it stopped. The framework time rises by 10000 units per second.
TEST_F(Syscall, TimersAndTimeFollowTheTicks) {
  const Answer created = Sys(10, {5});
  ASSERT_EQ(created.status, 0u);
  EXPECT_EQ(created.p[0], 1u) << "direction normalised";
  const std::uint32_t timer = created.r[0];
  EXPECT_EQ(Sys(13, {timer, 25}).status, 0u);
  EXPECT_EQ(Sys(11, {timer, 1}).status, 0u);
  const struct {
    std::uint32_t value, wrap;
  } ticks[] = {{15, 0}, {5, 0}, {0xFFFFFFFB, 1}, {0xFFFFFFF1, 1}};
  for (const auto &t : ticks) {
    host::ClockAdvance(1);
    const Answer a = Sys(12, {timer});
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.r[0], t.value);
    EXPECT_EQ(a.r[1], t.wrap);
  }
  EXPECT_EQ(Sys(11, {timer, 3}).status, 0u);
  host::ClockAdvance(5);
  EXPECT_EQ(Sys(12, {timer}).r[0], 0xFFFFFFF1u) << "stopped";
  EXPECT_EQ(Sys(11, {timer, 0x10}).status, 15u);
  EXPECT_EQ(Sys(14, {timer}).status, 0u);
  EXPECT_EQ(Sys(12, {timer}).status, 14u);

  const Answer up = Sys(10, {0xFFFFFFFF});
  ASSERT_EQ(up.status, 0u);
  EXPECT_EQ(up.p[0], 0u) << "-1 counts up";
  EXPECT_EQ(Sys(11, {up.r[0], 1}).status, 0u);
  host::ClockAdvance(2);
  EXPECT_EQ(Sys(12, {up.r[0]}).r[0], 20u);
  EXPECT_EQ(Sys(14, {up.r[0]}).status, 0u);

  const std::uint32_t before = Sys(60).r[0];
  host::ClockAdvance(1000);
  EXPECT_EQ(Sys(60).r[0] - before, 10000u);
}

// System objects by index and handle: 1- and 2-byte values sign-extended,
// writes of as many bytes as the object holds, objects longer than a word
// refused, bit services only on 4-byte objects.
TEST_F(Syscall, ObjectsMoveThroughOneWord) {
  const Answer found = Sys(19, {11});
  EXPECT_EQ(found.status, 0u);
  EXPECT_NE(found.r[0], 0u) << "address";
  EXPECT_EQ(Sys(19, {999}).status, 17u);
  const std::uint32_t identification = Handle(11);
  EXPECT_EQ(Object(11), 0x31CEFC83u);
  EXPECT_EQ(Sys(22, {identification}).r[0], 0x31CEFC83u);
  EXPECT_EQ(Sys(25, {identification}).r, Words({11, 0x31CEFC83, 4, 0, 0}));
  EXPECT_EQ(Object(2), 10u);
  EXPECT_EQ(Object(16), 32u) << "station node id, 1 byte";

  // 2 bytes: the low half stored, read back sign-extended.
  EXPECT_EQ(Sys(23, {13, 0xABCDFFFE}).status, 0u);
  EXPECT_EQ(Object(13), 0xFFFFFFFEu);
  EXPECT_EQ(Sys(25, {Handle(13)}).r, Words({13, 0xFFFFFFFE, 2, 0, 0}));
  // 1 byte, by handle from P3 (P2 is not read).
  const std::uint32_t node = Handle(16);
  EXPECT_EQ(Sys(24, {node, 0x55, 0x12345678}).status, 0u);
  EXPECT_EQ(Object(16), 0x78u);
  EXPECT_EQ(Sys(24, {node, 0, 0x80}).status, 0u);
  EXPECT_EQ(Object(16), 0xFFFFFF80u);
  EXPECT_EQ(Sys(24, {node, 0, 32}).status, 0u);

  // The 32-byte system name: neither read into a word nor written from one.
  const std::uint32_t name = Handle(1);
  for (const Answer &a : {Sys(21, {1}), Sys(22, {name}), Sys(25, {name}), Sys(23, {1, 0x41}),
                          Sys(24, {name, 0, 0x41})}) {
    EXPECT_EQ(a.status, 25u);
    EXPECT_EQ(a.r, Words(5, 0));
  }
  EXPECT_EQ(Sys(21, {999}).status, 17u);
  EXPECT_EQ(Sys(23, {999, 1}).status, 17u);
  EXPECT_EQ(Sys(22, {250}).status, 18u);
  EXPECT_EQ(Sys(24, {250, 0, 1}).status, 18u);

  // Bits of the 4-byte spare cell 19, by index and by handle.
  const std::uint32_t spare = Handle(19);
  EXPECT_EQ(Sys(26, {19, 0xF0F0}).status, 0u);
  EXPECT_EQ(Sys(27, {spare, 19, 0x0F000000}).status, 0u);
  EXPECT_EQ(Object(19), 0x0F00F0F0u);
  EXPECT_EQ(Sys(27, {spare, 20, 1}).status, 19u) << "handle of another index";
  EXPECT_EQ(Sys(28, {19, 0xF000}).status, 0u);
  EXPECT_EQ(Object(19), 0x0F0000F0u);
  EXPECT_EQ(Sys(29, {spare, 0, 0x0F0000F0}).status, 0u);
  EXPECT_EQ(Object(19), 0u);
  const std::uint32_t twoBytes = Handle(13);
  for (const Answer &a :
       {Sys(26, {13, 1}), Sys(27, {twoBytes, 0, 1}), Sys(28, {13, 1}), Sys(29, {twoBytes, 0, 1})})
    EXPECT_EQ(a.status, 25u);
  EXPECT_EQ(Sys(26, {999, 1}).status, 17u);
  EXPECT_EQ(Object(13), 0xFFFFFFFEu) << "unchanged";
}

// Event-log entries written, seen pending, read with R3 packed, cleared.
TEST_F(Syscall, EventLogWriteReadAndClear) {
  EXPECT_EQ(Sys(43).status, 0u);
  EXPECT_EQ(Sys(40).r[0], 0u);
  EXPECT_EQ(Sys(41).status, 20u);
  host::ClockAdvance(7);
  const std::uint32_t ticks = Object(7);
  EXPECT_EQ(Sys(42, {0x1234ABCD, 7, 0x103, 0x1FE, 0x10009, 0xDEADBEEF}).status, 0u);
  EXPECT_EQ(Sys(42, {1, 2, 9, 0, 0, 0}).status, 0u) << "length above 4";
  EXPECT_EQ(Sys(40).r[0], 1u);
  const Answer first = Sys(41);
  EXPECT_EQ(first.status, 0u);
  EXPECT_EQ(first.r, Words({0xABCD, 7, 0x03FE0009, 0xDEADBEEF, ticks}));
  EXPECT_EQ(Sys(41).r[2], 0x04000000u);
  EXPECT_EQ(Sys(40).r[0], 0u);
  EXPECT_EQ(Sys(42, {3, 0, 0, 0, 0, 0}).status, 0u);
  EXPECT_EQ(Sys(43).status, 0u);
  EXPECT_EQ(Sys(40).r[0], 0u);
  EXPECT_EQ(Sys(41).status, 20u);
}

} // namespace
