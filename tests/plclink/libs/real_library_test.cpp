// REAL arithmetic, the mathematical functions and the 32-bit divisions,
// called by a program downloaded with plcclient through the names it
// imports, the real plug-in behind the HMI runtime: results (REAL results as
// the 80-bit value the entry left in ST(0)), the x87 stack and the kept
// registers after each call, against tables written here from the library's
// rules and IEEE 754.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/plclink/libs/probe_fixture.h"

namespace {

using Words = std::vector<std::uint32_t>;

// The probe's entry numbers (tests/plc_programs/real_probe.c).
const char *const kEntries[] = {"real_add",
                                "real_sub",
                                "real_mul",
                                "real_div",
                                "real_eq",
                                "real_ne",
                                "real_lt",
                                "real_le",
                                "real_gt",
                                "real_ge",
                                "real_to_long",
                                "long_to_real",
                                "real_to_ulong",
                                "ulong_to_real",
                                "real_to_dword",
                                "real_abs",
                                "long_div",
                                "long_div_signed",
                                "long_mod",
                                "long_mod_signed",
                                "SIN",
                                "COS",
                                "TAN",
                                "ATAN",
                                "ASIN",
                                "ACOS",
                                "LN",
                                "LOG",
                                "EXP",
                                "SQRT",
                                "TRUNC",
                                "EXPT"};

// Where the probe takes its request and leaves its records.
enum : std::uint32_t {
  kCaseCount = 8,
  kSkew = 12,
  kCalls = 16,
  kCases = 0x100,
  kCaseWords = 7,
  kRecords = 0x2000,
  kRecordWords = 8,
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr long double kInfL = std::numeric_limits<long double>::infinity();

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float Single(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Arguments: REALs one word each, LREALs two (low word first), integers.
Words R(float a) {
  return {Bits(a)};
}
Words R(float a, float b) {
  return {Bits(a), Bits(b)};
}
Words L(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return {std::uint32_t(bits), std::uint32_t(bits >> 32)};
}
Words L(double x, double y) {
  Words words = L(x);
  const Words second = L(y);
  words.insert(words.end(), second.begin(), second.end());
  return words;
}
Words W(std::uint32_t a) {
  return {a};
}
Words W(std::uint32_t a, std::uint32_t b) {
  return {a, b};
}

enum class Kind {
  Integer, // EAX
  Exact,   // ST(0), all 80 bits
  Near,    // ST(0) within one unit in the last place of the double
  NaN,     // ST(0) is a NaN
};

struct Case {
  const char *entry;
  Words args;
  Kind kind;
  std::uint32_t word = 0;
  long double value = 0;
};

Case Int(const char *entry, Words args, std::uint32_t result) {
  return {entry, std::move(args), Kind::Integer, result, 0};
}
Case Real(const char *entry, Words args, long double result) {
  return {entry, std::move(args), Kind::Exact, 0, result};
}
Case Near(const char *entry, Words args, long double result) {
  return {entry, std::move(args), Kind::Near, 0, result};
}
Case NaN(const char *entry, Words args) {
  return {entry, std::move(args), Kind::NaN, 0, 0};
}

// The six comparisons of one pair: eq, ne, lt, le, gt, ge.
void Compare(std::vector<Case> &cases, float a, float b, const char (&relations)[7]) {
  static const char *const names[] = {"real_eq", "real_ne", "real_lt",
                                      "real_le", "real_gt", "real_ge"};
  for (int r = 0; r < 6; ++r)
    cases.push_back(Int(names[r], R(a, b), relations[r] == '1'));
}

std::vector<Case> Cases() {
  const float max = FLT_MAX;
  const float tiny = FLT_TRUE_MIN;
  const double pi = 3.14159265358979323846;
  std::vector<Case> c = {
      // Sums, differences, products and quotients are not rounded to REAL.
      Real("real_add", R(1, 0x1p-40f), 1 + 0x1p-40L),
      Real("real_add", R(0x1p24f, 1), 0x1p24L + 1),
      Real("real_add", R(max, max), 2.0L * max),
      Real("real_add", R(-0.0f, -0.0f), -0.0L),
      Real("real_add", R(0.0f, -0.0f), 0.0L),
      Real("real_add", R(kInf, 1), kInfL),
      NaN("real_add", R(kNaN, 1)),
      Real("real_sub", R(1, 1), 0.0L),
      Real("real_sub", R(-0.0f, 0.0f), -0.0L),
      Real("real_sub", R(0x1p31f, -0x1p31f), 0x1p32L),
      Real("real_sub", R(-kInf, max), -kInfL),
      NaN("real_sub", R(kInf, kInf)),
      Real("real_mul", R(1 + 0x1p-23f, 1 + 0x1p-23f), 1 + 0x1p-22L + 0x1p-46L),
      Real("real_mul", R(tiny, 0.5f), 0x1p-150L),
      Real("real_mul", R(max, max), static_cast<long double>(max) * max),
      Real("real_mul", R(-0.0f, 5), -0.0L),
      NaN("real_mul", R(kInf, 0)),
      Real("real_div", R(1, 3), 1.0L / 3),
      Real("real_div", R(tiny, 4), 0x1p-151L),
      Real("real_div", R(1, 0), kInfL),
      Real("real_div", R(-1, 0), -kInfL),
      Real("real_div", R(1, -0.0f), -kInfL),
      NaN("real_div", R(0, 0)),
      // Rounded half away from zero through a REAL sum, truncated to 64
      // bits, low 32 bits; what has no 64-bit value gives 0.
      Int("real_to_long", R(Single(0x3EFFFFFF)), 1),
      Int("real_to_long", R(0.5f), 1),
      Int("real_to_long", R(-0.5f), 0xFFFFFFFF),
      Int("real_to_long", R(1.5f), 2),
      Int("real_to_long", R(2.5f), 3),
      Int("real_to_long", R(-2.5f), 0xFFFFFFFD),
      Int("real_to_long", R(0), 0),
      Int("real_to_long", R(-0.0f), 0),
      Int("real_to_long", R(tiny), 0),
      Int("real_to_long", R(16777215.0f), 16777216),
      Int("real_to_long", R(0x1p31f), 0x80000000),
      Int("real_to_long", R(-0x1p31f), 0x80000000),
      Int("real_to_long", R(0x1p32f), 0),
      Int("real_to_long", R(0x1p40f + 1310720), 1310720),
      Int("real_to_long", R(-0x1p40f - 1310720), 0xFFEC0000),
      Int("real_to_long", R(max), 0),
      Int("real_to_long", R(kInf), 0),
      Int("real_to_long", R(-kInf), 0),
      Int("real_to_long", R(kNaN), 0),
      Int("real_to_ulong", R(3000000000.0f), 3000000000u),
      Int("real_to_ulong", R(-1), 0xFFFFFFFF),
      Int("real_to_ulong", R(4294967295.0f), 0),
      Int("real_to_ulong", R(Single(0x3EFFFFFF)), 1),
      Int("real_to_ulong", R(kNaN), 0),
      // The same through an LREAL sum.
      Int("real_to_dword", L(2.5), 3),
      Int("real_to_dword", L(-2.5), 0xFFFFFFFD),
      Int("real_to_dword", L(0.49999999999999994), 1),
      Int("real_to_dword", L(16777215.0), 16777215),
      Int("real_to_dword", L(4294967295.4), 0xFFFFFFFF),
      Int("real_to_dword", L(4294967296.0), 0),
      Int("real_to_dword", L(1e10), 1410065408),
      Int("real_to_dword", L(0x1p63 - 1024), 0xFFFFFC00),
      Int("real_to_dword", L(0x1p63), 0),
      Int("real_to_dword", L(1e300), 0),
      Int("real_to_dword", L(-1e300), 0),
      Int("real_to_dword", L(kInf), 0),
      Int("real_to_dword", L(kNaN), 0),
      // Integers to floating point, exact.
      Real("long_to_real", W(0xFFFFFFFF), -1.0L),
      Real("long_to_real", W(0x80000000), -0x1p31L),
      Real("long_to_real", W(0x7FFFFFFF), 0x1p31L - 1),
      Real("long_to_real", W(16777217), 16777217.0L),
      Real("long_to_real", W(0), 0.0L),
      Real("ulong_to_real", W(0xFFFFFFFF), 4294967295.0L),
      Real("ulong_to_real", W(0x80000000), 0x1p31L),
      Real("ulong_to_real", W(0), 0.0L),
      Real("real_abs", L(-2.5), 2.5L),
      Real("real_abs", L(-0.0), 0.0L),
      Real("real_abs", L(-DBL_MAX), DBL_MAX),
      Real("real_abs", L(-DBL_TRUE_MIN), DBL_TRUE_MIN),
      Real("real_abs", L(-kInf), kInfL),
      NaN("real_abs", L(kNaN)),
      // Divisions, also by 0 and of -2^31 by -1.
      Int("long_div", W(0xFFFFFFF9, 10), 429496728),
      Int("long_div", W(10, 3), 3),
      Int("long_div", W(0x80000000, 0xFFFFFFFF), 0),
      Int("long_div", W(7, 0), 0xFFFFFFFF),
      Int("long_div", W(0, 0), 0xFFFFFFFF),
      Int("long_mod", W(0xFFFFFFF9, 10), 9),
      Int("long_mod", W(0xFFFFFFFF, 16), 15),
      Int("long_mod", W(7, 0), 7),
      Int("long_div_signed", W(std::uint32_t(-7), 3), std::uint32_t(-2)),
      Int("long_div_signed", W(7, std::uint32_t(-3)), std::uint32_t(-2)),
      Int("long_div_signed", W(0x80000000, 2), 0xC0000000),
      Int("long_div_signed", W(0x80000000, 0xFFFFFFFF), 0x80000000),
      Int("long_div_signed", W(5, 0), 0xFFFFFFFF),
      Int("long_div_signed", W(std::uint32_t(-5), 0), 0xFFFFFFFF),
      Int("long_mod_signed", W(std::uint32_t(-7), 3), std::uint32_t(-1)),
      Int("long_mod_signed", W(7, std::uint32_t(-3)), 1),
      Int("long_mod_signed", W(std::uint32_t(-7), 0xFFFFFFFF), 0),
      Int("long_mod_signed", W(0x80000000, 0xFFFFFFFF), 0),
      Int("long_mod_signed", W(5, 0), 5),
      Int("long_mod_signed", W(std::uint32_t(-5), 0), std::uint32_t(-5)),
      // The integer part toward zero, low 32 bits of 64.
      Int("TRUNC", L(-2.7), std::uint32_t(-2)),
      Int("TRUNC", L(2.7), 2),
      Int("TRUNC", L(-0.0), 0),
      Int("TRUNC", L(0x1p31), 0x80000000),
      Int("TRUNC", L(-0x1p31 - 0.5), 0x80000000),
      Int("TRUNC", L(0x1p32 + 5.5), 5),
      Int("TRUNC", L(0x1p63 - 1024), 0xFFFFFC00),
      Int("TRUNC", L(1e300), 0),
      Int("TRUNC", L(-kInf), 0),
      Int("TRUNC", L(kNaN), 0),
      // The mathematics library; domain errors give NaN and infinities.
      Real("SIN", L(0), 0.0L),
      Real("SIN", L(-0.0), -0.0L),
      Near("SIN", L(pi / 2), 1),
      NaN("SIN", L(kInf)),
      Near("COS", L(0), 1),
      Near("COS", L(pi), -1),
      Near("TAN", L(pi / 4), 1),
      Near("ATAN", L(1), 0.785398163397448309616L),
      Near("ATAN", L(kInf), 1.57079632679489661923L),
      Near("ASIN", L(1), 1.57079632679489661923L),
      NaN("ASIN", L(2)),
      Near("ACOS", L(-1), 3.14159265358979323846L),
      NaN("ACOS", L(-2)),
      Real("LN", L(0), -kInfL),
      Real("LN", L(1), 0.0L),
      Near("LN", L(2.71828182845904523536), 1),
      NaN("LN", L(-1)),
      Near("LOG", L(1000), 3),
      Real("LOG", L(0), -kInfL),
      Near("EXP", L(1), 2.71828182845904523536L),
      Real("EXP", L(1000), kInfL),
      Real("EXP", L(-kInf), 0.0L),
      Near("SQRT", L(2), 1.41421356237309504880L),
      Real("SQRT", L(-0.0), -0.0L),
      NaN("SQRT", L(-1)),
      Near("EXPT", L(2, 10), 1024),
      Near("EXPT", L(2, 0.5), 1.41421356237309504880L),
      Real("EXPT", L(0, -1), kInfL),
      NaN("EXPT", L(-8, 1.0 / 3)),
  };
  // eq ne lt le gt ge; every relation with a NaN is false.
  Compare(c, 1, 2, "011100");
  Compare(c, 2, 1, "010011");
  Compare(c, 1, 1, "100101");
  Compare(c, 0.0f, -0.0f, "100101");
  Compare(c, -kInf, -max, "011100");
  Compare(c, tiny, 0, "010011");
  Compare(c, kInf, kInf, "100101");
  Compare(c, kNaN, 1, "010000");
  Compare(c, 1, kNaN, "010000");
  Compare(c, kNaN, kNaN, "010000");
  return c;
}

std::uint32_t EntryNumber(const char *name) {
  for (std::uint32_t n = 0; n < std::size(kEntries); ++n)
    if (std::strcmp(kEntries[n], name) == 0)
      return n;
  ADD_FAILURE() << name << " is no entry of the probe";
  return 0xFFFF;
}

// What the probe recorded of one call.
struct Record {
  std::uint32_t eax;
  long double st0;
  std::uint16_t tag;
  unsigned top; // of the x87 stack, from the status word
  std::uint32_t kept;
  std::uint32_t control;
};

Record Decode(const std::uint32_t *words) {
  Record r{};
  r.eax = words[0];
  std::memcpy(&r.st0, &words[1], 10);
  r.tag = std::uint16_t(words[4]);
  r.top = (words[5] >> 11) & 7;
  r.kept = words[6];
  r.control = words[7];
  return r;
}

// The 80 bits of an extended value, for exact comparison (signs of zero
// included).
std::string Pattern(long double value) {
  std::uint8_t bytes[10];
  std::memcpy(bytes, &value, sizeof bytes);
  char text[32];
  std::snprintf(text, sizeof text, "%02x%02x:%02x%02x%02x%02x%02x%02x%02x%02x", bytes[9], bytes[8],
                bytes[7], bytes[6], bytes[5], bytes[4], bytes[3], bytes[2], bytes[1], bytes[0]);
  return text;
}

class RealLibrary : public probe_test::ProbeRuntime {
protected:
  void SetUp() override {
    ProbeRuntime::SetUp();
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(DownloadAndStart("plc_real_probe"));
    cases_ = Cases();
    Words in;
    for (const Case &c : cases_) {
      Words row = {EntryNumber(c.entry), std::uint32_t(c.args.size()),
                   c.kind == Kind::Integer ? 0u : 1u};
      row.insert(row.end(), c.args.begin(), c.args.end());
      row.resize(kCaseWords);
      in.insert(in.end(), row.begin(), row.end());
    }
    ASSERT_TRUE(WriteWords(kCases, in));
  }

  // Runs every case at this stack skew, calls times in a row, and returns
  // the records.
  std::vector<Record> Run(std::uint32_t skew, std::uint32_t calls) {
    EXPECT_TRUE(WriteWords(kCaseCount, {std::uint32_t(cases_.size()), skew, calls}));
    EXPECT_TRUE(Serve());
    const Words words = ReadWords(kRecords, cases_.size() * kRecordWords);
    std::vector<Record> records;
    for (std::size_t c = 0; c < cases_.size() && words.size() == cases_.size() * kRecordWords; ++c)
      records.push_back(Decode(&words[c * kRecordWords]));
    return records;
  }

  // What a call of case c left that the calling convention fixes: the
  // result in EAX or ST(0), the x87 stack, the kept registers, the control
  // word (EAX after a floating result and the sticky exception flags are
  // free).
  std::string Outcome(std::size_t c, const Record &r) const {
    const bool floating = cases_[c].kind != Kind::Integer;
    return (floating ? Pattern(r.st0) : std::to_string(r.eax)) + " tag " + std::to_string(r.tag) +
           " top " + std::to_string(r.top) + " kept " + std::to_string(r.kept) + " control " +
           std::to_string(r.control);
  }

  std::vector<Case> cases_;
};

// The entries at a stack aligned to 4 but not 16 bytes.
TEST_F(RealLibrary, EntriesCalledByADownloadedProgramMatchTheTables) {
  const std::vector<Record> records = Run(4, 1);
  ASSERT_EQ(records.size(), cases_.size());
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    const Case &c = cases_[i];
    const Record &r = records[i];
    SCOPED_TRACE(std::string(c.entry) + " case " + std::to_string(i));
    EXPECT_EQ(r.kept, 1u) << "EBX, ESI, EDI, EBP and ESP kept";
    EXPECT_EQ(r.control, 0x037Fu) << "the PLC's x87 control word";
    const unsigned top = r.top;
    switch (c.kind) {
    case Kind::Integer:
      EXPECT_EQ(r.tag, 0xFFFF) << "x87 stack empty";
      EXPECT_EQ(top, 0u);
      EXPECT_EQ(r.eax, c.word);
      break;
    case Kind::Exact:
    case Kind::Near:
    case Kind::NaN:
      // One value on the stack: in the register at TOP 7, all others empty.
      EXPECT_EQ(top, 7u);
      EXPECT_EQ(r.tag & 0x3FFF, 0x3FFF) << std::hex << r.tag;
      EXPECT_NE(r.tag >> 14, 3) << std::hex << r.tag;
      if (c.kind == Kind::Exact) {
        EXPECT_EQ(Pattern(r.st0), Pattern(c.value)) << double(r.st0) << " for " << double(c.value);
      } else if (c.kind == Kind::NaN) {
        EXPECT_TRUE(std::isnan(r.st0)) << double(r.st0);
      } else {
        const double expected = double(c.value);
        const long double ulp = std::nextafter(std::fabs(expected), INFINITY) - std::fabs(expected);
        EXPECT_LE(std::fabs(r.st0 - expected), ulp) << double(r.st0) << " for " << expected;
      }
      break;
    }
  }
  // The program goes on after dividing by 0, and the link still answers.
  EXPECT_TRUE(Serve());
  const plcclient_run::ClientResult status = Client({"status"});
  EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
}

// Each stack skew gives the same records, and so does the thousandth call
// of each entry in one cycle: no call leaves anything on the x87 stack.
TEST_F(RealLibrary, ResultsHoldAtEveryStackSkewAndOverAThousandCalls) {
  const std::vector<Record> reference = Run(4, 1);
  ASSERT_EQ(reference.size(), cases_.size());
  const struct { std::uint32_t skew, calls; } runs[] = {{0, 1}, {8, 1}, {12, 1}, {4, 1000}};
  for (const auto &run : runs) {
    const std::vector<Record> records = Run(run.skew, run.calls);
    ASSERT_EQ(records.size(), cases_.size());
    for (std::size_t i = 0; i < cases_.size(); ++i)
      EXPECT_EQ(Outcome(i, records[i]), Outcome(i, reference[i]))
          << cases_[i].entry << " case " << i << ", skew " << run.skew << ", " << run.calls
          << " calls";
  }
}

} // namespace
