// The IEC string functions and LIMIT, called by downloaded code through their
// binding: the examples of the functions' description, lengths and positions
// at the ends of their range, texts longer than a result holds, narrow
// arguments with garbage in their upper stack bits, and the ring's order.
#include <string>

#include "tests/plclink/libs/iec_probe.h"

namespace {

using namespace iecprobe;

constexpr std::int64_t kMax = 0x7FFFFFFF;
constexpr std::int64_t kMin = -0x80000000LL;

struct ValueCase {
  Call call;
  std::uint32_t mask; // the bits of EAX the result occupies
  std::uint32_t expected;
};

// A text of n characters that no shorter piece of it repeats in 62: its
// characters cycle through the letters and digits.
std::string Text(std::size_t n) {
  static const char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  for (std::size_t i = 0; i < n; ++i)
    text += kCharacters[i % 62];
  return text;
}

class IecStrings : public ProbeFixture {
protected:
  void Expect(const std::vector<ValueCase> &cases) {
    std::vector<Call> calls;
    for (const ValueCase &c : cases)
      calls.push_back(c.call);
    const std::vector<Result> results = probe_.Run(calls);
    ASSERT_EQ(results.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i)
      EXPECT_EQ(results[i].eax & cases[i].mask, cases[i].expected) << "case " << i;
  }
};

TEST_F(IecStrings, ExamplesOfTheFunctions) {
  const std::string s200 = Text(200);
  ExpectTexts({
      {{kConcat, {"abc", "def"}}, "abcdef"},
      {{kConcat, {"", ""}}, ""},
      {{kConcat, {s200, s200}}, (s200 + s200).substr(0, 255)},
      {{kDelete, {"abcdef", 2, 3}}, "abef"},
      {{kDelete, {"abcdef", 10, 5}}, "abcd"},
      {{kDelete, {"abcdef", 3, 0}}, "cdef"},
      {{kDelete, {"abcdef", 1, 7}}, "abcdef"},
      {{kDelete, {"abcdef", 0, 3}}, "abcdef"},
      {{kDelete, {"abcdef", 1, 256}}, "abcdef"},
      {{kInsert, {"abc", "XY", 0}}, "XYabc"},
      {{kInsert, {"abc", "XY", 3}}, "abcXY"},
      {{kInsert, {"abc", "XY", 4}}, "abc"},
      {{kInsert, {"abc", "XY", -1}}, ""},
      {{kLeft, {"abc", 5}}, "abc"},
      {{kLeft, {"abc", 2}}, "ab"},
      {{kLeft, {"abc", -1}}, ""},
      {{kMid, {"abcdef", 2, 5}}, "ef"},
      {{kMid, {"abcdef", 3, 6}}, "f"},
      {{kMid, {"abcdef", 1, 7}}, ""},
      {{kMid, {"abcdef", 2, 2}}, "bc"},
      {{kReplace, {"abcdef", "XYZ", 2, 3}}, "abXYZef"},
      {{kReplace, {"abcdef", "XYZ", -2, 3}}, "XYZcdef"},
      {{kReplace, {"abcdef", "XYZ", 2, 7}}, "abcdefXYZ"},
      {{kReplace, {"abcdef", "XYZ", 2, 9}}, "abcdef"},
      {{kRight, {"abc", 5}}, "abc"},
      {{kRight, {"abc", 2}}, "bc"},
      {{kRight, {"abc", 0}}, ""},
  });
  Expect({
      {{kFind, {"xxabcabc", "abc"}}, 0xFFFF, 3},
      {{kFind, {"anything", ""}}, 0xFFFF, 1},
      {{kFind, {"", ""}}, 0xFFFF, 1},
      {{kFind, {"abc", "abd"}}, 0xFFFF, 0},
      {{kFind, {"ab", "abc"}}, 0xFFFF, 0},
      {{kLen, {""}}, 0xFFFFFFFF, 0},
      {{kLen, {"hello"}}, 0xFFFFFFFF, 5},
      {{kLimit, {0, 5, 3}}, 0xFFFF, 3},
      {{kLimit, {10, 5, 3}}, 0xFFFF, 3},
      {{kLimit, {0, -5, 3}}, 0xFFFF, 0},
      {{kLimit, {0, 2, 3}}, 0xFFFF, 2},
  });
}

// L and P at 0, -1, +-(2^31 - 1) and -2^31 clip as the steps say, with no
// sum of the two overflowing.
TEST_F(IecStrings, LengthsAndPositionsAtTheEndsOfTheirRange) {
  std::vector<TextCase> cases = {
      {{kDelete, {"abc", kMax, 2}}, "a"},
      {{kDelete, {"abcdef", kMax, 0}}, ""},
      {{kDelete, {"abcdef", kMax, -1}}, ""},
      {{kDelete, {"abcdef", kMax, kMax}}, "abcdef"},
      {{kDelete, {"abcdef", kMax, -kMax}}, "abcdef"},
      {{kDelete, {"abcdef", kMax, kMin}}, "abcdef"},
      {{kInsert, {"abcdef", "XY", kMax}}, "abcdef"},
      {{kInsert, {"abcdef", "XY", -kMax}}, ""},
      {{kInsert, {"abcdef", "XY", kMin}}, ""},
      {{kLeft, {"abcdef", 0}}, ""},
      {{kLeft, {"abcdef", kMax}}, "abcdef"},
      {{kMid, {"abcdef", kMax, 2}}, "bcdef"},
      {{kMid, {"abcdef", kMax, kMax}}, ""},
      {{kReplace, {"abcdef", "XYZ", 0, 0}}, "abcdef"},
      {{kReplace, {"abcdef", "XYZ", 0, 1}}, "XYZabcdef"},
      {{kReplace, {"abcdef", "XYZ", -1, 0}}, "abcdef"},
      {{kReplace, {"abcdef", "XYZ", kMax, 1}}, "XYZ"},
      {{kReplace, {"abcdef", "XYZ", kMax, kMax}}, "abcdef"},
      {{kReplace, {"abcdef", "XYZ", kMax, kMin}}, "abcdef"},
      {{kReplace, {"abcdef", "XYZ", -kMax, kMax}}, "XYZ"},
      {{kReplace, {"abcdef", "XYZ", kMin, 3}}, "XYZcdef"},
      {{kReplace, {"abcdef", "XYZ", kMin, kMax}}, "XYZ"},
      {{kRight, {"abcdef", kMax}}, "abcdef"},
  };
  // What no length or position of these can change: a delete of nothing,
  // an empty left or right part, an empty middle.
  for (std::int64_t v : {std::int64_t(0), std::int64_t(-1), -kMax, kMin}) {
    for (std::int64_t p : {std::int64_t(0), std::int64_t(-1), std::int64_t(3), kMax, -kMax, kMin})
      cases.push_back({{kDelete, {"abcdef", v, p}}, "abcdef"});
    cases.push_back({{kLeft, {"abcdef", v}}, ""});
    cases.push_back({{kRight, {"abcdef", v}}, ""});
    cases.push_back({{kMid, {"abcdef", v, 2}}, ""});
    cases.push_back({{kMid, {"abcdef", 2, v}}, ""});
  }
  ExpectTexts(cases);
}

// Ranges that start before position 1, end past the text or miss it: only
// the characters the range covers inside the text are deleted or replaced,
// never the rest of IN. A range partly before position 1 covers its part in
// the text; REPLACE of a range that ends at position 0 or starts at n + 1
// puts IN2 next to the text; one further away leaves IN1 as it was.
TEST_F(IecStrings, RangesReachingOutsideTheText) {
  ExpectTexts({
      // DELETE(IN, L, P)
      {{kDelete, {"abcdef", 1, 0}}, "abcdef"},
      {{kDelete, {"abcdef", 2, 0}}, "bcdef"},
      {{kDelete, {"abcdef", 2, -1}}, "abcdef"},
      {{kDelete, {"abcdef", 3, -1}}, "bcdef"},
      {{kDelete, {"abcdef", 9, -3}}, "f"},
      {{kDelete, {"abcdef", 10, -3}}, ""},
      {{kDelete, {"abcdef", 2, kMin}}, "abcdef"},
      {{kDelete, {"abcdef", kMax, kMin + 3}}, "bcdef"},
      {{kDelete, {"abcdef", -2, 3}}, "abcdef"},
      {{kDelete, {"abcdef", 10, 3}}, "ab"},
      {{kDelete, {"abcdef", 5, 8}}, "abcdef"},
      {{kDelete, {"abcdef", 1, kMax}}, "abcdef"},
      {{kDelete, {"", 3, 0}}, ""},
      // REPLACE(IN1, IN2, L, P)
      {{kReplace, {"abcdef", "XYZ", 1, -3}}, "abcdef"},
      {{kReplace, {"abcdef", "XYZ", 1, 0}}, "XYZabcdef"},
      {{kReplace, {"abcdef", "XYZ", 2, 0}}, "XYZbcdef"},
      {{kReplace, {"abcdef", "XYZ", 4, -1}}, "XYZcdef"},
      {{kReplace, {"abcdef", "XYZ", -3, 1}}, "XYZabcdef"},
      {{kReplace, {"abcdef", "XYZ", -3, 0}}, "abcdef"},
      {{kReplace, {"abcdef", "XYZ", -10, 3}}, "XYZcdef"},
      {{kReplace, {"abcdef", "XYZ", 2, kMin}}, "abcdef"},
      {{kReplace, {"abcdef", "XYZ", 0, 1}}, "XYZabcdef"},
      {{kReplace, {"abcdef", "XYZ", 0, 7}}, "abcdefXYZ"},
      {{kReplace, {"abcdef", "XYZ", 0, 8}}, "abcdef"},
      {{kReplace, {"abcdef", "XYZ", 10, 3}}, "abXYZ"},
      {{kReplace, {"", "XYZ", 2, -2}}, ""},
      {{kReplace, {"", "XYZ", 2, 0}}, "XYZ"},
  });
}

// Inputs of 0, 255, 256 and 300 characters: every result is cut at 255, and
// no copy runs past its buffer whatever length or position it was given.
TEST_F(IecStrings, InputsLongerThanAResult) {
  const std::string s255 = Text(255), s256 = Text(256), s300 = Text(300);
  ExpectTexts({
      {{kConcat, {s255, ""}}, s255},
      {{kConcat, {s255, "x"}}, s255},
      {{kConcat, {"", s256}}, s255},
      {{kConcat, {s300, s300}}, s255},
      {{kConcat, {"ab", s300}}, "ab" + s300.substr(0, 253)},
      {{kDelete, {s300, 1, 1}}, s300.substr(1, 255)},
      {{kDelete, {s300, 10, 250}}, (s300.substr(0, 249) + s300.substr(259)).substr(0, 255)},
      {{kDelete, {s300, 300, 255}}, s300.substr(0, 254)},
      {{kInsert, {s300, "XY", 300}}, s255},
      {{kInsert, {s256, "XY", 254}}, s256.substr(0, 254) + "X"},
      {{kInsert, {"", "XY", 0}}, "XY"},
      {{kLeft, {s300, 300}}, s255},
      {{kLeft, {s300, 255}}, s255},
      {{kLeft, {s255, 256}}, s255},
      {{kMid, {s300, 300, 1}}, s255},
      {{kMid, {s300, 100, 250}}, s300.substr(249)},
      {{kMid, {s300, 1, 300}}, s300.substr(299)},
      {{kReplace, {s300, "XYZ", 1, 300}}, s255},
      {{kReplace, {s300, "XYZ", 1, 301}}, s255},
      {{kReplace, {s256, "XYZ", 2, 1}}, ("XYZ" + s256.substr(2)).substr(0, 255)},
      {{kRight, {s300, 300}}, s255},
      {{kRight, {s300, 10}}, s300.substr(290)},
      {{kRight, {"", 3}}, ""},
  });
  Expect({
      {{kLen, {s255}}, 0xFFFFFFFF, 255},
      {{kLen, {s256}}, 0xFFFFFFFF, 256},
      {{kLen, {s300}}, 0xFFFFFFFF, 300},
      {{kFind, {s300 + "!", "!"}}, 0xFFFF, 301},
      {{kFind, {s300, s300.substr(40, 30)}}, 0xFFFF, 41},
  });
}

// INT arguments are read at 16 bits, whatever the caller left above them.
TEST_F(IecStrings, IntArgumentsReadAtTheirWidth) {
  Expect({
      {{kLimit, {0xABCD0000, 0x12340005, 0xFFFF0003}}, 0xFFFF, 3},
      {{kLimit, {0x7777FFF6, 0x0001FFEC, 0xFFFF0005}}, 0xFFFF, 0xFFF6}, // -10, -20, 5
      {{kLimit, {0xDEAD8000, 0xBEEF7FFF, 0x00007FFF}}, 0xFFFF, 0x7FFF},
      {{kLimit, {0x00010001, 0x0001FFFF, 0x00000000}}, 0xFFFF, 0}, // MN 1 > MX 0
  });
}

// Each thread's ring of ten: the eleventh result goes to the first one's
// buffer; the conversions' ring is another.
TEST_F(IecStrings, TheEleventhResultReusesTheFirstBuffer) {
  std::vector<Call> calls;
  for (int i = 0; i < 11; ++i) {
    calls.push_back({kLeft, {"call " + std::to_string(i), 10}});
    calls.push_back({kAnyToString, {i, 4}});
  }
  calls.push_back({kTextOfCall, {0}});
  const std::vector<Result> results = probe_.Run(calls);
  ASSERT_EQ(results.size(), calls.size());
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < i; ++j)
      EXPECT_NE(results[2 * i].address, results[2 * j].address) << i << " " << j;
  EXPECT_EQ(results[20].address, results[0].address);
  EXPECT_EQ(results[22].text, "call 10");
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(results[2 * i].text, "call " + std::to_string(i));
}

} // namespace
