// End to end: HMI.EXE with prPlcLink.DLL, extVar.DLL and extArg.DLL on a
// drive whose boot project is ext_strings (tests/plc_programs): greetings
// mirrored from PLC memory into a string tag, a string tag copied into the
// PLC's text, and the refusals of addresses outside what the PLC owns.
//
// ext_strings: MD4 the greeting chosen by IB0, MD8 a 256-byte text copied
// into Q with its length in MW12, MD20 a code address, MD24 and MD28 the
// guard words around the text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/kernel/program_starter.h"
#include "tests/host/kernel_process/program_run.h"

namespace {

using program_run::ProgramResult;

// Tag indexes follow the file's order: Zero 0, Greeting 1, ...
const char kTags[] = "; tag 0 takes the texts of selectors 0 and 1\n"
                     "Zero = \"\"\n"
                     "Greeting = \"\"\n"
                     "GreetingAt = 0\n"
                     "TextAt = 0\n"
                     "Input = \"hello plc\"\n"
                     "Empty = \"\"\n"
                     "BadNan = 0\n"
                     "BadLow = 0\n"
                     "BadHigh = 0\n"
                     "Unmapped = 0\n"
                     "Zeroed = 0\n";

const char kExtVarIni[] = "[String]\n"
                          "Count=6\n"
                          "String00=GreetingAt,Greeting,Empty\n"
                          "String01=TextAt,Zero,Input\n"
                          "String02=BadNan,Greeting,Input\n"
                          "String03=BadLow,Greeting,Input\n"
                          "String04=BadHigh,Greeting,Input\n"
                          "String05=Unmapped,Greeting,Input\n";

// Values that are no address of PLC memory, in M from byte 40 on.
const std::vector<std::string> kBadValues = {
    "--write", "M:LReal:40=nan",        "--write", "M:LReal:48=-2147483649",
    "--write", "M:LReal:56=4294967296", "--write", "M:DWord:64=4096"};

class ExtEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/panel-ext-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "machine.ini") << "[Drives]\nC=.\n[PortMap]\n1200=0\n";
    std::ofstream(folder_ / "SERVICE.INI")
        << "[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=1\n";
    for (const char *file : {"DEFAULT.PRG", "DEFAULT.CHK"})
      std::filesystem::copy_file(std::string(PLC_DIR) + "/plc_ext_strings/" + file, folder_ / file);
    for (const char *plugin : {PLCLINK_DLL, EXTVAR_DLL, EXTARG_DLL})
      std::filesystem::copy_file(plugin, folder_ / std::filesystem::path(plugin).filename());
    std::ofstream(folder_ / "TAGS.TXT") << kTags;
    std::ofstream(folder_ / "extVar.INI") << kExtVarIni;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--plugins", folder_.string(), "--config", "can=2", "--tags", "TAGS.TXT"});
    host::ProgramStart start;
    start.program = HMI_EXE_PATH;
    start.arguments = args;
    start.folder = folder_.string();
    start.environment = {"PANEL_MACHINE=" + (folder_ / "machine.ini").string()};
    return program_run::RunToEnd(start);
  }

  std::filesystem::path folder_;
};

std::vector<std::string> LinesStartingWith(const std::string &text, const std::string &head) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(head, 0) == 0)
      lines.push_back(line);
  return lines;
}

std::size_t Count(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// A watch round mirrors the greeting IB0 chooses into the tag paired with
// GreetingAt; before the PLC's first cycle MD4 is still 0 and nothing is
// mirrored.
TEST_F(ExtEndToEnd, GreetingsMirroredIntoTheirStringTag) {
  const std::vector<std::string> mirror = {"--link", "GreetingAt=M:DWord:4,10", "--print-tag",
                                           "Greeting"};
  std::vector<std::string> args = {"--versions"};
  args.insert(args.end(), mirror.begin(), mirror.end());
  args.insert(args.end(), {"--watch", "20", "--cycles", "3"});
  ProgramResult r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("VerPlcRoutine = 3.0.0\nVerParRoutine = 2.0.0\n", 0), 0u) << r.out;
  std::vector<std::string> greetings = LinesStartingWith(r.out, "Greeting = ");
  ASSERT_FALSE(greetings.empty()) << r.out;
  EXPECT_EQ(greetings.back(), "Greeting = \"hello\"") << r.out;

  args = mirror;
  args.insert(args.end(), {"--write", "I:Byte:0=1", "--watch", "20", "--cycles", "3"});
  r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  greetings = LinesStartingWith(r.out, "Greeting = ");
  if (!greetings.empty() && greetings.front() == "Greeting = \"\"")
    greetings.erase(greetings.begin());
  if (!greetings.empty() && greetings.front() == "Greeting = \"hello\"")
    greetings.erase(greetings.begin());
  EXPECT_EQ(greetings, std::vector<std::string>{"Greeting = \"good morning\""}) << r.out;
}

// The text of a string tag goes into the PLC's 256-byte text, which the
// program copies into Q; the guards around it stay. Lines whose address tag
// holds 0 copy nothing and answer 0.
TEST_F(ExtEndToEnd, StringTagCopiedIntoThePlc) {
  const ProgramResult r =
      Run({"--link", "TextAt=M:DWord:8", "--set-text", "Input=hello plc", "--ext-arg", "65535",
           "--ext-arg", "1", "--read", "Text=Q:Byte:0:10", "--read", "Length=M:Word:12", "--read",
           "Guards=M:DWord:24:2", "--watch", "20", "--cycles", "4"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LinesStartingWith(r.out, "Text = ").back(),
            "Text = 104 101 108 108 111 32 112 108 99 0")
      << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "Length = ").back(), "Length = 9") << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "Guards = ").back(), "Guards = 287454020 1432778632") << r.out;
}

// NaN, values beyond -2^31 .. 2^32-1 and an address the PLC does not own:
// status 2 in every round, one console line each, the string tag unchanged;
// address 0 answers 0 and does nothing.
TEST_F(ExtEndToEnd, ExtVarRefusesWhatIsNoTextOfThePlc) {
  std::vector<std::string> args = kBadValues;
  args.insert(args.end(), {"--link", "BadNan=M:LReal:40,10", "--link", "BadLow=M:LReal:48,10",
                           "--link", "BadHigh=M:LReal:56,10", "--link", "Unmapped=M:DWord:64,10",
                           "--link", "Zeroed=M:DWord:68,0", "--print-tag", "Greeting",
                           "--print-tag", "Zero", "--watch", "20", "--cycles", "2"});
  const ProgramResult r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char *line : {"extVar: tag 6: value nan is no text address\n",
                           "extVar: tag 7: value -2147483649 is no text address\n",
                           "extVar: tag 8: value 4294967296 is no text address\n",
                           "extVar: tag 9: text at 0x00001000 refused: outside PLC memory\n"})
    EXPECT_EQ(Count(r.out, line), 1u) << line << r.out;
  for (const char *tag : {"BadNan", "BadLow", "BadHigh", "Unmapped"})
    EXPECT_EQ(Count(r.err, std::string("ExtVarToIntConv of ") + tag + " selector 10: status 2\n"),
              3u)
        << r.err;
  EXPECT_EQ(Count(r.err, "Zeroed"), 0u) << r.err;
  EXPECT_EQ(LinesStartingWith(r.out, "Greeting = "), std::vector<std::string>{"Greeting = \"\""});
  EXPECT_EQ(LinesStartingWith(r.out, "Zero = "), std::vector<std::string>{"Zero = \"\""});
}

// The same for extArg, and a destination in the PLC's code (MD20): the code
// and the PLC's text stay as they were, the other lines are still served.
TEST_F(ExtEndToEnd, ExtArgRefusesWhatIsNoWritableMemoryOfThePlc) {
  std::vector<std::string> args = kBadValues;
  args.insert(args.end(), {"--link",     "TextAt=M:DWord:20",
                           "--link",     "BadNan=M:LReal:40",
                           "--link",     "BadLow=M:LReal:48",
                           "--link",     "BadHigh=M:LReal:56",
                           "--link",     "Unmapped=M:DWord:64",
                           "--link",     "GreetingAt=M:DWord:8",
                           "--set-text", "Empty=still copied",
                           "--ext-arg",  "65535",
                           "--ext-arg",  "1",
                           "--read",     "Code=M:ptrDWord:20",
                           "--read",     "Length=M:Word:12",
                           "--read",     "Guards=M:DWord:24:2",
                           "--watch",    "20",
                           "--cycles",   "4"});
  const ProgramResult r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char *line : {"extArg: String02: value nan is no destination address\n",
                           "extArg: String03: value -2147483649 is no destination address\n",
                           "extArg: String04: value 4294967296 is no destination address\n",
                           "extArg: String05: destination 0x00001000 refused: outside writable "
                           "PLC memory\n"})
    EXPECT_EQ(Count(r.out, line), 1u) << line << r.out;
  const std::vector<std::string> code = LinesStartingWith(r.out, "extArg: String01: destination ");
  ASSERT_EQ(code.size(), 1u) << r.out;
  EXPECT_NE(code[0].find("refused: outside writable PLC memory"), std::string::npos);
  EXPECT_EQ(Count(r.err, "ExtArgSet selector 1: status 2\n"), 5u) << r.err;
  // The code word at MD20 reads 0 until the first cycle wrote MD20, then
  // never changes.
  std::vector<std::string> words = LinesStartingWith(r.out, "Code = ");
  if (!words.empty() && words.front() == "Code = 0")
    words.erase(words.begin());
  EXPECT_EQ(words.size(), 1u) << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "Length = ").back(), "Length = 12") << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "Guards = ").back(), "Guards = 287454020 1432778632");
}

} // namespace
