// The variable services on the real kernel with a downloaded builder
// program: the monitoring list, one-time writes and forcing in the VarRef6
// form, reads and writes by address descriptors of every kind, and the
// addresses and requests they refuse.
#include <sys/mman.h>

#include <cstring>
#include <random>
#include <string>

#include "host/kernel/memory_check.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/online/online_session.h"
#include "plclink/online/variables/var_descriptor_services.h"
#include "plclink/online/variables/var_lists.h"
#include "tests/plclink/online/download_fixture.h"
#include "tests/plclink/online/variables/var_requests.h"

namespace {

using namespace varreq;
using plcimages::Put32;

// Segment numbers for the first word of Ref6 and Plain entries. They lie below 0x8000 because a
// word with bit 15 set is taken as an area word in a VarRef6 entry.
constexpr std::uint16_t kM = 0, kI = 1, kQ = 2, kRetain = 3;

// Memory of the test program itself: never PLC memory.
std::uint32_t outsider[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};

// Copies instead of casting, so p needs no alignment. The bytes are taken in the host's order,
// which has to be little-endian to agree with the wire.
std::uint32_t U32(const std::uint8_t *p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// at() throws on an answer shorter than two bytes, so a missing status fails the test instead of
// reading past the vector.
std::uint16_t Status(const Bytes &answer) {
  return std::uint16_t(answer.at(0) | answer.at(1) << 8);
}

// The values of a descriptor read's answer behind status and time stamp.
Bytes Values(const Bytes &answer) {
  // Two bytes of status and four of time stamp come first. A bare refusal such as {51, 0} gives an
  // empty result, which then fails the comparison with the expected values.
  return answer.size() < 6 ? Bytes{} : Bytes(answer.begin() + 6, answer.end());
}

// A value travels behind a validity byte of 1: Valid(Le(77, 4)) is 1, 77, 0, 0, 0.
Bytes Valid(const Bytes &value) {
  Bytes b{1};
  return Append(b, value);
}

// A validity byte of 0 and as many zeros as the value would have taken. Size 0 means a bit, which
// still fills one byte, so Invalid(0) has two bytes and Invalid(4) has five.
Bytes Invalid(std::uint32_t size) {
  return Bytes(1 + (size ? size : 1), 0);
}

// Starts each test on a freshly downloaded program, with m_ pointing at its M memory. The helpers
// take byte offsets into that memory and check no bounds. SetUp fetches m_ once; a later Download
// inside a test does not refresh it.
class VarServices : public DownloadTest {
protected:
  void SetUp() override {
    DownloadTest::SetUp();
    Download(Image("plc_counter", 128), 128);
    // A fatal failure here keeps the test body from running, so no test works with a null m_.
    ASSERT_EQ(answer(), StatusAndNames(0));
    m_ = M();
  }

  // The 32-bit form of an address in the M memory, as absolute descriptors carry it and as pointer
  // variables hold it.
  std::uint32_t MAddress(std::uint32_t offset) const { return PlcAddress(m_ + offset); }
  void PutM32(std::uint32_t offset, std::uint32_t value) { std::memcpy(m_ + offset, &value, 4); }
  std::uint32_t M32(std::uint32_t offset) const { return U32(m_ + offset); }
  // Looks the segment up at each call, so it follows the program that is loaded at that moment.
  static std::uint8_t *Retain() { return PlcPointer(PlcGetSegmentAddress(kProgramSegmentRetain)); }

  std::uint8_t *m_ = nullptr;
};

TEST_F(VarServices, MonitoringListReadsEachEntryFromItsSegment) {
  Serve({5});
  EXPECT_EQ(answer(), (Bytes{51, 0})) << "no list yet";
  PutM32(16, 0xA1B2C3D4);
  I()[4] = 0x08; // IX4.3 is bit 35 of the input segment
  // 0xFFFC is the last offset of a 16-bit field at which a four-byte value still ends inside the
  // 64 KiB.
  const std::uint32_t last = 0x10000 - 4;
  PutM32(last, 77);
  // Defining answers with a status alone; the values come with service 5. Segment 9 and area
  // 0x8001 do not refuse the list, they show up as invalid values when it is read.
  Serve(MonitorDefine({Ref6(kM, 16, 4), Ref6(kI, 35, 0), Ref6(kI, 36, 0), Ref6(9, 0, 2),
                       Ref6(kM, std::uint16_t(last), 4), Ref6(0x8001, 0, 4)}));
  EXPECT_EQ(answer(), (Bytes{0, 0}));
  Serve({5});
  // This answer has no time stamp: the values follow the two status bytes directly, so Values()
  // does not apply. Invalid entries keep their full width, which leaves the later ones at their
  // places.
  Bytes want{0, 0};
  Append(want, Valid(Le(0xA1B2C3D4, 4)));
  Append(want, Valid({1}));
  Append(want, Valid({0}));
  Append(want, Invalid(2)); // no segment 9
  Append(want, Valid(Le(77, 4)));
  Append(want, Invalid(4)); // 0x80010000 is none of the PLC's memory
  EXPECT_EQ(answer(), want);

  // The list stays until service 21; a download keeps it.
  Download(Image("plc_counter", 128), 128);
  // Compares the length alone, since the download may have changed the values. The length follows
  // from the entries: 2 + 5 + 2 + 2 + 3 + 5 + 5 = 24 bytes.
  Serve({5});
  EXPECT_EQ(answer().size(), want.size());
  Serve({21});
  Serve({5});
  EXPECT_EQ(answer(), (Bytes{51, 0}));
}

// An area word names base word × 65536; bit 15 makes it an area, so only
// memory above 2 GiB can be named this way: a page there stands for PLC
// memory the host registered.
TEST_F(VarServices, AreaWordsReachRegisteredMemoryAbove2GiB) {
  // Without MAP_FIXED the address is a mere hint and the page may land elsewhere, hence the check
  // for 2 GiB below.
  void *page = mmap(reinterpret_cast<void *>(0xA0000000u), 0x1000, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  const std::uint32_t address = PlcAddress(page) + 0x20;
  if (address < 0x80000000u) {
    munmap(page, 0x1000);
    GTEST_SKIP() << "no page above 2 GiB";
  }
  // At the hinted address this gives area 0xA000 and offset 0x20. The bit entry counts in bits:
  // 0x20 * 8 + 32 = 288 is bit 0 of byte 0x24, where the 0x01 behind the four 0x5A bytes lies.
  const std::uint16_t area = std::uint16_t(address >> 16);
  std::memcpy(PlcPointer(address), "\x5A\x5A\x5A\x5A\x01", 5);
  const Bytes entries[] = {Ref6(area, std::uint16_t(address), 4),
                           Ref6(area, std::uint16_t((address & 0xFFFF) * 8 + 32), 0)};
  Serve(MonitorDefine({entries[0], entries[1]}));
  Serve({5});
  // Nine zeros are the status, an invalid four-byte value (five bytes) and an invalid bit (two
  // bytes).
  EXPECT_EQ(answer(), Bytes(9, 0)) << "not registered: not PLC memory";
  {
    // The inner block ends this registration before the page is unmapped. The list defined above
    // is not sent again, so the values turning valid shows that memory is checked at each read and
    // not when the list is defined.
    host::MemoryRegionEntry plcMemory(PlcAddress(page), 0x1000, true);
    Serve({5});
    EXPECT_EQ(answer(), (Bytes{0, 0, 1, 0x5A, 0x5A, 0x5A, 0x5A, 1, 1}));
    Serve(ReadList(46, {Area(area, address & 0xFFFF, 4)}));
    EXPECT_EQ(Values(answer()), Valid(Le(0x5A5A5A5A, 4)));
    Serve(WriteList(6, {{entries[0], Le(7, 4)}}));
    EXPECT_EQ(answer()[0], 70) << "a write goes only into the data or the retain memory";
  }
  munmap(page, 0x1000);
}

TEST_F(VarServices, MonitoringListsThatCannotBeAnsweredAreRefused) {
  // A good list stands before the first bad request, so the 51 that follows shows that a refused
  // definition also drops the list before it.
  Serve(MonitorDefine({Ref6(kM, 0, 4)}));
  const struct {
    const char *what;
    Bytes request;
  } cases[] = {
      {"count beyond the request", Bytes{20, 3, 0, 0, 0, 0, 0, 4, 0}},
      {"count cut", Bytes{20, 1}},
      {"values beyond the answer", MonitorDefine({Ref6(kM, 0, 0xFFFF), Ref6(kM, 0, 0xFFFF)})},
  };
  // The first request claims three entries and carries the six bytes of one. The last is complete,
  // but its answer would need 2 + 2 * (1 + 65535) = 131074 bytes.
  for (const auto &c : cases) {
    Serve(c.request);
    EXPECT_EQ(answer(), (Bytes{50, 0})) << c.what;
    Serve({5});
    EXPECT_EQ(answer(), (Bytes{51, 0})) << c.what << ": no list is left";
  }
}

TEST_F(VarServices, WriteListWritesWhatHasAnAddress) {
  PutM32(8, 0);
  I()[6] = 0xF0;
  // The value of the entry without a segment has to be stepped over for the two bits behind it to
  // be found. Bit 48 is bit 0 of input byte 6 and bit 55 its bit 7: 0xF0 becomes 0xF1 and then
  // 0x71.
  Serve(WriteList(6, {{Ref6(kM, 8, 2), Le(0x1234, 2)},
                      {Ref6(9, 0, 4), Le(0xFFFFFFFF, 4)},
                      {Ref6(kI, 48, 0), {1}},
                      {Ref6(kI, 55, 0), {0}}}));
  Bytes want(10, 0);
  want[0] = 70;
  EXPECT_EQ(answer(), want) << "the entry without a segment";
  // Reading four bytes also shows that the two-byte write left the upper half alone.
  EXPECT_EQ(M32(8), 0x1234u);
  EXPECT_EQ(I()[6], 0x71);

  // An entry cut short refuses the request: nothing is written.
  Bytes cut = WriteList(6, {{Ref6(kM, 8, 2), Le(1, 2)}, {Ref6(kM, 12, 4), Le(2, 4)}});
  // The cut falls in the second value. The first entry is complete and would turn 0x1234 into 1 if
  // entries were written while the list is still being parsed.
  cut.pop_back();
  Serve(cut);
  EXPECT_EQ(answer()[0], 50);
  EXPECT_EQ(M32(8), 0x1234u);
}

TEST_F(VarServices, DescriptorsOfEveryKindResolve) {
  // A is an array of ten DWORDs at 0x100 whose element i holds 1000 + i, so a value read back
  // tells which element was reached.
  for (std::uint32_t i = 0; i < 10; ++i)
    PutM32(0x100 + 4 * i, 1000 + i);
  // WORD B[3][4] at 0x200, indexed (column, row) from (1, 2): element
  // (c, r) at 0x200 + (c - 1) * 2 + (r - 2) * 8.
  for (std::uint16_t k = 0; k < 12; ++k)
    std::memcpy(m_ + 0x200 + 2 * k, &k, 2);
  // BYTE C[2][3][4] at 0x240 from (0, 0, 0): (a, b, c) at a + b * 2 + c * 6.
  for (std::uint8_t k = 0; k < 24; ++k)
    m_[0x240 + k] = std::uint8_t(100 + k);
  // The pointer chain runs from 0x310 to 0x300 to 0x104, which holds 1001. Pointer variables
  // contain 32-bit PLC addresses, not offsets.
  PutM32(0x300, MAddress(0x104)); // &A[1]
  PutM32(0x310, MAddress(0x300)); // &&A[1]
  std::memcpy(m_ + 0x320, "\x03\x00", 2);
  // Index variables: the WORD 3 at 0x320 less a lower bound of 1 selects element 2, and this byte
  // is the middle index of the three-dimensional case.
  m_[0x322] = 2;
  // One bit reached in two ways: as bit 2 of byte 0x401 and, through the WORD at 0x400, as bit 10.
  m_[0x401] = 0x04;
  std::memcpy(Retain() + 8, "\x9A\xBC", 2);
  // Bounds travel as 32-bit two's complement. Index -3 less bound -5 is 2, so that case expects
  // 1002.
  const std::uint32_t minus5 = std::uint32_t(-5);

  // In "member of pointer" the pointer leads to 0x104 and the member adds 8, giving 0x10C and
  // 1003. In "index leading out" 0x40000000 * 4 is 0 in 32 bits: wrapped arithmetic would land on
  // element 0 and answer a valid 1000, where an invalid value is expected.
  const struct {
    const char *what;
    Bytes descriptor;
    Bytes value;
  } cases[] = {
      {"plain", Plain(kM, 0x108, 4), Valid(Le(1002, 4))},
      {"plain bit", Plain(kM, 0x401 * 8 + 2, 0), Valid({1})},
      {"plain bit clear", Plain(kM, 0x401 * 8 + 3, 0), Valid({0})},
      {"retain", Plain(kRetain, 8, 2), Valid({0x9A, 0xBC})},
      {"absolute", Absolute(MAddress(0x10C), 4), Valid(Le(1003, 4))},
      {"inline", Inline({1, 2, 3}, 3), Valid({1, 2, 3})},
      {"member", Member(12, 4, Plain(kM, 0x100, 40)), Valid(Le(1003, 4))},
      {"bit", BitOf(10, Plain(kM, 0x400, 2)), Valid({1})},
      {"pointer", Pointer(4, Plain(kM, 0x300, 4)), Valid(Le(1001, 4))},
      {"pointer to pointer", Pointer(4, Pointer(4, Plain(kM, 0x310, 4))), Valid(Le(1001, 4))},
      {"member of pointer", Member(8, 4, Pointer(40, Plain(kM, 0x300, 4))), Valid(Le(1003, 4))},
      {"inline pointer", Pointer(4, Inline(Le(MAddress(0x110), 4), 4)), Valid(Le(1004, 4))},
      {"index, inline", Index(4, {}, {0}, Plain(kM, 0x100, 40), {Inline({7}, 1)}),
       Valid(Le(1007, 4))},
      {"index, variable", Index(4, {}, {1}, Plain(kM, 0x100, 40), {Plain(kM, 0x320, 2)}),
       Valid(Le(1002, 4))},
      {"index, negative bound",
       Index(4, {}, {minus5}, Plain(kM, 0x100, 40), {Inline(Le(-3, 4), 4)}), Valid(Le(1002, 4))},
      {"index, 2 dimensions",
       Index(2, {8}, {1, 2}, Plain(kM, 0x200, 24), {Inline({3}, 1), Inline(Le(4, 2), 2)}),
       Valid(Le(10, 2))}, // (3 - 1) * 2 + (4 - 2) * 8 = byte 20: element 10
      {"index, 3 dimensions",
       Index(1, {2, 6}, {0, 0, 0}, Plain(kM, 0x240, 24),
             {Inline({1}, 1), Plain(kM, 0x322, 1), Inline(Le(3, 4), 4)}),
       Valid({100 + 1 + 2 * 2 + 3 * 6})},
      {"index into a member of a pointer",
       Index(4, {}, {0}, Member(0, 40, Pointer(40, Inline(Le(MAddress(0x100), 4), 4))),
             {Inline({9}, 1)}),
       Valid(Le(1009, 4))},
      // What has no address reads as valid 0 and zeros.
      {"absolute 0", Absolute(0, 4), Invalid(4)},
      {"no segment", Plain(9, 0, 4), Invalid(4)},
      {"unknown kind", Extended(0xFF10, 2, {}), Invalid(2)},
      {"index of size 3", Index(4, {}, {0}, Plain(kM, 0x100, 40), {Inline({1, 0, 0}, 3)}),
       Invalid(4)},
      {"index without address", Index(4, {}, {0}, Plain(kM, 0x100, 40), {Absolute(0, 1)}),
       Invalid(4)},
      {"index leading out", Index(4, {}, {0}, Plain(kM, 0x100, 40), {Inline(Le(0x40000000, 4), 4)}),
       Invalid(4)},
      {"member of nothing", Member(4, 4, Plain(9, 0, 4)), Invalid(4)},
      {"bit of nothing", BitOf(1, Absolute(0, 1)), Invalid(0)},
  };
  // One request per descriptor, so that a failure names its case. The status stays 0 for
  // descriptors without an address; the validity byte alone tells them apart.
  for (const auto &c : cases) {
    Serve(ReadList(70, {c.descriptor}));
    EXPECT_EQ(Status(answer()), 0) << c.what;
    EXPECT_EQ(Values(answer()), c.value) << c.what;
  }
}

TEST_F(VarServices, OnlyPlcMemoryIsRead) {
  const std::uint32_t retainEnd = TargetSettingsGet().retainSize;
  // The first address behind the data memory. A four-byte access at dataEnd - 2 starts inside and
  // ends outside, which catches a check that looks at the start alone.
  const std::uint32_t dataEnd = DataMemBase() + DataMemSize();
  // These two pointer variables lie in PLC memory themselves; what they point to does not, or not
  // wholly. The cases with an absolute address cover the reverse, a variable that is itself
  // outside.
  PutM32(0x330, PlcAddress(outsider));
  PutM32(0x334, dataEnd - 2);
  const struct {
    const char *what;
    Bytes descriptor;
    bool valid;
  } cases[] = {
      {"the test's own memory", Absolute(PlcAddress(outsider), 4), false},
      {"the last retain word", Plain(kRetain, retainEnd - 4, 4), true},
      {"across the retain memory's end", Plain(kRetain, retainEnd - 2, 4), false},
      {"across the data memory's end", Absolute(dataEnd - 2, 4), false},
      {"a bit of the last byte (its word starts one lower)", BitOf(0, Absolute(dataEnd - 1, 1)),
       true},
      {"a bit beyond the end", BitOf(0, Absolute(dataEnd, 1)), false},
      {"a pointer leading out", Pointer(4, Plain(kM, 0x330, 4)), false},
      {"a pointer leading across the end", Pointer(4, Plain(kM, 0x334, 4)), false},
      {"a pointer variable outside", Pointer(4, Absolute(PlcAddress(outsider), 4)), false},
      {"a pointer variable across the end", Pointer(4, Absolute(dataEnd - 2, 4)), false},
      {"an index variable outside",
       Index(4, {}, {0}, Plain(kM, 0, 4), {Absolute(PlcAddress(outsider), 1)}), false},
      {"code", Absolute(CodeMemBase(), 4), true},
  };
  for (const auto &c : cases) {
    Serve(ReadList(70, {c.descriptor}));
    // Stops here on a refusal, because its two bytes would make at(6) below throw.
    ASSERT_EQ(Status(answer()), 0) << c.what;
    // Byte 6 is the validity byte of the single value. The contents of valid cases are not
    // compared, as the test sets none of them.
    EXPECT_EQ(answer().at(6), c.valid ? 1 : 0) << c.what;
    if (!c.valid) {
      // 0xFB is the low byte of the bit descriptor's kind 0xFFFB. That kind has size 0, while the
      // other cases ask for four bytes.
      EXPECT_EQ(Values(answer()), Invalid(c.descriptor[0] == 0xFB ? 0 : 4)) << c.what;
    }
  }
  EXPECT_EQ(outsider[0], 0x11111111u);
}

TEST_F(VarServices, DescriptorWritesSkipWhatMayNotBeWritten) {
  PutM32(0x500, 0);
  PutM32(0x504, 0);
  // A copy taken before the writes, to compare the code memory with afterwards.
  const Bytes code(PlcPointer(CodeMemBase()), PlcPointer(CodeMemBase()) + 4);
  // Four of the seven entries have no place that may be written and are skipped; the other three
  // take effect, also behind skipped ones. Status 70 reports the skipping without undoing them.
  // Bit 9 of the WORD at 0x504 makes 0x200.
  Serve(WriteVars(71, {{Plain(kM, 0x500, 4), Le(0xCAFE, 4)},
                       {Absolute(0, 4), Le(1, 4)},
                       {Absolute(PlcAddress(outsider), 4), Le(2, 4)},
                       {Absolute(CodeMemBase(), 4), Le(3, 4)},
                       {Inline(Le(5, 4), 4), Le(4, 4)},
                       {BitOf(9, Plain(kM, 0x504, 2)), {1}},
                       {Plain(kRetain, 0, 2), Le(0xBEEF, 2)}}));
  EXPECT_EQ(answer(), (Bytes{70, 0}));
  EXPECT_EQ(M32(0x500), 0xCAFEu);
  EXPECT_EQ(M32(0x504), 0x200u);
  EXPECT_EQ(Retain()[0] | Retain()[1] << 8, 0xBEEF);
  EXPECT_EQ(outsider[0], 0x11111111u);
  EXPECT_EQ(Bytes(PlcPointer(CodeMemBase()), PlcPointer(CodeMemBase()) + 4), code);

  // With no entry skipped the status is 0. The 7 also serves as the mark that the refused request
  // below must leave in place.
  Serve(WriteVars(71, {{Plain(kM, 0x500, 2), Le(7, 2)}}));
  EXPECT_EQ(answer(), (Bytes{0, 0}));
  // Form 60 takes area-word entries, 71 reads the same bytes as a
  // descriptor: an extended head that names an absolute address here.
  const Bytes areaWord = Area(0xFFFF, 0x12345678, 4);
  Serve(WriteVars(60, {{areaWord, Le(1, 4)}}));
  EXPECT_EQ(answer(), (Bytes{70, 0}));
  // The entry's bytes begin FF FF 78 56: form 60 takes 0xFFFF as an area word and finds no memory
  // there, form 71 takes it as a kind with 0x5678 as the total length. The first entry is good,
  // yet its 8 is not written.
  Serve(WriteVars(71, {{Plain(kM, 0x500, 2), Le(8, 2)}, {areaWord, Le(1, 4)}}));
  EXPECT_EQ(answer(), (Bytes{50, 0})) << "a head of length 0x5678 runs past the request";
  EXPECT_EQ(M32(0x500), 7u);
}

TEST_F(VarServices, ProjectIdAfterTheEntriesSelectsTheProgram) {
  PutM32(0x100, 42);
  const Bytes id = Le(PlcGetProjectId(), 4);
  // One entry serves both forms, because an area-word entry and a plain descriptor have the same
  // layout. A wrong id answers 51, an id of the wrong length 50.
  for (std::uint8_t code : {46, 70}) {
    Serve(ReadList(code, {Plain(kM, 0x100, 4)}, id));
    EXPECT_EQ(Values(answer()), Valid(Le(42, 4))) << int(code);
    Serve(ReadList(code, {Plain(kM, 0x100, 4)}, Le(PlcGetProjectId() + 1, 4)));
    EXPECT_EQ(answer(), (Bytes{51, 0})) << int(code);
    Serve(ReadList(code, {Plain(kM, 0x100, 4)}, {1, 2}));
    EXPECT_EQ(answer(), (Bytes{50, 0})) << int(code) << ": a cut project id";
  }
}

// Every request is measured before anything is read or written: a list cut
// anywhere is refused whole, and nothing past the request is read (the
// requests are exact-size copies for the address sanitizer).
TEST_F(VarServices, MalformedListsAreRefusedWhole) {
  // The four writes below go to this one DWORD, so a single comparison shows whether any of them
  // got through.
  PutM32(0x600, 0);
  const std::vector<Write> writes = {
      {Plain(kM, 0x600, 1), {1}},
      {Index(1, {4}, {0, 0}, Plain(kM, 0x600, 4), {Inline({1}, 1), Plain(kM, 0x700, 1)}), {2}},
      {Member(2, 1, Pointer(4, Inline(Le(MAddress(0x600), 4), 4))), {3}},
      {BitOf(31, Plain(kM, 0x600, 4)), {1}},
  };
  const Bytes write = WriteVars(71, writes);
  std::vector<Bytes> reads;
  for (const Write &w : writes)
    reads.push_back(w.address);
  const Bytes read = ReadList(70, reads);
  std::uint8_t answerBytes[256];
  // The service code is passed separately, so even length 0 is a call for form 71. The direct call
  // hands over the exact-size copy itself, which Serve would not guarantee.
  for (std::size_t length = 0; length < write.size(); ++length) {
    const Bytes exact(write.begin(), write.begin() + std::ptrdiff_t(length));
    std::uint16_t status = 0;
    EXPECT_EQ(WriteVarsByDescriptor(&status, exact.data(), std::uint32_t(length), 71), 2u);
    EXPECT_EQ(status, 50) << length;
  }
  EXPECT_EQ(M32(0x600), 0u);
  for (std::size_t length = 0; length < read.size(); ++length) {
    const Bytes exact(read.begin(), read.begin() + std::ptrdiff_t(length));
    const std::uint32_t n = ReadVarsByDescriptor(answerBytes, exact.data(), std::uint32_t(length),
                                                 70, sizeof answerBytes);
    EXPECT_EQ(Bytes(answerBytes, answerBytes + n), (Bytes{50, 0})) << length;
  }
  std::uint16_t status = 0;
  // The same bytes uncut are accepted, so the refusals above came from the cuts and not from the
  // contents.
  WriteVarsByDescriptor(&status, write.data(), std::uint32_t(write.size()), 71);
  EXPECT_EQ(status, 0);
  // Byte 0 is 1 from the plain entry, byte 1 is 2 from the index, byte 2 is 3 from the member, and
  // bit 31 is set on its own: 0x80030201.
  EXPECT_EQ(M32(0x600), 0x80000201u | 3u << 16);

  // Values that would not fit the answer refuse the read.
  EXPECT_EQ(ReadVarsByDescriptor(answerBytes, read.data(), std::uint32_t(read.size()), 70, 13), 2u);
  // The four values take two bytes each behind the six head bytes, 14 in all and one more than the
  // 13 offered.
  EXPECT_EQ(answerBytes[0], 50);

  // The lengths of these 17 nested heads are right, so nothing but the depth can refuse the
  // descriptor.
  Bytes deep = Plain(kM, 0x300, 4);
  for (int i = 0; i < 17; ++i)
    deep = Pointer(4, deep);
  // Byte 2 is the low byte of the total length, 12 here. The 6 put in its place is less than the
  // eight bytes of the head.
  Bytes shortHead = Absolute(MAddress(0), 4);
  shortHead[2] = 6;
  Bytes beyondParent = Member(0, 4, Plain(kM, 0, 4));
  // The whole takes 8 + 4 + 10 = 22 bytes. With 20 in the head the nested descriptor ends two
  // bytes behind its parent, although the request still holds it.
  beyondParent[2] = std::uint8_t(beyondParent.size() - 2);
  const struct {
    const char *what;
    Bytes descriptor;
  } malformed[] = {
      {"a head shorter than itself", shortHead},
      {"a nested descriptor beyond its parent", beyondParent},
      {"4 dimensions", Index(1, {1, 1, 1}, {0, 0, 0, 0}, Plain(kM, 0, 4),
                             {Inline({0}, 1), Inline({0}, 1), Inline({0}, 1), Inline({0}, 1)})},
      {"0 dimensions", Index(1, {}, {}, Plain(kM, 0, 4), {})},
      {"an inline value beyond its descriptor", Inline({1, 2}, 3)},
      {"an absolute address cut", Extended(0xFFFF, 4, {1, 2})},
      {"nesting past the depth", deep},
  };
  // A good entry goes first in both lists, so that a partial answer or a written 9 would show.
  // Unlike a descriptor without an address, a malformed one refuses the whole list.
  for (const auto &m : malformed) {
    Serve(ReadList(70, {Plain(kM, 0, 4), m.descriptor}));
    EXPECT_EQ(answer(), (Bytes{50, 0})) << m.what;
    Serve(WriteVars(71, {{Plain(kM, 0x600, 4), Le(9, 4)}, {m.descriptor, Le(9, 4)}}));
    EXPECT_EQ(answer(), (Bytes{50, 0})) << m.what;
  }
  EXPECT_NE(M32(0x600), 9u);
}

// Requests of every form, cut and spoilt at random, read and measured from
// exact-size copies: nothing past the request is read (the address
// sanitizer watches), and nothing is written (only reads and measurements
// run, so that no spoilt write reaches the program's own tables).
TEST_F(VarServices, ShortFuzzRunStaysInside) {
  std::vector<Bytes> descriptors = {
      Plain(kM, 0x100, 4),
      Area(0x8001, 2, 0),
      BitOf(3, Plain(kI, 0, 2)),
      Index(2, {8, 24}, {1, 0, 2}, Member(4, 24, Pointer(4, Plain(kM, 0x300, 4))),
            {Inline({2}, 1), Plain(kM, 0x322, 2), Absolute(MAddress(0x320), 4)}),
      Inline(Le(7, 4), 4),
      Extended(0xFF20, 1, {1, 2, 3}),
  };
  std::vector<Write> writes;
  for (const Bytes &d : descriptors)
    writes.push_back({d, Le(0, 4)});
  // The order matters: there are four seeds and the loop also takes the round modulo 4, so each
  // seed meets the case for its form. A seed added without a case would break that pairing.
  const std::vector<Bytes> seeds = {
      ReadList(46, descriptors, Le(PlcGetProjectId(), 4)),
      WriteVars(60, writes),
      MonitorDefine({Ref6(kM, 0, 4), Ref6(kI, 35, 0), Ref6(0x8001, 2, 2)}),
      WriteList(6, {{Ref6(kM, 0, 2), Le(1, 2)}, {Ref6(kI, 9, 0), {1}}}),
  };
  // As big as the link's answer buffer, which a defined list always fits.
  static std::uint8_t out[kOnlineBufferSize];
  // The fixed seed makes a failing round come back in the next run.
  std::mt19937 random(70);
  for (int round = 0; round < 3000; ++round) {
    // The cases below read exact[0] or pass length - 1, so the spoilt copy has to keep at least
    // one byte.
    const Bytes exact = testbytes::Spoilt(seeds[std::size_t(round) % seeds.size()], random);
    const auto length = std::uint32_t(exact.size());
    switch (round % 4) {
    case 0:
      ReadVarsByDescriptor(out, exact.data(), length, exact[0], sizeof out);
      break;
    case 1: {
      std::uint32_t entries = 0;
      VarWriteListCut(exact.data(), length, exact[0], length, &entries);
      break;
    }
    case 2:
      // The two list functions take the request from its count on, hence the step over the code
      // byte. VarListRead gets no buffer size, so it runs only after a definition that was
      // accepted.
      if (MonitorListDefine(exact.data() + 1, length - 1) == 0)
        VarListRead(out);
      break;
    default: {
      VarWrite resolved[kWriteListEntriesMax];
      VarListResolve(exact.data() + 1, length - 1, resolved);
      break;
    }
    }
  }
}

TEST_F(VarServices, ForcedValuesAreWrittenEveryCycleUntilReleased) {
  PlcSetState(kPlcRun);
  Serve(WriteList(32, {{Ref6(kI, 0, 2), Le(4321, 2)}, {Ref6(kM, 20 * 8 + 1, 0), {1}}}));
  EXPECT_EQ(answer(), (Bytes{0, 0}));
  Serve({16});
  EXPECT_EQ(answer().at(3), 1) << "status: forcing on";
  // Clears the input after the request, so that 4321 can only come from the cycle. The forced bit
  // 20 * 8 + 1 is bit 1 of byte 20, which reads 0x02.
  std::memset(I(), 0, 2);
  Cycles(1);
  EXPECT_EQ(I()[0] | I()[1] << 8, 4321);
  EXPECT_EQ(m_[20], 0x02);
  // Also while stopped, and in the memory of a program downloaded since:
  // the list keeps segments and offsets, resolved at every write.
  PlcSetState(kPlcStop);
  std::memset(I(), 0, 2);
  Cycles(1);
  EXPECT_EQ(I()[0] | I()[1] << 8, 4321);
  Bytes grown = Image("plc_counter", 128);
  // The image now carries a memory size above the default one, and mayGrow is set before it is
  // downloaded. The inputs are then checked through I(), which is called anew, and not through a
  // pointer kept from the old program.
  Put32(grown, 0x18, kDefaultMemorySize + 0x1000);
  TargetSettingsGet().mayGrow = 1;
  Download(grown, 128);
  ASSERT_EQ(answer(), StatusAndNames(0));
  Cycles(1);
  EXPECT_EQ(I()[0] | I()[1] << 8, 4321);

  Serve({33});
  // Cleared after the release: 4321 could return only from a force list that is still alive.
  std::memset(I(), 0, 2);
  Cycles(1);
  EXPECT_EQ(I()[0], 0);
  // Forces again, so that the logout has a list to end.
  Serve(WriteList(32, {{Ref6(kI, 0, 2), Le(4321, 2)}}));
  Serve({2}); // logout
  std::memset(I(), 0, 2);
  Cycles(1);
  EXPECT_EQ(I()[0], 0);
  Serve({16});
  EXPECT_EQ(answer().at(3), 0);
}

TEST_F(VarServices, ForceListsKeepWholeEntriesOnly) {
  // 1 + 62 × 8 bytes fit into the 500 bytes kept; the 63rd entry does not.
  std::vector<Write> writes;
  // Entry i writes i + 1 at 0x800 + 2 * i and takes eight bytes, six of address and two of value.
  // 62 entries end at byte 497, the 63rd would end at 505. The surplus is dropped while the answer
  // still reports success.
  for (std::uint16_t i = 0; i < 70; ++i)
    writes.push_back({Ref6(kM, std::uint16_t(0x800 + 2 * i), 2), Le(i + 1, 2)});
  Serve(WriteList(32, writes));
  EXPECT_EQ(answer(), (Bytes{0, 0}));
  Cycles(1);
  EXPECT_EQ(m_[0x800 + 2 * 61], 62);
  EXPECT_EQ(m_[0x800 + 2 * 62], 0);

  Bytes cut = WriteList(32, {{Ref6(kI, 0, 4), Le(1, 4)}});
  cut.pop_back();
  Serve(cut);
  EXPECT_EQ(answer(), (Bytes{50, 0}));
  Cycles(1);
  EXPECT_EQ(m_[0x800], 1) << "the list before stays";

  // The 'P' group's extra force buffer: descriptors, whole entries of 500.
  Serve({33});
  std::vector<Write> described;
  for (std::uint32_t i = 0; i < 40; ++i)
    described.push_back({Plain(kM, 0xA00 + i, 1), {std::uint8_t(i + 1)}});
  Bytes p = WriteVars(80, described);
  // The second byte, 0 in the other forms, selects the function within service 80; the answer
  // repeats it behind the status. Count and entries keep the layout of WriteVars.
  p[1] = 32;
  Serve(p);
  EXPECT_EQ(answer(), (Bytes{0, 0, 32, 0}));
  Cycles(1);
  // 6 head bytes and 11 bytes per entry: 44 entries would fit, 40 are there.
  EXPECT_EQ(m_[0xA00 + 39], 40);
  for (std::uint32_t i = 40; i < 50; ++i)
    described.push_back({Plain(kM, 0xA00 + i, 1), {std::uint8_t(i + 1)}});
  p = WriteVars(80, described);
  p[1] = 32;
  Serve(p);
  Cycles(1);
  // 6 + 44 * 11 = 490 bytes hold 44 entries. The 45th would end at 501, one byte too far, and is
  // left out whole.
  EXPECT_EQ(m_[0xA00 + 44], 0) << "the 45th entry lies beyond the 500 bytes";
  EXPECT_EQ(m_[0xA00 + 43], 44);
  // This buffer has its own release, separate from the plain service 33 used above.
  Serve({80, 33});
}

} // namespace
