// plcclient's variables as the command line names them, and how the answers
// of the variable services read, against bytes written here by hand.
#include <gtest/gtest.h>

#include "tools/plcclient/variable_verbs.h"

namespace {

using plcclient::Variable;
using Bytes = std::vector<std::uint8_t>;

TEST(PlcclientVariables, NamesPlacesAndValues) {
  const struct {
    const char *text;
    bool assignment, ok;
    Bytes request; // the write list (6) of the one variable, when ok
  } cases[] = {
      {"1:35:0=1", true, true, {6, 1, 1, 0, 35, 0, 0, 0, 1}},
      {"0:0x10:2=0x1234", true, true, {6, 1, 0, 0, 16, 0, 2, 0, 0x34, 0x12}},
      {"0:010:1=-1", true, true, {6, 1, 0, 0, 10, 0, 1, 0, 0xFF}}, // no octal
      {"@0x80010004:4=7", true, true, {6, 1, 1, 0x80, 4, 0, 4, 0, 7, 0, 0, 0}},
      {"0:0:1=256", true, false, {}},  // too big for a byte
      {"0:0:1=-129", true, false, {}}, // too small
      {"1:0:0=2", true, false, {}},    // a bit is 0 or 1
      {"0:0:4", true, false, {}},      // no value
      {"0:0:4=1", false, false, {}},   // a value where none is read
      {"0:0", false, false, {}},
      {"65280:0:4", false, false, {}}, // a first word of the extended form
      {"@x:4", false, false, {}},
      {"", false, false, {}},
  };
  for (const auto &c : cases) {
    Variable v;
    std::string error;
    EXPECT_EQ(plcclient::VariableParse(c.text, c.assignment, v, error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    Bytes request;
    ASSERT_TRUE(plcclient::WriteListRequest(6, {v}, request, error)) << c.text << ": " << error;
    EXPECT_EQ(request, c.request) << c.text;
  }
  // Lists in the VarRef6 form reach no offset beyond 16 bits and no absolute
  // address below 2 GiB; descriptors do.
  Variable far, low;
  std::string error;
  ASSERT_TRUE(plcclient::VariableParse("4:70000:4", false, far, error));
  ASSERT_TRUE(plcclient::VariableParse("@0x1000:4", false, low, error));
  Bytes request;
  EXPECT_FALSE(plcclient::MonitorRequest({far}, request, error));
  EXPECT_FALSE(plcclient::MonitorRequest({low}, request, error));
  EXPECT_EQ(plcclient::ReadRequest({far, low}, nullptr),
            (Bytes{70, 0, 2,    0,    0,  0, 4, 0, 0x70, 0x11, 1, 0,    4, 0,
                   0,  0, 0xFF, 0xFF, 12, 0, 4, 0, 0,    0,    0, 0x10, 0, 0}));
}

TEST(PlcclientVariables, AnswersReadAsText) {
  std::vector<Variable> vars(3);
  std::string error, text;
  ASSERT_TRUE(plcclient::VariableParse("Lamp", false, vars[0], error));
  ASSERT_TRUE(plcclient::VariableParse("0:8:2", false, vars[1], error));
  ASSERT_TRUE(plcclient::VariableParse("0:16:3", false, vars[2], error));
  // The lookup answers the symbol's address; an unknown name is an error.
  std::uint32_t project = 0;
  ASSERT_TRUE(plcclient::SymbolsResolve({0, 0, 4, 3, 2, 1, 2, 0, 9, 0, 0, 0, 0, 0, 0, 0}, vars,
                                        &project, error))
      << error;
  EXPECT_EQ(project, 0x01020304u);
  EXPECT_EQ(vars[0].segment, 2);
  EXPECT_EQ(vars[0].size, 0u);
  std::vector<Variable> unknown = vars;
  EXPECT_FALSE(plcclient::SymbolsResolve(
      {0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, unknown,
      &project, error));
  EXPECT_EQ(error, "unknown symbol: Lamp");
  EXPECT_FALSE(plcclient::SymbolsResolve({51, 0}, unknown, &project, error));
  EXPECT_EQ(error, "no symbol table of the running program (status 51)");

  bool allValid = false;
  const Bytes values = {1, 1, 1, 0x34, 0x12, 0, 0, 0, 0};
  Bytes read = {0, 0, 9, 9, 9, 9};
  read.insert(read.end(), values.begin(), values.end());
  ASSERT_TRUE(plcclient::ReadAnswerText(read, vars, text, &allValid, error)) << error;
  EXPECT_EQ(text, "Lamp = 1\n0:8:2 = 4660\n0:16:3 invalid\n");
  EXPECT_FALSE(allValid);
  // A monitoring answer with the capture values of another session first.
  Bytes monitor = {0, 0, 5, 0, 1, 2, 3, 4, 5};
  monitor.insert(monitor.end(), values.begin(), values.end());
  ASSERT_TRUE(plcclient::MonitorAnswerText(monitor, vars, text, &allValid, error)) << error;
  EXPECT_EQ(text, "Lamp = 1\n0:8:2 = 4660\n0:16:3 invalid\n");
  EXPECT_FALSE(plcclient::MonitorAnswerText({0, 0, 1, 1, 1}, vars, text, &allValid, error));
  EXPECT_EQ(error, "malformed answer");
  EXPECT_FALSE(plcclient::MonitorAnswerText({51, 0}, vars, text, &allValid, error));
  EXPECT_EQ(error, "no monitoring list (status 51)");
}

} // namespace
