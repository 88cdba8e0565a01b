// extVar.DLL and extArg.DLL in-process, as the runtime library loads them:
// the tags are the runtime's, PLC memory is test regions with guard bytes
// registered in the host's region registry, and extVar.INI lies on a panel
// drive of the test's own.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "extensions/extVar/plc_address.h"
#include "host/hmi/hmi_abi.h"
#include "host/hmi/tag_database.h"
#include "host/kernel/console.h"
#include "host/kernel/machine.h"
#include "host/kernel/memory_check.h"
#include "tests/extensions/ext_call_thunk.h"

// From the address sanitizer's run-time, when the build has it.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

std::uint32_t AddressOf(const void *p) {
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(p));
}

// A piece of PLC memory: size bytes registered between two guards of 16
// bytes, which nothing may ever write.
class Region {
public:
  static constexpr std::size_t kGuard = 16;
  static constexpr std::uint8_t kGuardByte = 0xA5;

  explicit Region(std::size_t size, bool writable = true)
      : bytes_(size + 2 * kGuard, kGuardByte),
        entry_(AddressOf(bytes_.data() + kGuard), std::uint32_t(size), writable) {
    std::fill(bytes_.begin() + kGuard, bytes_.end() - kGuard, 0);
  }
  char *at(std::size_t offset) { return reinterpret_cast<char *>(bytes_.data() + kGuard + offset); }
  std::uint32_t address(std::size_t offset = 0) { return AddressOf(at(offset)); }
  std::size_t size() const { return bytes_.size() - 2 * kGuard; }
  void Put(std::size_t offset, const std::string &text) {
    std::memcpy(at(offset), text.c_str(), text.size() + 1);
  }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i)
      if (bytes_[i] != kGuardByte || bytes_[bytes_.size() - 1 - i] != kGuardByte)
        return false;
    return true;
  }

private:
  std::vector<std::uint8_t> bytes_;
  host::MemoryRegionEntry entry_;
};

double Value(std::uint32_t address) {
  return double(address);
}

// Each test runs in a folder of its own, which is drive C: and the current
// folder, where the plug-ins look for extVar.INI.
class ExtPlugins : public ::testing::Test {
protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous_ = cwd;
    folder_ = testing::TempDir() + "ext_plugins_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + folder_ + "' && mkdir -p '" + folder_ + "'").c_str());
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    std::ofstream(folder_ + "/machine.ini") << "[Drives]\nC=.\n";
    ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
    hmi::TagDatabase &tags = hmi::ProcessTags();
    tags.Clear();
    tags.AddText("Zero", ""); // tag 0, where selectors 0 and 1 write
    for (const char *name : {"A", "D", "F", "Who"})
      tags.AddNumber(name, 0);
    for (const char *name : {"B", "C", "E", "G", "Target_name_19_char", "Target_name_20_chars"})
      tags.AddText(name, "");
  }
  void TearDown() override {
    Unload();
    hmi::ProcessTags().Clear();
    ASSERT_EQ(chdir(previous_.c_str()), 0);
  }

  void WriteIni(const std::string &lines) { std::ofstream(folder_ + "/extVar.INI") << lines; }

  // Loads both plug-ins (extVar reads extVar.INI when it is attached).
  void Load() {
    Unload();
    extVar_ = dlopen(EXTVAR_DLL, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(extVar_, nullptr) << dlerror();
    extArg_ = dlopen(EXTARG_DLL, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(extArg_, nullptr) << dlerror();
    varToInt_ = reinterpret_cast<ExtConvFn>(dlsym(extVar_, kExtVarToIntConvExport));
    intToPlc_ = reinterpret_cast<ExtConvFn>(dlsym(extVar_, kExtIntToPlcConvExport));
    argSet_ = reinterpret_cast<ExtArgSetFn>(dlsym(extArg_, kExtArgSetExport));
    ASSERT_TRUE(varToInt_ && intToPlc_ && argSet_);
  }
  void Unload() {
    for (void **handle : {&extVar_, &extArg_})
      if (*handle) {
        ASSERT_EQ(dlclose(*handle), 0);
        *handle = nullptr;
      }
  }

  std::int16_t VarToInt(double value, std::uint16_t selector, std::uint16_t tag) {
    std::int16_t status = -99;
    const double back = varToInt_(value, selector, tag, &status);
    EXPECT_TRUE(back == value || (std::isnan(back) && std::isnan(value))) << "value unchanged";
    return status;
  }
  std::int16_t ArgSet(std::uint16_t selector, double value = 0.5) {
    std::int16_t status = -99;
    EXPECT_EQ(argSet_(value, selector, 0xDEADBEEF, 0xFEEDFACE, &status), value);
    return status;
  }

  static std::uint16_t Tag(const char *name) { return hmi::ProcessTags().Index(name); }
  static std::string Text(const char *name) {
    std::string text;
    hmi::ProcessTags().GetText(Tag(name), text);
    return text;
  }
  static void SetNumber(const char *name, double value) {
    ASSERT_TRUE(hmi::ProcessTags().SetValue(Tag(name), value));
  }
  static void SetText(const char *name, const std::string &text) {
    ASSERT_TRUE(hmi::ProcessTags().SetText(Tag(name), text));
  }
  static std::vector<std::string> TextTags() {
    return {"Zero", "B", "C", "E", "G", "Target_name_19_char", "Target_name_20_chars"};
  }
  static void ClearTexts() {
    for (const std::string &name : TextTags())
      SetText(name.c_str(), "");
  }

  // extVar's pairs as its selector 10 shows them: source -> target.
  std::map<std::string, std::string> VarPairs() {
    Region probe(16);
    probe.Put(0, "probe");
    std::map<std::string, std::string> pairs;
    for (const char *source : {"Zero", "A", "B", "C", "D", "E", "F", "G", "Who"}) {
      ClearTexts();
      EXPECT_EQ(VarToInt(Value(probe.address()), 10, Tag(source)), 0) << source;
      for (const std::string &target : TextTags())
        if (Text(target.c_str()) == "probe")
          pairs[source] = target;
    }
    ClearTexts();
    return pairs;
  }

  // extArg's pairs as a load and a copy show them: address tag -> text tag.
  std::map<std::string, std::string> ArgPairs() {
    const char *sources[] = {"A", "D", "F", "Who"};
    Region destinations(4 * 256);
    for (int i = 0; i < 4; ++i)
      SetNumber(sources[i], Value(destinations.address(256 * i)));
    for (const std::string &name : TextTags())
      SetText(name.c_str(), name);
    EXPECT_EQ(ArgSet(0xFFFF), 0);
    EXPECT_EQ(ArgSet(1), 0);
    std::map<std::string, std::string> pairs;
    for (int i = 0; i < 4; ++i) {
      if (*destinations.at(256 * i))
        pairs[sources[i]] = destinations.at(256 * i);
      SetNumber(sources[i], 0);
    }
    ClearTexts();
    return pairs;
  }

  std::string previous_;
  std::string folder_;
  void *extVar_ = nullptr;
  void *extArg_ = nullptr;
  ExtConvFn varToInt_ = nullptr;
  ExtConvFn intToPlc_ = nullptr;
  ExtArgSetFn argSet_ = nullptr;
};

using Pairs = std::map<std::string, std::string>;

TEST(PlcAddress, TruncatedTowardZeroAndTakenModulo2To32) {
  struct Case {
    double value;
    bool valid;
    std::uint32_t address;
  } cases[] = {
      {0.0, true, 0},
      {0.9, true, 0},
      {-0.9, true, 0},
      {4096.7, true, 4096},
      {-1.0, true, 0xFFFFFFFF},
      {-2147483648.0, true, 0x80000000},
      {2147483648.0, true, 0x80000000}, // the DWord read of the same address
      {4294967295.0, true, 0xFFFFFFFF},
      {4294967295.5, true, 0xFFFFFFFF},
      {-2147483649.0, false, 0},
      {4294967296.0, false, 0},
      {NAN, false, 0},
      {INFINITY, false, 0},
      {-INFINITY, false, 0},
      {1e300, false, 0},
  };
  for (const Case &c : cases) {
    std::uint32_t address = 12345;
    EXPECT_EQ(PlcAddressOf(c.value, address), c.valid) << c.value;
    if (c.valid) {
      EXPECT_EQ(address, c.address) << c.value;
    }
  }
}

// extVar.INI as both plug-ins read it: the pairs each builds and the console
// lines each prints when it reads the file.
TEST_F(ExtPlugins, IniFilesGiveThePairsDecided) {
  const std::string longName = "Target_name_20_chars";
  struct Case {
    const char *what;
    std::string ini;
    Pairs varPairs, argPairs;
    std::string varLines, argLines;
  } cases[] = {
      {"the lines of the example",
       "[String]\nCount=3\nString00=A,B,C\nString01=D,E\nString02=F,G,\n",
       {{"A", "B"}, {"F", "G"}},
       {{"A", "C"}},
       "extVar: String01: skipped: one comma only\n",
       "extArg: String01: skipped: one comma only\nextArg: String02: no tag named ''\n"},
      {"no comma, a missing line",
       "[String]\nCount=3\nString00=ABC\nString02=D,E,C\n",
       {{"D", "E"}},
       {{"D", "C"}},
       "extVar: String00: skipped: no comma\nextVar: String01: skipped: missing\n",
       "extArg: String00: skipped: no comma\nextArg: String01: skipped: missing\n"},
      {"field 2 of 19 and of 20 characters",
       "[String]\nCount=2\nString00=A,Target_name_19_char,C\nString01=D," + longName + ",E\n",
       {{"A", "Target_name_19_char"}},
       {{"A", "C"}, {"D", "E"}},
       "extVar: String01: skipped: tag name '" + longName + "' is longer than 19 characters\n",
       ""},
      {"unknown names, untrimmed names, the first source wins",
       "[String]\nCount=4\nString00=Nobody,B,Nothing\nString01=D, B,C\nString02=A,E,G\n"
       "String03=A,G,B\n",
       {{"A", "E"}},
       {{"A", "B"}, {"D", "C"}},
       "extVar: String00: no tag named 'Nobody'\nextVar: String01: no tag named ' B'\n",
       "extArg: String00: no tag named 'Nobody'\nextArg: String00: no tag named 'Nothing'\n"},
      {"Count missing", "[String]\nString00=A,B,C\n", {}, {}, "", ""},
      {"Count -1",
       "[String]\nCount=-1\nString00=A,B,C\n",
       {},
       {},
       "extVar: Count 4294967295 is above 65535: no pairs\n",
       "extArg: Count 4294967295 is above 65535: no pairs\n"},
      {"Count huge",
       "[String]\nCount=70000\nString00=A,B,C\n",
       {},
       {},
       "extVar: Count 70000 is above 65535: no pairs\n",
       "extArg: Count 70000 is above 65535: no pairs\n"},
      {"no file", "", {}, {}, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.ini.empty())
      std::remove((folder_ + "/extVar.INI").c_str());
    else
      WriteIni(c.ini);
    std::string varLines, argLines;
    {
      host::ConsoleCapture capture;
      Load();
      varLines = capture.Stop();
    }
    {
      host::ConsoleCapture capture;
      EXPECT_EQ(ArgSet(0xFFFF), 0);
      argLines = capture.Stop();
    }
    EXPECT_EQ(varLines, c.varLines);
    EXPECT_EQ(argLines, c.argLines);
    EXPECT_EQ(VarPairs(), c.varPairs);
    EXPECT_EQ(ArgPairs(), c.argPairs);
  }
}

// The routines' answers and what they write, for each kind of value and
// selector.
TEST_F(ExtPlugins, ExtVarMirrorsTextsFromPlcMemory) {
  WriteIni("[String]\nCount=1\nString00=A,B,C\n");
  Load();
  Region memory(1024);
  Region code(64, false);
  memory.Put(0, "hello");
  code.Put(0, "in code");
  memory.Put(300, std::string(255, 'x')); // the longest text
  std::memset(memory.at(600), 'y', 256);  // no end within 256 bytes
  std::memset(memory.at(1016), 'z', 8);   // runs past the region's end
  Region tail(8);
  tail.Put(0, "endsEnd"); // ends on the region's last byte
  char unregistered[16] = "not registered";
  struct Case {
    const char *what;
    double value;
    std::uint16_t selector, tag;
    std::int16_t status;
    const char *target;
    std::string text; // the target's text afterwards
  } cases[] = {
      {"selector 0 to tag 0", Value(memory.address()), 0, Tag("A"), 0, "Zero", "hello"},
      {"selector 1 to tag 0", Value(code.address()), 1, Tag("D"), 0, "Zero", "in code"},
      {"selector 10 to the pair", Value(memory.address()), 10, Tag("A"), 0, "B", "hello"},
      {"selector 10, no pair", Value(memory.address()), 10, Tag("D"), 0, "B", ""},
      {"selector 10, the missing tag", Value(memory.address()), 10, kNoTag, 0, "B", ""},
      {"selector 2", Value(memory.address()), 2, Tag("A"), 1, "Zero", ""},
      {"selector 0, address 0", 0.0, 0, Tag("A"), 0, "Zero", ""},
      {"255 characters", Value(memory.address(300)), 0, Tag("A"), 0, "Zero", std::string(255, 'x')},
      {"ends on the region's last byte", Value(tail.address()), 10, Tag("A"), 0, "B", "endsEnd"},
      {"no end within 256 bytes", Value(memory.address(600)), 0, Tag("A"), 2, "Zero", ""},
      {"no end within the region", Value(memory.address(1016)), 10, Tag("A"), 2, "B", ""},
      {"mapped, not registered", Value(AddressOf(unregistered)), 0, Tag("A"), 2, "Zero", ""},
      {"a guard byte", Value(memory.address() - 1), 0, Tag("A"), 2, "Zero", ""},
      {"NaN", NAN, 10, Tag("A"), 2, "B", ""},
      {"infinity", INFINITY, 0, Tag("A"), 2, "Zero", ""},
      {"below -2^31", -2147483649.0, 0, Tag("A"), 2, "Zero", ""},
      {"2^32", 4294967296.0, 10, Tag("A"), 2, "B", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClearTexts();
    EXPECT_EQ(VarToInt(c.value, c.selector, c.tag), c.status);
    EXPECT_EQ(Text(c.target), c.text);
    for (const std::string &other : TextTags())
      if (other != c.target) {
        EXPECT_EQ(Text(other.c_str()), "") << other;
      }
  }
  EXPECT_TRUE(memory.GuardsIntact() && code.GuardsIntact() && tail.GuardsIntact());

  // An address above 0x7FFFFFFF read as a Long is negative; the stack lies
  // that high on this machine kind.
  char high[8] = "high";
  host::MemoryRegionEntry highRegion(AddressOf(high), sizeof high, true);
  if (AddressOf(high) >= 0x80000000u) {
    ClearTexts();
    EXPECT_EQ(VarToInt(double(std::int32_t(AddressOf(high))), 0, 0), 0);
    EXPECT_EQ(Text("Zero"), "high");
  }

  struct Selector {
    std::uint16_t selector;
    std::int16_t status;
  } selectors[] = {{0, 0}, {1, 0}, {2, 1}, {10, 1}, {0xFFFF, 1}};
  for (const Selector &s : selectors) {
    std::int16_t status = -99;
    EXPECT_EQ(intToPlc_(1234.5, s.selector, Tag("A"), &status), 1234.5);
    EXPECT_EQ(status, s.status) << s.selector;
  }
}

// A refusal that repeats prints one line per tag and cause, again only after
// the tag succeeded.
TEST_F(ExtPlugins, RefusalLinesComeOncePerTagAndCause) {
  WriteIni("[String]\nCount=1\nString00=A,B,C\n");
  Load();
  Region memory(64);
  memory.Put(0, "ok");
  host::ConsoleCapture capture;
  const double outside = Value(memory.address() + 64);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(VarToInt(outside, 10, Tag("A")), 2);
    EXPECT_EQ(VarToInt(outside, 0, Tag("D")), 2);
  }
  EXPECT_EQ(VarToInt(NAN, 10, Tag("A")), 2);
  EXPECT_EQ(VarToInt(NAN, 10, Tag("A")), 2);
  EXPECT_EQ(VarToInt(Value(memory.address()), 10, Tag("A")), 0);
  EXPECT_EQ(VarToInt(NAN, 10, Tag("A")), 2);
  char address[16];
  std::snprintf(address, sizeof address, "0x%08X", unsigned(memory.address() + 64));
  const std::string a = std::to_string(Tag("A")), d = std::to_string(Tag("D"));
  EXPECT_EQ(capture.Stop(), "extVar: tag " + a + ": text at " + address +
                                " refused: outside PLC memory\n" + "extVar: tag " + d +
                                ": text at " + address + " refused: outside PLC memory\n" +
                                "extVar: tag " + a + ": value nan is no text address\n" +
                                "extVar: tag " + a + ": value nan is no text address\n");
}

TEST_F(ExtPlugins, ExtArgCopiesTextsIntoWritablePlcMemory) {
  Load();
  Region memory(4 * 256);
  Region code(256, false);
  const auto destination = [&](int line) { return memory.address(256 * line); };
  SetNumber("A", Value(destination(0)));
  SetText("C", "first");
  EXPECT_EQ(ArgSet(1), 0) << "a copy before any load";
  EXPECT_EQ(ArgSet(2), 1);
  EXPECT_EQ(ArgSet(0), 1);
  EXPECT_EQ(*memory.at(0), '\0');

  WriteIni("[String]\nCount=4\nString00=A,x,C\nString01=D,x,E\nString02=F,x,G\nString03=Who,x,B\n");
  EXPECT_EQ(ArgSet(0xFFFF), 0);
  // Line 1 runs past the end of the region, line 2 into code, line 3 has
  // address 0: the other lines are still copied.
  SetNumber("D", Value(memory.address(4 * 256 - 4)));
  SetText("E", "toolong");
  SetNumber("F", Value(code.address()));
  SetText("G", "patch");
  SetText("B", "never");
  memory.Put(4 * 256 - 4, "abc");
  host::ConsoleCapture capture;
  EXPECT_EQ(ArgSet(1), 2);
  EXPECT_STREQ(memory.at(0), "first");
  EXPECT_STREQ(memory.at(4 * 256 - 4), "abc") << "a refused line writes nothing";
  EXPECT_EQ(*code.at(0), '\0');
  EXPECT_TRUE(memory.GuardsIntact() && code.GuardsIntact());
  char end[16], codeAddress[16];
  std::snprintf(end, sizeof end, "0x%08X", unsigned(memory.address(4 * 256 - 4)));
  std::snprintf(codeAddress, sizeof codeAddress, "0x%08X", unsigned(code.address()));
  EXPECT_EQ(ArgSet(1), 2);
  EXPECT_EQ(capture.Stop(), std::string("extArg: String01: destination ") + end +
                                " refused: outside writable PLC memory\n" +
                                "extArg: String02: destination " + codeAddress +
                                " refused: outside writable PLC memory\n");

  // An empty text, address 0 and a value that is no address.
  SetNumber("D", 0);
  SetNumber("F", Value(destination(2)));
  SetText("G", "");
  SetText("C", "second");
  EXPECT_EQ(ArgSet(1), 0);
  EXPECT_STREQ(memory.at(0), "second") << "the terminator goes with the text";
  EXPECT_EQ(*memory.at(512), '\0');
  for (double bad : {double(NAN), -2147483649.0, 4294967296.0}) {
    SetNumber("A", bad);
    EXPECT_EQ(ArgSet(1), 2) << bad;
  }
  EXPECT_STREQ(memory.at(0), "second");

  // A second load replaces the table; a load of no pairs releases it.
  SetNumber("A", Value(destination(0)));
  SetNumber("D", Value(destination(1)));
  WriteIni("[String]\nCount=1\nString00=D,x,C\n");
  EXPECT_EQ(ArgSet(0xFFFF), 0);
  SetText("C", "third");
  EXPECT_EQ(ArgSet(1), 0);
  EXPECT_STREQ(memory.at(0), "second");
  EXPECT_STREQ(memory.at(256), "third");
  WriteIni("[String]\nCount=0\n");
  EXPECT_EQ(ArgSet(0xFFFF), 0);
  SetText("C", "fourth");
  EXPECT_EQ(ArgSet(1), 0);
  EXPECT_STREQ(memory.at(256), "third");
}

// A tag that cannot be read skips its line: an address tag that holds a
// text, a text tag the runtime no longer has.
TEST_F(ExtPlugins, ExtArgSkipsLinesWhoseTagsCannotBeRead) {
  Load();
  Region memory(256);
  WriteIni("[String]\nCount=2\nString00=B,x,C\nString01=A,x,Target_name_20_chars\n");
  EXPECT_EQ(ArgSet(0xFFFF), 0);
  // B holds a text, not an address; the last tag goes, so that its index no
  // longer names a tag.
  hmi::TagDatabase &tags = hmi::ProcessTags();
  tags.Clear();
  tags.AddText("Zero", "");
  for (const char *name : {"A", "D", "F", "Who"})
    tags.AddNumber(name, Value(memory.address()));
  for (const char *name : {"B", "C", "E", "G", "Target_name_19_char"})
    tags.AddText(name, "text");
  std::memset(memory.at(0), 'q', 8);
  EXPECT_EQ(ArgSet(1), 0);
  EXPECT_EQ(std::string(memory.at(0), 8), "qqqqqqqq");
}

// A PLC cycle reading the destination meanwhile always finds its end within
// 256 bytes: the terminator goes first. Each sweep copies texts of growing
// length into a fresh text whose bytes are not 0 beyond its first, so no
// earlier terminator is left behind.
TEST_F(ExtPlugins, ReadersAlwaysFindATerminatedText) {
  WriteIni("[String]\nCount=1\nString00=A,x,C\n");
  Load();
  EXPECT_EQ(ArgSet(0xFFFF), 0);
  std::vector<std::unique_ptr<Region>> texts;
  std::atomic<const volatile char *> text{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<int> unterminated{0};
  std::thread reader([&] {
    while (!stop) {
      const volatile char *scanned = text;
      bool found = scanned == nullptr;
      for (int i = 0; i < 256 && !found; ++i)
        found = scanned[i] == '\0';
      unterminated += found ? 0 : 1;
    }
  });
  for (int sweep = 0; sweep < 16; ++sweep) {
    texts.push_back(std::make_unique<Region>(256));
    std::memset(texts.back()->at(1), 'G', 255);
    text = texts.back()->at(0);
    SetNumber("A", Value(texts.back()->address()));
    for (std::size_t length = 1; length < 256; ++length) {
      SetText("C", std::string(length, 'L'));
      ArgSet(1);
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(unterminated, 0);
  for (const auto &region : texts)
    EXPECT_TRUE(region->GuardsIntact());
}

// Loads racing copies, and copies and mirrors racing a region that is
// unregistered and freed: the address sanitizer watches every access.
TEST_F(ExtPlugins, RacesStayInsideLiveMemory) {
  WriteIni("[String]\nCount=3\nString00=A,B,C\nString01=D,E,C\nString02=F,G,C\n");
  Load();
  SetText("C", "a text of some length");
  EXPECT_EQ(ArgSet(0xFFFF), 0);
  std::atomic<bool> stop{false};
  std::thread plc([&] {
    // The PLC's memories come and go, unregistered before they are freed.
    for (int round = 0; round < 1000; ++round) {
      auto memory = std::make_unique<char[]>(256);
      std::strcpy(memory.get(), "plc text");
      auto entry = std::make_unique<host::MemoryRegionEntry>(AddressOf(memory.get()), 256, true);
      for (const char *tag : {"A", "D", "F"})
        SetNumber(tag, Value(AddressOf(memory.get())));
      std::this_thread::yield();
      entry.reset();
      memory.reset();
    }
    stop = true;
  });
  std::thread loader([&] {
    while (!stop)
      ArgSet(0xFFFF);
  });
  std::thread mirror([&] {
    double value = 0;
    while (!stop) {
      hmi::ProcessTags().GetValue(Tag("D"), value);
      VarToInt(value, 10, Tag("D"));
    }
  });
  while (!stop)
    ArgSet(1);
  plc.join();
  loader.join();
  mirror.join();
}

// Unloading leaves nothing behind, and the next load reads extVar.INI again.
TEST_F(ExtPlugins, UnloadAndLoadCycles) {
  Region memory(16);
  memory.Put(0, "cycle");
  const auto allocated = [] {
    return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0;
  };
  std::size_t baseline = 0;
  for (int cycle = 0; cycle < 11; ++cycle) {
    const char *target = cycle % 2 ? "E" : "B";
    WriteIni(std::string("[String]\nCount=1\nString00=A,") + target + ",C\n");
    Load();
    EXPECT_EQ(ArgSet(0xFFFF), 0) << "extArg's table is released at detach";
    ClearTexts();
    EXPECT_EQ(VarToInt(Value(memory.address()), 10, Tag("A")), 0);
    EXPECT_EQ(Text(target), "cycle") << cycle;
    Unload();
    EXPECT_EQ(dlopen(EXTVAR_DLL, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(dlopen(EXTARG_DLL, RTLD_NOW | RTLD_NOLOAD), nullptr);
    if (cycle == 0)
      baseline = allocated();
  }
  EXPECT_EQ(allocated(), baseline);
}

// The exports called as the runtime calls them, through an assembly thunk:
// stack words with garbage in the upper halves of the 16-bit ones, a stack
// aligned to 4 bytes only; the double comes back in ST(0) with the x87
// stack balanced and the callee-saved registers kept.
TEST_F(ExtPlugins, CalledWithTheLibraryConvention) {
  WriteIni("[String]\nCount=1\nString00=A,B,C\n");
  Load();
  Region memory(64);
  memory.Put(0, "thunk");
  SetNumber("A", Value(memory.address(32)));
  SetText("C", "copied");
  ASSERT_EQ(ArgSet(0xFFFF), 0);

  const double value = Value(memory.address());
  std::uint32_t valueWords[2];
  std::memcpy(valueWords, &value, sizeof value);
  std::uint32_t status = 0xAAAAAAAA;
  const std::uint32_t statusWord = AddressOf(&status);
  const std::uint32_t garbage = 0xDEAD0000;
  struct Call {
    const char *what;
    void *handle;
    const char *name;
    std::vector<std::uint32_t> words;
    std::uint16_t status;
  } calls[] = {
      {"mirror",
       extVar_,
       kExtVarToIntConvExport,
       {valueWords[0], valueWords[1], garbage | 10, garbage | Tag("A"), statusWord},
       0},
      {"unknown selector",
       extVar_,
       kExtIntToPlcConvExport,
       {valueWords[0], valueWords[1], garbage | 10, garbage | Tag("A"), statusWord},
       1},
      {"copy",
       extArg_,
       kExtArgSetExport,
       {valueWords[0], valueWords[1], garbage | 1, 0x12345678, 0x9ABCDEF0, statusWord},
       0},
      {"load",
       extArg_,
       kExtArgSetExport,
       {valueWords[0], valueWords[1], garbage | 0xFFFF, 0, 0, statusWord},
       0},
  };
  for (const Call &call : calls) {
    SCOPED_TRACE(call.what);
    status = 0xAAAAAAAA;
    ThunkResult result{};
    ExtThunkCall(dlsym(call.handle, call.name), call.words.data(), std::uint32_t(call.words.size()),
                 1, &result);
    EXPECT_EQ(result.st0, value);
    EXPECT_EQ(result.preserved, kAllPreserved);
    EXPECT_EQ(X87Top(result.swAfter), X87Top(result.swBefore));
    EXPECT_FALSE(X87StackFault(result.swAfter));
    EXPECT_EQ(status, 0xAAAA0000u | call.status) << "only the 16-bit status is written";
  }
  EXPECT_EQ(Text("B"), "thunk");
  EXPECT_STREQ(memory.at(32), "copied");

  for (const auto &[handle, name, version] : {std::tuple{extVar_, kVerPlcRoutineExport, "3.0.0"},
                                              std::tuple{extArg_, kVerParRoutineExport, "2.0.0"}}) {
    ThunkResult result{};
    ExtThunkCall(dlsym(handle, name), nullptr, 0, 0, &result);
    EXPECT_STREQ(reinterpret_cast<const char *>(std::uintptr_t{result.eax}), version);
    EXPECT_EQ(result.preserved, kAllPreserved);
    EXPECT_EQ(X87Top(result.swAfter), X87Top(result.swBefore)) << "no x87 register used";
  }
}

} // namespace
