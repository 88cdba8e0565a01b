// Runs the example programs after relocation by the test loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/kernel/trap.h"
#include "tests/tools/plcimg/test_loader.h"

namespace {

// A zero divisor gives 0 instead of a divide trap. Quotients are cut toward zero, so -42 / 5 is
// -8.
extern "C" std::int32_t TestLongDiv(std::int32_t a, std::int32_t b) {
  return b != 0 ? a / b : 0;
}
extern "C" float TestRealAdd(float a, float b) {
  return a + b;
}
// The static buffer keeps the result valid after the return, but the next call overwrites it. Text
// beyond 255 characters is cut off, as snprintf keeps the last byte for the terminator.
extern "C" char *TestConcat(const char *a, const char *b) {
  static char result[256];
  std::snprintf(result, sizeof result, "%s%s", a, b);
  return result;
}

// Names must match those in the image exactly, case included. Address() keeps 32 bits of a
// pointer, so these functions must lie in the low 4 GiB to be callable.
const std::map<std::string, std::uint32_t> kLibrary = {
    {"long_div", plctest::LoadedProgram::Address(reinterpret_cast<void *>(TestLongDiv))},
    {"real_add", plctest::LoadedProgram::Address(reinterpret_cast<void *>(TestRealAdd))},
    {"CONCAT", plctest::LoadedProgram::Address(reinterpret_cast<void *>(TestConcat))},
};

std::string ProgramFile(const std::string &program, const std::string &file) {
  return std::string(PLC_DIR) + "/" + program + "/" + file;
}

// Loads a program as a download does: relocation, init, binding, cold reset.
void Load(plctest::LoadedProgram *p, const std::string &program, int layout = 128) {
  auto image = plctest::ReadFile(ProgramFile(program, "image" + std::to_string(layout) + ".bin"));
  ASSERT_FALSE(image.empty()) << program;
  ASSERT_TRUE(p->Load(image, layout, kLibrary)) << program << ": " << p->error();
  // The cold reset gives the retain variables their initial values, from which the tests count.
  ASSERT_TRUE(p->Reset(false));
}

// Numbers from the program's description (see plctest::DescriptionNumbers).
std::vector<std::uint32_t> FromDescription(const std::string &program,
                                           const std::vector<std::string> &keys) {
  return plctest::DescriptionNumbers(ProgramFile(program, "program.json"), keys);
}

std::string Text(const std::uint8_t *p) {
  return reinterpret_cast<const char *>(p);
}

TEST(PlcImage, StringLiteralsRunAfterRelocation) {
  for (int layout : {128, 100}) {
    SCOPED_TRACE(layout);
    // Two copies at once: each must have been relocated to its own memories.
    plctest::LoadedProgram a, b;
    Load(&a, "plc_strings", layout);
    Load(&b, "plc_strings", layout);
    ASSERT_NE(a.data_base(), b.data_base());

    const char *greetings[] = {"hello", "good morning", "servus", "bye"};
    // b gets 3 - which, so which = 0 selects "hello" in a and "bye" in b. The selections differ in
    // every round, so a copy working in the other's memory would show the wrong text.
    for (std::uint8_t which = 0; which < 4; ++which) {
      a.I()[0] = which;
      b.I()[0] = static_cast<std::uint8_t>(3 - which);
      ASSERT_TRUE(a.Cycle());
      ASSERT_TRUE(b.Cycle());
      EXPECT_EQ(Text(a.Q()), greetings[which]);
      EXPECT_EQ(Text(b.Q()), greetings[3 - which]);
      std::uint16_t length;
      std::memcpy(&length, a.M(), 2);
      EXPECT_EQ(length, std::strlen(greetings[which]));
      // The first cycle after loading shows a small i, later ones a capital, so there is a change
      // for the reset below to undo.
      EXPECT_EQ(Text(a.Q() + 64), which == 0 ? "initial world" : "Initial world");
    }
    // A reset brings the initialised variables back.
    ASSERT_TRUE(a.Reset(true));
    ASSERT_TRUE(a.Cycle());
    EXPECT_EQ(Text(a.Q() + 64), "initial world");
  }
}

TEST(PlcImage, CounterKeepsRetainDataAcrossWarmResetsOnly) {
  for (const char *program : {"plc_counter", "plc_counter_direct"}) {
    SCOPED_TRACE(program);
    plctest::LoadedProgram p;
    Load(&p, program);
    auto md = [&](int offset) {
      std::uint32_t v;
      std::memcpy(&v, p.M() + offset, 4);
      return v;
    };
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(p.Cycle());
    EXPECT_EQ(md(0), 3u);
    EXPECT_EQ(md(4), 1u);
    EXPECT_EQ(md(8), 3u);

    ASSERT_TRUE(p.Reset(true));
    EXPECT_EQ(md(0), 0u) << "M cleared by a reset";
    // The reset cleared M, so the retain count can be read at MD4 only after a cycle has written
    // it there again.
    ASSERT_TRUE(p.Cycle());
    EXPECT_EQ(md(4), 2u) << "retain kept by a warm reset";
    EXPECT_EQ(md(8), 1u);

    ASSERT_TRUE(p.Reset(false));
    ASSERT_TRUE(p.Cycle());
    EXPECT_EQ(md(4), 1u) << "retain reset by a cold reset";
  }
}

TEST(PlcImage, OutputsComputedFromInputs) {
  plctest::LoadedProgram p;
  Load(&p, "plc_io");
  const std::uint8_t inputs[] = {7, 0, 5, 0, 1};
  std::memcpy(p.I(), inputs, sizeof inputs);
  ASSERT_TRUE(p.Cycle());
  // The inputs are little-endian words, 7 and 5, and 26 is 7 * 3 + 5. The shift binds tighter than
  // the or, so byte 1 becomes the high byte.
  EXPECT_EQ(p.Q()[0] | p.Q()[1] << 8, 26);
  EXPECT_EQ(p.Q()[4], 1);
  // Bit 1 set beside bit 0 must turn output byte 4 from 1 to 0.
  p.I()[4] = 3;
  ASSERT_TRUE(p.Cycle());
  EXPECT_EQ(p.Q()[4], 0);
}

TEST(PlcImage, ImportedEntriesAndOwnPousThroughTheirSlots) {
  plctest::LoadedProgram p;
  Load(&p, "plc_import");
  const std::int32_t inputs[] = {-42, 5, 21};
  std::memcpy(p.I(), inputs, sizeof inputs);
  ASSERT_TRUE(p.Cycle());
  std::int32_t quotient;
  float sum;
  std::uint32_t twice;
  std::memcpy(&quotient, p.M(), 4);
  std::memcpy(&sum, p.M() + 4, 4);
  std::memcpy(&twice, p.M() + 8, 4);
  // -42 / 5 is cut toward zero by TestLongDiv; rounding down would give -9.
  EXPECT_EQ(quotient, -8);
  EXPECT_FLOAT_EQ(sum, -40.5f);
  EXPECT_EQ(twice, 42u);
}

TEST(PlcImage, TaskPouNamedByTheTaskConfiguration) {
  auto tasks = plctest::ReadFile(ProgramFile("plc_task", "tasks.bin"));
  ASSERT_GE(tasks.size(), 2u + 22u);
  ASSERT_EQ(tasks[1], 1);
  EXPECT_STREQ(reinterpret_cast<const char *>(&tasks[2 + 22]), "TASK_MOTION");
  // The 22-byte task record starts behind two leading bytes. Its POU number sits at record offset
  // 16, low byte first, and the name follows the record.
  std::uint16_t pou = static_cast<std::uint16_t>(tasks[2 + 16] | tasks[2 + 17] << 8);

  plctest::LoadedProgram p;
  Load(&p, "plc_task");
  ASSERT_TRUE(p.CallPou(pou));
  ASSERT_TRUE(p.CallPou(pou));
  ASSERT_TRUE(p.Cycle());
  EXPECT_EQ(p.M()[0], 2);
  EXPECT_EQ(p.M()[4], 1);
}

TEST(PlcImage, SegmentsPouTableAndProjectId) {
  plctest::LoadedProgram p;
  Load(&p, "plc_counter");
  EXPECT_EQ(p.Segment(0), p.data_base() + 0x1000); // M behind the POU tables
  EXPECT_EQ(p.Segment(1), p.data_base() + 0x11000);
  EXPECT_EQ(p.Segment(2), p.data_base() + 0x12000);
  EXPECT_EQ(p.Segment(3), p.retain_base());
  EXPECT_EQ(p.Segment(4), p.data_base() + 0x13000);
  EXPECT_GE(p.Segment(5), p.Segment(4));
  EXPECT_EQ(p.Segment(6), 0u);
  // at(0) throws when the key was not found, so a missing number fails the test instead of being
  // read out of bounds.
  EXPECT_EQ(p.ProjectId(), FromDescription("plc_counter", {"\"project_id\": "}).at(0));
  // POUs from 1 on lie in the code memory in order, with their sizes.
  for (std::uint16_t pou = 1; pou < 4; ++pou) {
    // Each pass compares a POU with its successor, so POU 4 is covered too. Gaps between them are
    // allowed, overlaps are not.
    EXPECT_GT(p.PouAddress(pou + 1), p.PouAddress(pou));
    EXPECT_LE(p.PouAddress(pou) + p.PouSize(pou), p.PouAddress(pou + 1));
  }
  EXPECT_GT(p.PouAddress(1), p.code_base());
}

struct Halts {
  std::vector<std::uint32_t> addresses, eax;
};

TEST(PlcImage, BreakpointAtAStopPlaceOfAProgram) {
  plctest::LoadedProgram p;
  Load(&p, "plc_counter");
  // The stop place and the capture place (with the retain count in EAX).
  auto stops = FromDescription(
      "plc_counter", {"\"stops\"", "\"pou\": ", "\"offset\": ", "\"pou\": ", "\"offset\": "});
  // The key "stops" is there to move the search forward, yet its number takes index 0. The two POU
  // and offset pairs therefore start at indices 1 and 3.
  ASSERT_EQ(stops.size(), 5u);
  std::vector<std::uint32_t> places;
  for (int i : {1, 3}) {
    std::uint32_t address = p.PouAddress(static_cast<std::uint16_t>(stops[i])) + stops[i + 1];
    std::uint8_t *code = plctest::LoadedProgram::At(address);
    // 0x66 0x90 is a two-byte NOP. The int 0x70 written over it has the same length, so the code
    // behind it stays intact.
    ASSERT_EQ(code[0], 0x66);
    ASSERT_EQ(code[1], 0x90);
    code[0] = 0xCD;
    code[1] = 0x70;
    places.push_back(address);
  }

  // Declared before the service and so destroyed after it, which keeps the callback's context
  // valid while the service exists.
  Halts halts;
  host::BreakpointTrapService service;
  ASSERT_TRUE(service.Install(
      [](host::TrapFrame *frame, void *context) {
        auto *h = static_cast<Halts *>(context);
        h->addresses.push_back(frame->TrapAddress());
        h->eax.push_back(frame->eax);
      },
      &halts));
  ASSERT_TRUE(p.Cycle());
  ASSERT_TRUE(p.Cycle());
  // Each cycle passes the stop place, then the capture place. The reported address must be that of
  // the patched bytes, not of the instruction behind them.
  EXPECT_EQ(halts.addresses,
            (std::vector<std::uint32_t>{places[0], places[1], places[0], places[1]}));
  ASSERT_EQ(halts.eax.size(), 4u);
  // Entries 1 and 3 belong to the capture place. The retain count is 1 in both because both cycles
  // follow the same start.
  EXPECT_EQ(halts.eax[1], 1u);
  EXPECT_EQ(halts.eax[3], 1u);
  std::uint32_t counted;
  std::memcpy(&counted, p.M(), 4);
  EXPECT_EQ(counted, 2u);
}

TEST(PlcImage, ProgramLargerThan64KRuns) {
  plctest::LoadedProgram p;
  Load(&p, "plc_big");
  // Checks that the example really crosses 64 KiB, where fixups need a page other than 0 in
  // Relocate().
  ASSERT_GT(p.PouAddress(48) - p.code_base(), 0x10000u);
  ASSERT_TRUE(p.Cycle());
  ASSERT_TRUE(p.Cycle());
  for (int n = 0; n < 48; ++n) {
    std::uint32_t kept;
    std::memcpy(&kept, plctest::LoadedProgram::At(p.retain_base() + 4 * n), 4);
    EXPECT_EQ(kept, 2u) << n;
  }
}

} // namespace
