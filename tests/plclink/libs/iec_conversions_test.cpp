// The value and text conversions called by downloaded code through their
// binding: the texts they print and read, checked against the examples of
// their description and the IEC literal syntax; malformed and over-long
// texts; round trips through the text of every type; the ring of five.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/plclink/libs/iec_probe.h"

namespace {

using namespace iecprobe;

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

Call RealToString(double value, int type) {
  std::uint32_t words[2];
  std::memcpy(words, &value, sizeof words);
  return {kRealToString, {words[0], words[1], type}};
}

struct ReadCase {
  std::string text;
  int type;
  std::uint32_t expected;
};

class IecConversions : public ProbeFixture {
protected:
  void Expect(const std::vector<ReadCase> &cases) {
    std::vector<Call> calls;
    for (const ReadCase &c : cases)
      calls.push_back({kStringToAny, {c.text, c.type}});
    const std::vector<Result> results = probe_.Run(calls);
    ASSERT_EQ(results.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i)
      EXPECT_EQ(results[i].eax, cases[i].expected)
          << "'" << cases[i].text.substr(0, 40) << "' as " << cases[i].type;
  }
};

TEST_F(IecConversions, ValuesAsText) {
  ExpectTexts({
      {{kAnyToString, {1, 0}}, "TRUE"},
      {{kAnyToString, {2, 0}}, "FALSE"},
      {{kAnyToString, {0, 0}}, "FALSE"},
      {{kAnyToString, {0xFFFFFFFF, 4}}, "-1"},
      {{kAnyToString, {0xFFFFFFFF, 5}}, "4294967295"},
      {{kAnyToString, {0x80000000, 14}}, "-2147483648"},
      {{kAnyToString, {123, 1}}, "123"},
      {{kAnyToString, {0, 16}}, "0"},
      {{kAnyToString, {0xFFFFFF85, 2}}, "4294967173"},
      {{kAnyToString, {77, 8}}, "77"}, // a code the conversions do not know
      // REAL from its bit pattern: six digits, an exponent of two digits at least.
      {{kAnyToString, {Bits(1.5f), 6}}, "1.50000"},
      {{kAnyToString, {Bits(123.456f), 6}}, "123.456"},
      {{kAnyToString, {Bits(0.5f), 6}}, "5.00000e-01"},
      {{kAnyToString, {Bits(1e10f), 6}}, "1.00000e10"},
      {{kAnyToString, {Bits(123456.0f), 6}}, "123456."},
      {{kAnyToString, {Bits(-1.5e20f), 6}}, "-1.50000e20"},
      {{kAnyToString, {Bits(0.001f), 6}}, "1.00000e-03"},
      {{kAnyToString, {0, 6}}, "0"},
      {{kAnyToString, {0x80000000, 6}}, "-5.87747e-39"},
      {{kAnyToString, {0x7F800000, 6}}, "3.40282e38"},
      // Durations in minutes at most.
      {{kAnyToString, {0, 7}}, "T#0ms"},
      {{kAnyToString, {61001, 7}}, "T#1m1s1ms"},
      {{kAnyToString, {5400000, 7}}, "T#90m"},
      {{kAnyToString, {3723004, 7}}, "T#62m3s4ms"},
      {{kAnyToString, {1500, 7}}, "T#1s500ms"},
      {{kAnyToString, {0, 18}}, "D#1970-01-01"},
      {{kAnyToString, {68256000, 18}}, "D#1972-03-01"},
      {{kAnyToString, {951782400, 18}}, "D#2000-02-29"},
      {{kAnyToString, {951868800 + 86399, 18}}, "D#2000-03-01"},
      {{kAnyToString, {0, 19}}, "TOD#00:00:00"},
      {{kAnyToString, {3600500, 19}}, "TOD#01:00:00.500"},
      {{kAnyToString, {45015005, 19}}, "TOD#12:30:15.005"},
      {{kAnyToString, {90000000, 19}}, "TOD#25:00:00"}, // not taken modulo 24 h
      {{kAnyToString, {90061, 20}}, "DT#1970-01-02-01:01:01"},
      {{kAnyToString, {2147483647, 20}}, "DT#2038-01-19-03:14:07"},
      // Doubles: up to 15 digits, or the 7 of a REAL for code 6.
      {RealToString(1500, 6), "1500.0"},
      {RealToString(-0.05, 6), "-5.0e-2"},
      {RealToString(0, 6), "0.0"},
      {RealToString(1.5, 5), "1.5"},
      {RealToString(1.5e20, 6), "1.5e20"},
      {RealToString(123456789.0, 6), "123456800.0"},
      {RealToString(123456789.0, 5), "123456789.0"},
      {RealToString(1.0 / 3, 6), "3.33333e-1"},
      {RealToString(1e13, 5), "10000000000000.0"},
      {RealToString(1e14, 5), "1.0e14"},
      {RealToString(0.1, 5), "1.0e-1"},
      {RealToString(-1e-300, 5), "-1.0e-300"},
      {RealToString(std::numeric_limits<double>::quiet_NaN(), 6), "NaN"},
      {RealToString(std::numeric_limits<double>::infinity(), 6), "Inf"},
      {RealToString(-std::numeric_limits<double>::infinity(), 5), "-Inf"},
      // Too small for a digit: zero.
      {RealToString(5e-324, 5), "0.0"},
      {RealToString(-1e-320, 6), "-0.0"},
  });
}

TEST_F(IecConversions, TextsAsValues) {
  const std::string ones(300, '1');
  Expect({
      {"  16#FF", 4, 255},
      {"16#ff", 5, 255},
      {"16#FFFF_FFFF", 5, 0xFFFFFFFF},
      {"2#1111_0000", 5, 240},
      {"8#777", 5, 511},
      {"1_000", 5, 1000},
      {"-5", 4, 0xFFFFFFFB},
      {"-5", 5, 0},
      {"+7", 2, 7},
      {"12.5", 4, 12},
      {"12abc", 4, 0},
      {"INT#5", 4, 0},
      {"", 4, 0},
      {" \t", 5, 0},
      {ones, 5, 3340530119}, // 300 digits wrap as the digits are read
      {"TRUE", 0, 1},
      {"true", 0, 1},
      {"True", 0, 0},
      {"TRUEX", 0, 1},
      {"1", 0, 0},
      {"T#1h30m", 7, 5400000},
      {"t#250ms", 7, 250},
      {" TIME#2m", 7, 120000},
      {"time#1m30s", 7, 90000},
      {"T#1d2h", 7, 93600000},
      {"T#1.5s", 7, 1500},
      {"T#0.25h", 7, 900000},
      {"T#1h_30m", 7, 5400000},
      {"T#1H30M", 7, 5400000},
      {"T#1x", 7, 0},
      {"T#5", 7, 0},
      {"T#-5s", 7, 0},
      {"T#1.s", 7, 0},
      {"5s", 7, 0},
      {"T#99999999999h", 7, 3068989824}, // the hours wrap as they are read, then the product
      {"T#" + ones + "ms", 7, 3340530119},
      {"D#1972-03-01", 18, 68256000},
      {"DATE#2000-2-29", 18, 951782400},
      {"date#2000-03-01", 18, 951868800},
      {"d#1970-01-02-junk", 18, 86400},
      {"D#2020-13-01", 18, 0},
      {"D#2020-00-10", 18, 0},
      {"D#20x0-01-01", 18, 0},
      {"D#1969-12-31", 18, 0},
      {"D#02020-01-01", 18, 0},
      {"D#2020-01", 18, 0},
      {"D#2020-1-1x", 18, 0},
      {"TOD#12:30", 19, 45000000},
      {"time_of_day#1:2:3.4", 19, 3723400},
      {"TOD#12:30:15.5", 19, 45015500},
      {"tod#0:0:0.05", 19, 50},
      {"TIME_OF_DAY#23:59:59.999", 19, 86399999},
      {"TOD#1:2:3.4567", 19, 0},
      {"TOD#123:00", 19, 0},
      {"TOD#1:2:", 19, 0},
      {"TOD#1:x2", 19, 0},
      {"TOD#12", 19, 0},
      {"DT#1970-01-02-01:01:01", 20, 90061},
      {"date_and_time#2038-01-19-03:14:07.999", 20, 2147483647},
      {"DT#1970-01-02", 20, 0},
      {"DT#1970-13-02-01:01:01", 20, 0},
      {"D#1970-01-01", 8, 0}, // a code the conversions do not know
      // REAL, truncated at every step.
      {"1.5", 6, 0x3FC00000},
      {"-2.5", 6, 0xC0200000},
      {"1_000.5", 6, 0x447A2000},
      {"1.5E2", 6, 0x43160000},
      {"1.5e20", 6, 0x61021AB0},
      {"0.1", 6, 0x3DCCCCCC},
      {"2.5e-3", 6, 0x3B23D70A},
      {"-0", 6, 0},
      {"+1.5", 6, 0},
      {"123456789012", 6, 0x51E5F4C8}, // nine digits kept, the rest raise the exponent
      {"0." + std::string(30, '0') + "15", 6, 0x0C42B60C}, // 1.5e-31: leading zeros are no digits
      {"1e999999999", 6, 0x7F800000},
      {"-1e999999999", 6, 0xFF800000},
      {"1e-999999999", 6, 0},
      {"1e39", 6, 0x7F800000},
      {"1e-39", 6, 0}, // below the normal range
      {ones, 6, 0x7F800000},
      {"0." + ones, 6, 0x3DE38E38},
  });
}

TEST_F(IecConversions, TextsAsDoubles) {
  const struct {
    const char *text;
    double expected;
  } cases[] = {
      {" -1_000.5e-1", -100.05},
      {"1.5e20", 1.5e20},
      {"+2.5", 2.5},
      {".5", 0.5},
      {"2.5e-3", 0.0025},
      {"  12xyz", 12},
      {"abc", 0},
      {"", 0},
      {"1e999999999", std::numeric_limits<double>::infinity()},
      {"-1e999999999", -std::numeric_limits<double>::infinity()},
      {"1e-999999999", 0},
  };
  std::vector<Call> calls;
  for (const auto &c : cases)
    calls.push_back({kStringToReal, {c.text}});
  const std::string digits = "1" + std::string(299, '0');
  calls.push_back({kStringToReal, {digits}});
  const std::vector<Result> results = probe_.Run(calls);
  ASSERT_EQ(results.size(), calls.size());
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(results[i].real, cases[i].expected) << cases[i].text;
  EXPECT_DOUBLE_EQ(results.back().real, 1e299);
}

// any_to_string then string_to_any gives the value back for every type code;
// a REAL comes back to the six digits it was printed with.
TEST_F(IecConversions, RoundTripsThroughText) {
  const struct {
    int type;
    std::vector<std::uint32_t> values;
  } types[] = {
      {0, {0, 1}},
      {1, {0, 1, 0xFFFFFFFF, 0xFFFF8000, 127}},
      {4, {0, 0x7FFFFFFF, 0x80000000, 12345}},
      {14, {0xFFFFFFFE, 42}},
      {2, {0, 255}},
      {3, {65535}},
      {5, {0, 0xFFFFFFFF}},
      {15, {200}},
      {16, {40000}},
      {17, {0xDEADBEEF}},
      {7, {0, 1, 999, 61001, 5400000, 3723004, 86399999, 0xFFFFFFFF}},
      {18, {0, 68256000, 951782400, 4102358400, 4294944000}},
      {19, {0, 3600500, 45015500, 86399999}},
      {20, {0, 90061, 2147483647, 0xFFFFFFFF}},
  };
  std::vector<Call> print;
  std::vector<std::uint32_t> expected;
  for (const auto &type : types) {
    for (std::uint32_t value : type.values) {
      print.push_back({kAnyToString, {value, type.type}});
      expected.push_back(value);
    }
  }
  for (float real : {1.5f, -2.5f, 0.1f, 3.14159f, 1e-30f, 1e30f, 123456.0f, 0.5f, 3.4e38f, 1.2e-38f,
                     -7.0f, 65535.5f})
    print.push_back({kAnyToString, {Bits(real), 6}});
  const std::vector<Result> texts = probe_.Run(print);
  ASSERT_EQ(texts.size(), print.size());
  std::vector<Call> read;
  for (std::size_t i = 0; i < print.size(); ++i)
    read.push_back({kStringToAny, {texts[i].text, print[i].args[1].word}});
  const std::vector<Result> values = probe_.Run(read);
  ASSERT_EQ(values.size(), read.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(values[i].eax, expected[i]) << texts[i].text;
  std::vector<Call> again;
  for (std::size_t i = expected.size(); i < read.size(); ++i)
    again.push_back({kAnyToString, {values[i].eax, 6}});
  const std::vector<Result> reals = probe_.Run(again);
  ASSERT_EQ(reals.size(), again.size());
  for (std::size_t i = 0; i < again.size(); ++i)
    EXPECT_EQ(reals[i].text, texts[expected.size() + i].text);
}

// Each thread's ring of five: the sixth conversion goes to the first one's
// buffer. The REAL zero's constant text does not move the ring, nor do the
// string functions, which have a ring of their own.
TEST_F(IecConversions, TheSixthConversionReusesTheFirstBuffer) {
  const std::vector<Result> results = probe_.Run(std::vector<Call>{
      {kAnyToString, {1, 4}},
      {kAnyToString, {0, 6}},
      RealToString(2, 5),
      {kConcat, {"x", "y"}},
      {kAnyToString, {3, 4}},
      {kAnyToString, {0, 6}},
      {kAnyToString, {4, 4}},
      {kAnyToString, {5, 4}},
      {kAnyToString, {6, 4}},
      {kTextOfCall, {0}},
  });
  ASSERT_EQ(results.size(), 10u);
  const std::size_t ring[] = {0, 2, 4, 6, 7};
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(results[ring[i]].address, results[ring[j]].address) << i << " " << j;
  EXPECT_EQ(results[1].text, "0");
  EXPECT_EQ(results[5].address, results[1].address);
  for (std::size_t i : ring)
    EXPECT_NE(results[1].address, results[i].address);
  EXPECT_EQ(results[8].address, results[0].address);
  EXPECT_EQ(results[9].text, "6");
}

} // namespace
