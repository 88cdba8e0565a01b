// The IEC string functions called by downloaded code through their binding.
#include "tests/plclink/libs/iec_probe.h"

namespace {

using namespace iecprobe;

class IecStrings : public ProbeFixture {};

TEST_F(IecStrings, Smoke) {
  ASSERT_NO_FATAL_FAILURE(Start("plc_iec_probe"));
  const auto results = probe_.Run({{kConcat, {"abc", "def"}}, {kLen, {"hello"}}});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].text, "abcdef");
  EXPECT_EQ(results[1].eax, 5u);
}

} // namespace
