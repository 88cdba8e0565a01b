// The stand-in runtime's tags, through the functions extension plug-ins call.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/hmi/hmi_abi.h"
#include "host/hmi/tag_database.h"
#include "host/hmi/var_spec.h"

namespace {

// The tags belong to the whole process, not to the fixture. They are emptied before and after each
// test so that a name loaded by one can't be found by the next.
class TagFile : public ::testing::Test {
protected:
  void SetUp() override { hmi::ProcessTags().Clear(); }
  void TearDown() override {
    hmi::ProcessTags().Clear();
    std::remove(path_.c_str());
  }
  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
  // before the database opens it. A second call in the same test replaces the earlier text.
  bool Load(const std::string &text, std::string &error) {
    std::ofstream(path_) << text;
    return hmi::ProcessTags().Load(path_, error);
  }
  // One file per test: ctest runs the tests of this fixture side by side.
  std::string path_ = testing::TempDir() +
                      testing::UnitTest::GetInstance()->current_test_info()->name() + "_tags.txt";
};

TEST_F(TagFile, TagsFromAFileServeTheDbFunctions) {
  std::string error;
  // One text covers the accepted forms: comments with ; and #, a blank line, both kinds of line
  // ending, spaces around = or none, a comma inside quotes, and an empty text.
  ASSERT_TRUE(
      Load("; panel tags\r\nSpeed = 12.5\n\n# texts\nTitle = \"Line 1, A\"\r\nEmpty=\"\"\n", error))
      << error;
  const std::uint16_t speed = db_getIndex("Speed");
  const std::uint16_t title = db_getIndex("Title");
  // Names are matched with their case, and a null name is answered with kNoTag like an unknown
  // one.
  EXPECT_EQ(db_getIndex("speed"), kNoTag);
  EXPECT_EQ(db_getIndex("Missing"), kNoTag);
  EXPECT_EQ(db_getIndex(nullptr), kNoTag);

  double value = 0;
  EXPECT_EQ(db_getValue(speed, &value), 0);
  EXPECT_EQ(value, 12.5);
  // Zero means success. Asking a text tag for a number fails just as an invalid index does.
  EXPECT_NE(db_getValue(title, &value), 0);
  EXPECT_NE(db_getValue(kNoTag, &value), 0);

  char buffer[8];
  EXPECT_EQ(db_getString(title, buffer, 6), 0);
  EXPECT_STREQ(buffer, "Line 1");
  EXPECT_EQ(db_getString(speed, buffer, 7), 0);
  EXPECT_STREQ(buffer, "12.5");
  EXPECT_NE(db_getString(kNoTag, buffer, 7), 0);
  // A failed read still empties the buffer, which held "12.5" from the call before.
  EXPECT_STREQ(buffer, "");

  char text[] = "set by a plug-in";
  EXPECT_EQ(db_setString(db_getIndex("Empty"), text), 0);
  text[0] = 'X'; // the tag holds its own copy
  char back[32];
  db_getString(db_getIndex("Empty"), back, 31);
  EXPECT_STREQ(back, "set by a plug-in");
  // Text can't be stored in a number tag; the tag's kind comes from the file.
  EXPECT_NE(db_setString(speed, text), 0);
}

TEST_F(TagFile, BadLinesAreReported) {
  std::string error;
  EXPECT_FALSE(Load("Speed = fast\n", error));
  EXPECT_NE(error.find(":1: not a number"), std::string::npos) << error;
  // The first line is good, so the reported number 2 proves that lines are counted from 1 and that
  // the position is that of the bad line.
  EXPECT_FALSE(Load("A = 1\njust a name\n", error));
  EXPECT_NE(error.find(":2:"), std::string::npos) << error;
}

// The form is area:format:offset, then optionally .bit, @index and :count. In
// "gv:ptrLReal:0x20@7:2" the offset is 32, the index 7 and the count 2. Area and format may be
// names or plain numbers, and a count left out becomes 1.
TEST(VarSpec, CommandLineVariables) {
  struct Case {
    const char *text;
    bool ok;
    // The defaults let rejected rows stop after the flag; their remaining fields are not compared.
    std::uint16_t area = 0, format = 0;
    std::uint32_t offset = 0, bit = 0;
    std::uint16_t index = 0, count = 0;
  } cases[] = {
      {"M:Word:10:4", true, 2, 3, 10, 0, 0, 4},
      {"Q:Bit:0.3", true, 1, 0, 0, 3, 0, 1},
      {"gv:ptrLReal:0x20@7:2", true, 4, 16, 32, 0, 7, 2},
      {"I:DWord:4", true, 0, 5, 4, 0, 0, 1},
      {"5:17:1", true, 5, 17, 1, 0, 0, 1},
      {"M:Word:10:121", true, 2, 3, 10, 0, 0, 121},
      {"X:Word:1", false},
      {"M:Wordy:1", false},
      {"M:Word", false},
      {"M:Word:-1", false},
      {"M:Word:1:2:3", false},
      {"M:Word:1:70000", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A new object for each row, so that no field can be left over from the row before.
    hmi::VarSpec spec;
    std::string error;
    ASSERT_EQ(hmi::ParseVarSpec(c.text, spec, error), c.ok) << error;
    if (!c.ok)
      continue;
    EXPECT_EQ(spec.var.area, c.area);
    EXPECT_EQ(spec.var.format, c.format);
    EXPECT_EQ(spec.var.offset, c.offset);
    EXPECT_EQ(spec.var.bit, c.bit);
    EXPECT_EQ(spec.index, c.index);
    EXPECT_EQ(spec.count, c.count);
  }
  hmi::VarSpec spec;
  std::string error;
  // The count comes from the number of values, here three. Values may be negative or fractional,
  // and 300 is accepted for a Byte at this stage.
  ASSERT_TRUE(hmi::ParseWriteSpec("Q:Byte:0=7,-1.5,300", spec, error)) << error;
  EXPECT_EQ(spec.count, 3);
  EXPECT_EQ(spec.values, (std::vector<double>{7, -1.5, 300}));
  EXPECT_FALSE(hmi::ParseWriteSpec("Q:Byte:0", spec, error));
  // An empty place between two commas is an error, not a zero.
  EXPECT_FALSE(hmi::ParseWriteSpec("Q:Byte:0=1,,2", spec, error));
}

} // namespace
