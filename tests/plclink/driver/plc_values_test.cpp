// Areas, formats, addresses and conversions of PLC variables, on five small
// segments owned by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/kernel/memory_check.h"
#include "plclink/driver/plc_formats.h"
#include "plclink/driver/plc_system.h"
#include "plclink/driver/plc_transfer.h"

// The test takes the place of the PLC system, so it defines this flag and PlcSegmentSize itself.
std::atomic<std::uint32_t> PlcReadyFlag;

namespace {

constexpr std::uint32_t kSize = 1024;
alignas(8) std::uint8_t Memory[kAreaCount][kSize];
// Each cell holds the 32-bit address of one segment, and 0 means not published. The segments must
// therefore lie below 4 GiB.
std::uint32_t Cells[kAreaCount];

} // namespace

// An unpublished segment has size 0, like an area that does not exist.
std::uint32_t PlcSegmentSize(unsigned area) {
  return area < kAreaCount && Cells[area] ? kSize : 0;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The driver reaches a segment in two steps: SegmentCell points to a cell, and the cell holds the
// address of the memory. A test can thus withdraw a segment by clearing its cell, and SetUp
// publishes all of them again with zeroed memory.
class PlcValues : public ::testing::Test {
protected:
  void SetUp() override {
    std::memset(Memory, 0, sizeof Memory);
    for (unsigned area = 0; area < kAreaCount; ++area) {
      Cells[area] = std::uint32_t(reinterpret_cast<std::uintptr_t>(Memory[area]));
      SegmentCell[area] = &Cells[area];
    }
  }
  void TearDown() override {
    for (auto &cell : SegmentCell)
      cell = nullptr;
  }

  // The offset counts bytes, the bit counts from 1 and the index counts elements of the format,
  // not bytes.
  static PlcRequest Request(unsigned area, unsigned format, std::uint64_t offset, std::uint32_t bit,
                            std::uint32_t index, std::uint16_t count) {
    PlcRequest r;
    r.area = std::uint16_t(area);
    r.format = std::uint16_t(format);
    r.offset = offset;
    r.bit = bit;
    r.index = index;
    r.count = count;
    return r;
  }

  static std::uintptr_t Base(unsigned area) {
    return reinterpret_cast<std::uintptr_t>(Memory[area]);
  }

  static std::vector<double> Read(const PlcRequest &r) {
    // The filler makes an element that the read left out show up as a wrong value.
    std::vector<double> values(r.count, -999.0);
    EXPECT_EQ(PlcRequestRead(r, values.data()), 0);
    return values;
  }
};

// The index moves the address by whole elements and the count sets the length. Four words at
// offset 10 with index 3 start at 10 + 3 * 2 = 16 and take 4 * 2 = 8 bytes. Pointer formats step
// by the size of the pointer: 16 + 2 * 4 = 24 for an LReal pointer, against 16 + 2 * 8 = 32 for an
// LReal.
TEST_F(PlcValues, AddressAndLengthPerFormat) {
  struct Case {
    unsigned format;
    std::uint32_t offset, bit, index;
    std::uint16_t count;
    std::uint32_t address, length; // address relative to the segment
  } cases[] = {
      {kFormatBit, 10, 3, 0, 10, 10, 2}, // bits 3..8, then 1..4 of the next byte
      {kFormatBit, 10, 1, 0, 8, 10, 1},
      {kFormatBit, 10, 12, 0, 1, 11, 2}, // unfolded bit 12: next byte, length by formula
      {kFormatBit, 10, 1, 0, 0, 10, 1},  // no bits still span one byte
      {kFormatByte, 10, 0, 2, 5, 12, 5},
      {kFormatChar, 10, 0, 0, 1, 10, 1},
      {kFormatWord, 10, 0, 3, 4, 16, 8}, // index 3 moves 3 words
      {kFormatShort, 0, 0, 1, 1, 2, 2},
      {kFormatDWord, 8, 0, 1, 2, 12, 8},
      {kFormatReal, 8, 0, 0, 3, 8, 12},
      {kFormatLReal, 16, 0, 2, 3, 32, 24},
      {kFormatPtrLReal, 16, 0, 2, 3, 24, 12}, // pointers are 4 bytes in memory
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    PlcTransfer transfer{};
    transfer.operation = kPlcRead;
    ASSERT_EQ(FormatRichiesta(Request(2, c.format, c.offset, c.bit, c.index, c.count), transfer),
              0);
    EXPECT_EQ(transfer.address - Base(2), c.address);
    EXPECT_EQ(transfer.length, c.length);
  }
}

// The zero-based position bit - 1 + index is split into bytes and a bit that again counts from 1.
// Bit 3 with index 13 gives 15, which is one byte and bit 8; index 14 gives 16, which is two bytes
// and bit 1.
TEST_F(PlcValues, ElementIndexFoldsIntoBitAddress) {
  struct Case {
    std::uint32_t bit, index;
    std::uint64_t offset;
    std::uint32_t foldedBit;
  } cases[] = {{1, 0, 0, 1}, {12, 0, 1, 4}, {1, 10, 1, 3},
               {8, 1, 1, 1}, {3, 13, 1, 8}, {3, 14, 2, 1}};
  for (const Case &c : cases) {
    std::uint64_t offset = 0;
    std::uint32_t bit = c.bit;
    FoldBitIndex(offset, bit, c.index);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(bit, c.foldedBit) << c.bit << "+" << c.index;
  }
  // A list item moves only when it names a later element.
  std::uint64_t offset = 100;
  std::uint32_t bit = 12;
  // Index 0 leaves even the unfolded bit 12 alone. With index 1 the position is 12 - 1 + 1 = 12,
  // so the offset grows by one byte and the bit becomes 5.
  EXPECT_EQ(ElementPosition(kFormatBit, offset, bit, 0), 100.0);
  EXPECT_EQ(bit, 12u);
  EXPECT_EQ(ElementPosition(kFormatBit, offset, bit, 1), 101.0);
  EXPECT_EQ(bit, 5u);
  // The previous call changed the offset itself to 101, so the result is 101 + 3 * 8 = 125. The
  // order of these calls matters.
  EXPECT_EQ(ElementPosition(kFormatLReal, offset, bit, 3), 125.0);
}

// The same bytes are read through several formats to show sign and byte order. FF 80 is the
// little-endian word 0x80FF, or 33023, and as a short it is 33023 - 65536 = -32513.
TEST_F(PlcValues, RawToValuePerFormat) {
  std::uint8_t *m = Memory[2];
  const std::uint8_t raw[] = {0xFF, 0x80, 0x01, 0x00, 0xFE, 0xFF, 0xFF, 0xFF};
  std::memcpy(m, raw, sizeof raw);
  const float single = 1.5f;
  std::memcpy(m + 16, &single, 4);
  const double lreal = -2.25e300;
  std::memcpy(m + 24, &lreal, 8);
  struct Case {
    unsigned format;
    std::uint32_t offset, bit;
    std::uint16_t count;
    std::vector<double> values;
  } cases[] = {
      {kFormatByte, 0, 0, 2, {255, 128}},      {kFormatChar, 0, 0, 2, {-1, -128}},
      {kFormatWord, 0, 0, 2, {0x80FF, 1}},     {kFormatShort, 0, 0, 2, {-32513, 1}},
      {kFormatDWord, 4, 0, 1, {4294967294.0}}, {kFormatLong, 4, 0, 1, {-2}},
      {kFormatReal, 16, 0, 1, {1.5}},          {kFormatLReal, 24, 0, 1, {-2.25e300}},
      {kFormatBit, 1, 7, 4, {0, 1, 1, 0}}, // bits 7, 8 of 0x80, then 1, 2 of 0x01
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    EXPECT_EQ(Read(Request(2, c.format, c.offset, c.bit, 0, c.count)), c.values);
  }
}

// A value is first cut toward zero, then its low bytes are stored without clamping. 300.7 becomes
// 300 and keeps 300 - 256 = 44; 70000 is 0x11170 and keeps 0x1170. A value like 1e30, too large
// even for a 64-bit integer, stores zeros.
TEST_F(PlcValues, ValueToRawPerFormat) {
  struct Case {
    unsigned format;
    double value;
    std::vector<std::uint8_t> raw;
  } cases[] = {
      {kFormatByte, 300.7, {44}},
      {kFormatByte, -1.9, {0xFF}},
      {kFormatChar, -1, {0xFF}},
      {kFormatWord, -1, {0xFF, 0xFF}},
      {kFormatShort, 70000, {0x70, 0x11}},
      {kFormatDWord, 5e9, {0x00, 0xF2, 0x05, 0x2A}},
      {kFormatLong, -2.9, {0xFE, 0xFF, 0xFF, 0xFF}},
      // Conversions without an integer result store the integer-indefinite
      // pattern's low bytes.
      {kFormatLong, kNaN, {0, 0, 0, 0}},
      {kFormatWord, kInf, {0, 0}},
      {kFormatDWord, 1e30, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(FormatName(c.format)) + " " + std::to_string(c.value));
    // The filler lets the last check see whether the write was wider than the element.
    std::memset(Memory[1], 0xA5, 16);
    ASSERT_EQ(PlcRequestWrite(Request(1, c.format, 4, 0, 0, 1), &c.value), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(Memory[1] + 4, Memory[1] + 4 + c.raw.size()), c.raw);
    EXPECT_EQ(Memory[1][4 + c.raw.size()], 0xA5) << "wrote past the element";
  }
}

// Unlike the integer formats, Real does not wrap: a value beyond the float range becomes an
// infinity of the same sign, and NaN stays NaN.
TEST_F(PlcValues, RealAndLRealWrites) {
  const double values[] = {0.1, 1e300, -1e300, kNaN};
  ASSERT_EQ(PlcRequestWrite(Request(4, kFormatReal, 0, 0, 0, 4), values), 0);
  float singles[4];
  std::memcpy(singles, Memory[4], sizeof singles);
  EXPECT_EQ(singles[0], 0.1f);
  EXPECT_EQ(singles[1], std::numeric_limits<float>::infinity());
  EXPECT_EQ(singles[2], -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(singles[3]));
  // Index 1 places the LReal at byte 8, and 1e300 comes back exactly because nothing is narrowed.
  ASSERT_EQ(PlcRequestWrite(Request(4, kFormatLReal, 0, 0, 1, 1), values + 1), 0);
  double lreal;
  std::memcpy(&lreal, Memory[4] + 8, 8);
  EXPECT_EQ(lreal, 1e300);
}

// The bit follows the low byte of the converted value, not whether the value is zero, so 256
// clears it. Bit 12 folds to bit 4 of the next byte, hence 0x08 in byte 9.
TEST_F(PlcValues, BitWriteChangesOneBitByTheFirstValue) {
  struct Case {
    std::uint8_t before;
    std::uint32_t bit, index;
    std::vector<double> values;
    std::uint8_t after; // of the byte at offset 8 + index fold
    std::uint32_t byte;
  } cases[] = {
      {0x00, 1, 0, {1, 0}, 0x01, 8},  {0xFF, 3, 0, {0}, 0xFB, 8},
      {0xFF, 3, 0, {256.0}, 0xFB, 8}, // low byte of 256 is 0: clears
      {0x00, 8, 0, {-1.0}, 0x80, 8},  // low byte of -1 is 0xFF: sets
      {0x00, 1, 10, {1}, 0x04, 9},    // element 10 from bit 1 is bit 3 of the next byte
      {0x00, 12, 0, {1}, 0x08, 9},
  };
  for (const Case &c : cases) {
    std::memset(Memory[2], c.before, 16);
    ASSERT_EQ(
        PlcRequestWrite(Request(2, kFormatBit, 8, c.bit, c.index, std::uint16_t(c.values.size())),
                        c.values.data()),
        0);
    EXPECT_EQ(Memory[2][c.byte], c.after) << "bit " << c.bit << " index " << c.index;
    // The neighbouring bytes must keep the preset, since a bit write has to leave the rest of the
    // segment as it was.
    for (unsigned i = 0; i < 16; ++i) {
      if (i != c.byte) {
        EXPECT_EQ(Memory[2][i], c.before) << "byte " << i;
      }
    }
  }
}

TEST_F(PlcValues, BitReadWithElementIndex) {
  Memory[2][11] = 0x04; // bit 3 of offset + 1
  EXPECT_EQ(Read(Request(2, kFormatBit, 10, 1, 10, 1)), std::vector<double>{1});
}

// Gives the value a format would hold, without touching PLC memory. Integers are cut toward zero
// and wrapped, so 40000 as a short is 40000 - 65536 = -25536. For a bit, anything but zero gives
// 1, even -0.5 and NaN. Pointer formats follow the type they point to, and unknown formats return
// the value unchanged.
TEST_F(PlcValues, ValueNormalizePerFormat) {
  struct Case {
    unsigned format;
    double in, out;
  } cases[] = {
      {kFormatBit, 0.0, 0},
      {kFormatBit, -0.5, 1},
      {kFormatBit, kNaN, 1},
      {kFormatByte, 300.7, 44},
      {kFormatPtrByte, -1, 255},
      {kFormatChar, 255, -1},
      {kFormatPtrChar, 128, -128},
      {kFormatWord, -1, 65535},
      {kFormatPtrWord, 65536.9, 0},
      {kFormatShort, 40000, -25536},
      {kFormatPtrShort, -2.5, -2},
      {kFormatDWord, -1, 4294967295.0},
      {kFormatPtrDWord, 5e9, 705032704},
      {kFormatLong, 2147483648.0, -2147483648.0},
      {kFormatPtrLong, -7.9, -7},
      {kFormatByte, kNaN, 0},
      {kFormatLong, -kInf, 0},
      {kFormatReal, 0.1, 0.1},
      {kFormatLReal, -1e300, -1e300},
      {kFormatPtrReal, 2.5, 2.5},
      {kFormatPtrLReal, 3.5, 3.5},
      {17, 123.25, 123.25},
      {1000, -4.5, -4.5},
      // Whole numbers the type holds pass unchanged, up to its limits.
      {kFormatByte, 255, 255},
      {kFormatByte, 254.5, 254},
      {kFormatChar, -128, -128},
      {kFormatWord, 65535, 65535},
      {kFormatWord, 1e-300, 0},
      {kFormatShort, -32768, -32768},
      {kFormatShort, 32767.5, 32767},
      {kFormatDWord, 4294967295.0, 4294967295.0},
      {kFormatDWord, 4294967296.0, 0},
      {kFormatLong, -2147483648.0, -2147483648.0},
      {kFormatLong, 2147483647.0, 2147483647.0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ValueNormalize(c.format, c.in), c.out) << FormatName(c.format) << " " << c.in;
  // Through an integer, -0 becomes 0.
  EXPECT_FALSE(std::signbit(ValueNormalize(kFormatShort, -0.0)));
}

// The list read's shortcut: a value is left as it is exactly when the cast
// would give back the same bits.
TEST_F(PlcValues, ValueIsNormalExactlyWhenTheCastKeepsTheBits) {
  const double values[] = {
      0.0,   -0.0,         1.0,           -1.0,         0.5,          127,          128,    -128,
      -129,  255,          256,           32767,        -32768,       32768,        -32769, 65535,
      65536, 2147483647.0, -2147483648.0, 2147483648.0, 4294967295.0, 4294967296.0, 1e-300, -1e-300,
      3.75,  1e20,         kNaN,          kInf,         -kInf};
  // The loop runs one past the last format on purpose, so that an unknown format is compared as
  // well.
  for (unsigned format = 0; format <= kFormatCount; ++format)
    for (double value : values) {
      const double cast = ValueNormalize(format, value);
      // The bits are compared because == would call -0 equal to 0 and NaN different from itself.
      // For a short, -0 turns into 0, so it does not count as normal.
      EXPECT_EQ(ValueIsNormal(format, &value), std::memcmp(&cast, &value, sizeof value) == 0)
          << FormatName(format) << " " << value;
    }
}

// Names are padded to a fixed width of 8 or 12 characters, also for numbers outside the tables.
// Pointer formats report the bits of the type they point to, so an LReal pointer gives 64 although
// the pointer itself takes 4 bytes.
TEST_F(PlcValues, TablesNameFormatsAndTheirBits) {
  EXPECT_STREQ(AreaName(4), "GV      ");
  EXPECT_STREQ(FormatName(5), "Double Word ");
  EXPECT_STREQ(FormatName(16), "ptr LReal   ");
  EXPECT_EQ(std::strlen(AreaName(99)), 8u);
  EXPECT_EQ(std::strlen(FormatName(99)), 12u);
  const std::uint16_t bits[] = {1, 8, 8, 16, 16, 32, 32, 32, 64, 8, 8, 16, 16, 32, 32, 32, 64};
  for (unsigned f = 0; f < kFormatCount; ++f) {
    EXPECT_EQ(FormatGetBits(f), bits[f]);
    EXPECT_EQ(FormatMaxCount(f), 120);
    EXPECT_EQ(std::strlen(FormatName(f)), 12u);
  }
  EXPECT_EQ(FormatGetBits(17), 0);
  EXPECT_EQ(DrvGetMaxCount(nullptr), 120u);
}

// A pointer read loads addresses from the segment and then fetches the values they lead to. A null
// pointer yields 0 and does not fail the request, while a pointer outside known PLC memory fails
// it.
TEST_F(PlcValues, PointerReads) {
  // M holds three pointers: into GV, null, and outside PLC memory.
  const std::int16_t target = -300;
  std::memcpy(Memory[4] + 40, &target, 2);
  const std::uint32_t pointers[] = {std::uint32_t(Base(4) + 40), 0};
  std::memcpy(Memory[2], pointers, sizeof pointers);
  EXPECT_EQ(Read(Request(2, kFormatPtrShort, 0, 0, 0, 2)), (std::vector<double>{-300, 0}));

  static std::int16_t outside = 7;
  const std::uint32_t stray = std::uint32_t(reinterpret_cast<std::uintptr_t>(&outside));
  std::memcpy(Memory[2] + 8, &stray, 4);
  double value;
  EXPECT_EQ(PlcRequestRead(Request(2, kFormatPtrShort, 8, 0, 0, 1), &value), -1);
  // Memory the PLC registered is PLC memory too.
  {
    host::MemoryRegionEntry region(stray, sizeof outside, false);
    ASSERT_TRUE(region.Registered());
    // The same request that failed above now succeeds, so registration alone decides whether this
    // address may be read.
    ASSERT_EQ(PlcRequestRead(Request(2, kFormatPtrShort, 8, 0, 0, 1), &value), 0);
    EXPECT_EQ(value, 7);
  }
  // A pointer to the last byte of a segment cannot be read as a word.
  const std::uint32_t edge = std::uint32_t(Base(4) + kSize - 1);
  std::memcpy(Memory[2] + 12, &edge, 4);
  EXPECT_EQ(PlcRequestRead(Request(2, kFormatPtrWord, 12, 0, 0, 1), &value), -1);
}

// The cases sit right at the limits of a 1024-byte segment. LReal index 128 starts at byte 1024,
// and three double words from 1016 would end at 1028. Offset 0xFFFFFFFF plus index 2 would wrap to
// 1 in 32-bit arithmetic and look valid. Bit 0 is refused because bits count from 1, and an index
// does not make up for it.
TEST_F(PlcValues, RefusedRequestsTouchNothing) {
  struct Case {
    const char *what;
    PlcRequest request;
  } cases[] = {
      {"format 17", Request(2, 17, 0, 0, 0, 1)},
      {"bit 0", Request(2, kFormatBit, 0, 0, 0, 1)},
      {"bit 0 with index", Request(2, kFormatBit, 0, 0, 9, 1)},
      {"last byte passed", Request(2, kFormatWord, kSize - 1, 0, 0, 1)},
      {"index passes the end", Request(2, kFormatLReal, 0, 0, kSize / 8, 1)},
      {"offset near 4 GiB", Request(2, kFormatByte, 0xFFFFFFFF, 0, 2, 1)},
      {"count passes the end", Request(2, kFormatDWord, kSize - 8, 0, 0, 3)},
      {"bit beyond the end", Request(2, kFormatBit, kSize - 1, 9, 0, 1)},
      {"pointer write", Request(2, kFormatPtrByte, 0, 0, 0, 1)},
  };
  const double values[3] = {1, 1, 1};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(Memory, 0x5A, sizeof Memory);
    double out[3];
    // Pointer formats may be read but not written, so this case tests the write alone.
    if (c.request.format != kFormatPtrByte) {
      EXPECT_EQ(PlcRequestRead(c.request, out), -1);
    }
    EXPECT_EQ(PlcRequestWrite(c.request, values), -1);
    for (auto &segment : Memory)
      for (std::uint8_t byte : segment)
        ASSERT_EQ(byte, 0x5A);
  }
}

// Area 5 is the first number past the valid ones. The message goes to standard output and must
// match to the letter, newline included.
TEST_F(PlcValues, BadAreaIsReportedAndRefused) {
  testing::internal::CaptureStdout();
  double value;
  EXPECT_EQ(PlcRequestRead(Request(5, kFormatByte, 0, 0, 0, 1), &value), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "FormatRichiesta - Ricevuta per Area id 5 non valido\n");
}

TEST_F(PlcValues, UnpublishedSegmentsRefuseSilently) {
  // The request goes to area 2, which is still published. One missing segment is enough to refuse
  // all requests, and this check comes before the area check, since area 7 prints no message
  // either.
  Cells[3] = 0;
  testing::internal::CaptureStdout();
  double value;
  EXPECT_EQ(PlcRequestRead(Request(2, kFormatByte, 0, 0, 0, 1), &value), -1);
  EXPECT_EQ(PlcRequestRead(Request(7, kFormatByte, 0, 0, 0, 1), &value), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// 120 LReals take 960 bytes, from byte 16 to 976. The write reaches byte 16 with offset 8 and
// index 1, the read with offset 16 and index 0, so both must agree on the address.
TEST_F(PlcValues, LongRequestsAreSplitToTheBuffers) {
  std::vector<double> values(120);
  for (unsigned i = 0; i < values.size(); ++i)
    values[i] = i * 1.5 - 17;
  ASSERT_EQ(PlcRequestWrite(Request(4, kFormatLReal, 8, 0, 1, 120), values.data()), 0);
  EXPECT_EQ(Read(Request(4, kFormatLReal, 16, 0, 0, 120)), values);
  double last;
  // Reading the last element straight from memory, at 16 + 119 * 8 = 968, catches a splitting
  // error that write and read would share.
  std::memcpy(&last, Memory[4] + 16 + 119 * 8, 8);
  EXPECT_EQ(last, values.back());
}

// With a count of 0 the request succeeds and the value pointer is not used, so it may be null.
// This matters for the bit write, which otherwise takes its first value and whose address range
// spans one byte even without bits.
TEST_F(PlcValues, ZeroCountTouchesNothing) {
  std::memset(Memory[2], 0x11, 4);
  EXPECT_EQ(PlcRequestWrite(Request(2, kFormatBit, 0, 1, 0, 0), nullptr), 0);
  EXPECT_EQ(PlcRequestWrite(Request(2, kFormatByte, 0, 0, 0, 0), nullptr), 0);
  EXPECT_EQ(Memory[2][0], 0x11);
  EXPECT_EQ(PlcRequestRead(Request(2, kFormatWord, 0, 0, 0, 0), nullptr), 0);
}

TEST_F(PlcValues, UnknownTransferOperationFails) {
  PlcTransfer transfer{};
  transfer.operation = 2;
  // The address is a valid one, so it cannot be the cause of the failure.
  transfer.address = Base(2);
  EXPECT_EQ(PlcTransferExecute(transfer), -1);
}

} // namespace
