// The symbol table with the real kernel and a downloaded builder program:
// files of a test writer loaded, refused and cut at every length, the name
// hash, and service 83 against the loaded program.
#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/online/symbols/symbol_file.h"
#include "plclink/online/symbols/symbol_hash.h"
#include "plclink/online/symbols/symbol_table.h"
#include "tests/plclink/online/download_fixture.h"
#include "tests/plclink/online/symbols/symbol_writer.h"
#include "tests/tools/plcimg/test_loader.h"

namespace {

using namespace sdb;

// Types: 0 BOOL, 1 BYTE, 2 DWORD, 3 a structure, 4 an array of DWORD, 5 an
// array of structures, 6 a record of another kind.
std::vector<Bytes> SampleTypes() {
  // A variable names its type by position in this list, so the order matters. The last entry has
  // kind 7 instead of 4 and still occupies index 6; that lets "Ghost" refer to it and come out
  // with size 0 and an empty type name.
  return {Type(kBool, 0, "BOOL"),
          Type(kByte, 1, "BYTE"),
          Type(kDword, 4, "DWORD"),
          Type(kStruct, 12, "MOTOR"),
          Type(kArray, 40, "ARRAY[0..9] OF DWORD", 2),
          Type(kArray, 24, "ARRAY[0..1] OF MOTOR", 3, 2),
          Type(0, 0, "", 0, 0, 7, 6)};
}

std::vector<Bytes> SampleVariables() {
  // "Level" and "level" differ only in case and in offset, 4 against 8, to show which of two equal
  // names wins. Other(9, 20) is no variable but still takes a place among the records, so the
  // parser counts 8 records and 7 variables.
  return {Variable("Start", 0, 1, 32),
          Variable("Level", 2, 0, 4, "r"),
          Variable("Motor", 3, 4, 0),
          Variable("Table", 4, 4, 16),
          Other(9, 20),
          Variable("Motors", 5, 4, 56, "n"),
          Variable("level", 2, 0, 8),
          Variable("Ghost", 6, 0, 12)};
}

Bytes Sample(std::uint32_t projectId) {
  // The chunk of kind 7 comes first, so a reader has to step over it by its length, 16 + 8 bytes,
  // to reach the types and the variables.
  return File(projectId,
              {Chunk(7, {Bytes(8, 0xEE)}), Chunk(2, SampleTypes()), Chunk(3, SampleVariables())});
}

std::string Text(const Bytes &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Upper(std::string s) {
  for (char &c : s)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char &c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The symbols program.json lists: name, segment number, offset and size.
struct ListedSymbol {
  std::string name;
  std::uint32_t segment, offset, size;
};

// Scans the text for the exact layout of program.json instead of parsing JSON: one space behind
// each colon, no nested braces in a symbol, and the list closed by a line break, a space and a
// bracket. Without a list the result is empty; a symbol that lacks a key makes substr or stoul
// throw.
std::vector<ListedSymbol> ListedSymbols(const std::string &program) {
  const std::string text = Text(plctest::ReadFile(plcimages::File(program, "program.json")));
  const auto field = [](const std::string &block, const std::string &key) {
    const std::size_t at = block.find("\"" + key + "\": ");
    // The 4 covers the two quotes, the colon and the space around the key. The rest of the block
    // is returned, not just the value: stoul stops at the first character that is no digit, and
    // the name is cut at its closing quote.
    return at == std::string::npos ? std::string() : block.substr(at + key.size() + 4);
  };
  std::vector<ListedSymbol> out;
  const std::size_t list = text.find("\"symbols\": [");
  const std::size_t end = text.find("\n ]", list);
  for (std::size_t at = text.find('{', list); at < end; at = text.find('{', at + 1)) {
    const std::string block = text.substr(at, text.find('}', at) - at);
    const std::string name = field(block, "name");
    // The text starts with the opening quote, so the name runs from index 1 up to the next quote.
    out.push_back({name.substr(1, name.find('"', 1) - 1),
                   std::uint32_t(std::stoul(field(block, "segment_number"))),
                   std::uint32_t(std::stoul(field(block, "offset"))),
                   std::uint32_t(std::stoul(field(block, "size")))});
  }
  return out;
}

class SymbolTableTest : public DownloadTest {
protected:
  void SetUp() override {
    DownloadTest::SetUp();
    Download(Image("plc_counter", 128), 128);
    ASSERT_EQ(answer(), StatusAndNames(0));
    // A symbol file is accepted only for the project that is loaded, so the samples are written
    // with this id.
    id_ = PlcGetProjectId();
  }
  void TearDown() override {
    // The table is not part of the fixture and would stay loaded for the next test.
    SymbolTableUnload();
    DownloadTest::TearDown();
  }

  void Write(const std::string &name, const Bytes &bytes) { Put("flash/" + name, Text(bytes)); }
  bool LoadFile(const Bytes &bytes) {
    // The file is named outright when it is loaded, so a Symbols.sdb on the drive plays no part
    // here.
    Write("DOWNLOAD.SDB", bytes);
    return SymbolTableLoad("DOWNLOAD.SDB") == 1;
  }
  // Service 83 announcing `count` names; the request holds those given.
  Bytes Lookup(std::uint8_t count, const std::vector<std::string> &names) {
    Bytes request{83, count};
    for (const std::string &n : names)
      request.insert(request.end(), n.c_str(), n.c_str() + n.size() + 1);
    Serve(request);
    return answer();
  }

  std::uint32_t id_ = 0;
};

Bytes Address(std::uint16_t segment, std::uint32_t offset, std::uint32_t size) {
  Bytes b;
  U16(b, segment);
  U32(b, offset);
  return U32(b, size);
}

// The ten bytes service 83 gives for a name it cannot resolve. The answer as a whole still has
// status 0, so one unknown name does not spoil the others.
const Bytes kUnknown = Address(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);

TEST_F(SymbolTableTest, VariablesAreFoundInAnyLetterCase) {
  ASSERT_TRUE(LoadFile(Sample(id_)));
  EXPECT_EQ(SymbolTableLoaded(), 1);
  // "level" is expected at offset 4, not 8: the first of two equal names keeps its place.
  // Structures report "DATA" as their type, and an array reports its element's type with the size
  // of the whole array, as "Table" does with DWORD and 40.
  const struct {
    const char *name;
    std::uint16_t segment;
    std::uint32_t offset, size;
    const char *type, *access;
  } cases[] = {
      {"start", 1, 32, 0, "BOOL", "rw"},   {"LEVEL", 0, 4, 4, "DWORD", "r"},
      {"level", 0, 4, 4, "DWORD", "r"},    {"mOtOr", 4, 0, 12, "DATA", "rw"},
      {"Table", 4, 16, 40, "DWORD", "rw"}, {"MOTORS", 4, 56, 24, "DATA", "n"},
      {"ghost", 0, 12, 0, "", "rw"},
  };
  for (const auto &c : cases) {
    const SymbolRecord *r = SymbolFind(c.name);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->segment, c.segment) << c.name;
    EXPECT_EQ(r->offset, c.offset) << c.name;
    EXPECT_EQ(r->size, c.size) << c.name;
    EXPECT_STREQ(r->typeName, c.type) << c.name;
    // The access field is read for at most two characters, because "rw" fills it and leaves no
    // room for a NUL.
    EXPECT_EQ(std::string(r->access, strnlen(r->access, 2)), c.access) << c.name;
    EXPECT_EQ(r->classMark, 0u) << c.name;
  }
  EXPECT_EQ(SymbolFind(""), nullptr) << "the skipped record has no name";
  EXPECT_EQ(SymbolFind("Star"), nullptr);

  // Service 83: three names announced, two in the request.
  Bytes want{0, 0};
  U32(want, id_);
  for (const Bytes &a : {Address(0, 4, 4), kUnknown, kUnknown})
    want.insert(want.end(), a.begin(), a.end());
  EXPECT_EQ(Lookup(3, {"LeVeL", "nothing"}), want);
  // A name without its NUL lies beyond the request.
  Bytes cut{83, 2, 'S', 't', 'a', 'r', 't', 0, 'L', 'e'};
  Serve(cut);
  // Status and project id stay as they were; only the addresses behind these 6 bytes change.
  want.resize(6);
  for (const Bytes &a : {Address(1, 32, 0), kUnknown})
    want.insert(want.end(), a.begin(), a.end());
  EXPECT_EQ(answer(), want);
}

TEST_F(SymbolTableTest, BuildersFileNamesEveryVariableOfTheProgram) {
  // Replaces the fixture's plc_counter, since the builder's symbol file belongs to the project of
  // plc_symbols.
  Download(Image("plc_symbols", 128), 128);
  ASSERT_EQ(answer(), StatusAndNames(0));
  Write("DOWNLOAD.SDB", plctest::ReadFile(plcimages::File("plc_symbols", "DOWNLOAD.SDB")));
  // With nullptr the table picks the file itself, and DOWNLOAD.SDB is the one present.
  ASSERT_EQ(SymbolTableLoad(nullptr), 1);
  const std::vector<ListedSymbol> listed = ListedSymbols("plc_symbols");
  // Keeps the loop below from passing on an empty list, should the text scan find no symbols.
  ASSERT_GE(listed.size(), 15u);
  for (const ListedSymbol &s : listed)
    for (const std::string &name : {s.name, Upper(s.name), Lower(s.name)}) {
      const SymbolRecord *r = SymbolFind(name.c_str());
      ASSERT_NE(r, nullptr) << name;
      EXPECT_EQ(r->segment, s.segment) << name;
      EXPECT_EQ(r->offset, s.offset) << name;
      EXPECT_EQ(r->size, s.size) << name;
    }
  // The lookup's address reads the variable the program counts.
  PlcSetState(kPlcRun);
  Cycles(3);
  const Bytes found = Lookup(1, {"COUNTER"});
  ASSERT_EQ(found.size(), 16u);
  // The address found is copied into the read request as it stands: bytes 6 to 15 are segment,
  // offset and size, and bytes 2 to 5 are the project id, which goes last.
  Bytes read{70, 0, 1, 0, 0, 0};
  read.insert(read.end(), found.begin() + 6, found.end());
  read.insert(read.end(), found.begin() + 2, found.begin() + 6);
  Serve(read);
  const Bytes value = answer();
  ASSERT_EQ(value.size(), 11u);
  // The last four bytes are the counter, little-endian: 3 after the three cycles above.
  EXPECT_EQ(Bytes(value.begin() + 6, value.end()), (Bytes{1, 3, 0, 0, 0}));
}

TEST_F(SymbolTableTest, LookupAnswers51UntilTheProgramsFileIsLoaded) {
  // Without a table the answer is the status alone, two bytes with no project id and no addresses.
  EXPECT_EQ(Lookup(1, {"Level"}), (Bytes{51, 0}));
  ASSERT_TRUE(LoadFile(Sample(id_)));
  EXPECT_EQ(Lookup(1, {"Level"}).size(), 16u);
  // An online change brings a program of another project: the table's
  // addresses are stale until service 67 loads the new file.
  PlcSetState(kPlcRun);
  Download(Image("plc_io", 128), 34);
  ASSERT_EQ(answer(), StatusAndNames(0));
  // The change is completed by running cycles, so they are run until the code state moves on, 20
  // at most. The check of the project id below shows that the new program has really taken over.
  for (int cycle = 0; cycle < 20 && CodeStateGet() == kCodeOnlineChange; ++cycle)
    Cycles(1);
  ASSERT_NE(PlcGetProjectId(), id_);
  EXPECT_EQ(Lookup(1, {"Level"}), (Bytes{51, 0}));
  Write("DOWNLOAD.SDB", Sample(PlcGetProjectId()));
  // The file was written as DOWNLOAD.SDB, so this also shows that the name is taken in lower case.
  Serve({67, 'd', 'o', 'w', 'n', 'l', 'o', 'a', 'd', '.', 's', 'd', 'b', 0});
  EXPECT_EQ(answer(), (Bytes{0, 0}));
  EXPECT_EQ(Lookup(1, {"Level"}).size(), 16u);
  // 67 loads that file only, and answers 0 whatever happens.
  Write("OTHER.SDB", Sample(PlcGetProjectId()));
  SymbolTableUnload();
  Serve({67, 'O', 'T', 'H', 'E', 'R', '.', 'S', 'D', 'B', 0});
  EXPECT_EQ(answer(), (Bytes{0, 0}));
  // The status above was 0 although nothing was loaded, so only the table itself tells the
  // outcome.
  EXPECT_EQ(SymbolTableLoaded(), 0);
}

TEST_F(SymbolTableTest, RefusedFilesLeaveTheTableEmpty) {
  const auto types = SampleTypes();
  const auto variables = SampleVariables();
  // Wraps the given records in a file that is right in all other respects, so that a refusal is
  // due to the record under test.
  const auto file = [&](std::vector<Bytes> t, std::vector<Bytes> v) {
    return File(id_, {Chunk(2, t), Chunk(3, v)});
  };
  Bytes zeroChunk = Sample(id_);
  // The first chunk starts behind the 16 bytes of the file's head and has its length at byte 4. A
  // length of 0 would keep a walk over the chunks on the same spot.
  Put32(zeroChunk, 16 + 4, 0);
  Bytes beyondFile = Sample(id_);
  // Bytes 4 to 7 of the file's head hold the offset of the first chunk, normally 16; here it
  // points just past the last byte.
  Put32(beyondFile, 4, std::uint32_t(beyondFile.size()));
  Bytes zeroTypeRecord = Type(kByte, 1, "BYTE");
  Put32(zeroTypeRecord, 4, 0);
  Bytes arrayOverRecord = Type(kArray, 8, "A", 1);
  // The dimension count lies behind the 16-byte head, the 2-byte name length, the 1-byte name and
  // the 4-byte element index, at byte 23. It now says 2 while the record holds one dimension of 8
  // bytes.
  Put32(arrayOverRecord, 16 + 2 + 1 + 4, 2);
  Bytes nameOverChunk = Variable("x", 1, 0, 0);
  // Byte 24 is the low byte of the name length. The name has one character and ends the chunk, so
  // a second one would lie outside.
  nameOverChunk[24] = 2;
  const struct {
    const char *what;
    Bytes bytes;
  } cases[] = {
      {"version 2", File(id_, {Chunk(2, types), Chunk(3, variables)}, 2)},
      {"format 2", File(id_, {Chunk(2, types), Chunk(3, variables)}, 1, 2)},
      {"another project", Sample(id_ + 1)},
      {"a chunk of length 0", zeroChunk},
      {"the first chunk beyond the file", beyondFile},
      {"no chunk of types", File(id_, {Chunk(3, variables)})},
      {"no chunk of variables", File(id_, {Chunk(2, types)})},
      {"no variables", file(types, {Other(9, 20)})},
      {"a type record of length 0", file({zeroTypeRecord}, variables)},
      {"more types than the chunk holds", File(id_, {Chunk(2, types, 1000), Chunk(3, variables)})},
      {"more variables than the chunk holds",
       File(id_, {Chunk(2, types), Chunk(3, variables, 100)})},
      {"a type index beyond the types", file(types, {Variable("x", 7, 0, 0)})},
      {"an element index beyond the types",
       file({Type(kByte, 1, "B"), Type(kArray, 8, "A", 9)}, {Variable("x", 0, 0, 0)})},
      {"more dimensions than the record holds",
       file({Type(kByte, 1, "B"), arrayOverRecord}, {Variable("x", 0, 0, 0)})},
      {"a variable name of length 0", file(types, {Variable("", 1, 0, 0)})},
      {"a name beyond its chunk", file(types, {nameOverChunk})},
      {"another record of length 0", file(types, {Variable("x", 1, 0, 0), Other(9, 0)})},
  };
  for (const auto &c : cases) {
    // A good file is loaded before each bad one; an empty table afterwards is then the work of the
    // refusal and not left from the case before.
    ASSERT_TRUE(LoadFile(Sample(id_))) << c.what;
    EXPECT_FALSE(LoadFile(c.bytes)) << c.what;
    EXPECT_EQ(SymbolTableLoaded(), 0) << c.what;
    EXPECT_EQ(SymbolFind("Level"), nullptr) << c.what;
    EXPECT_EQ(Lookup(1, {"Level"}), (Bytes{51, 0})) << c.what;
  }
}

TEST_F(SymbolTableTest, FileChoiceAndFilesThatCannotBeOpened) {
  Write("DOWNLOAD.SDB", Sample(id_));
  ASSERT_EQ(SymbolTableLoad(nullptr), 1) << "DOWNLOAD.SDB without Symbols.sdb";
  // A file that cannot be opened leaves the table as it was.
  EXPECT_EQ(SymbolTableLoad("MISSING.SDB"), 0);
  EXPECT_NE(SymbolFind("Level"), nullptr);
  Write("Symbols.sdb",
        File(id_, {Chunk(2, SampleTypes()), Chunk(3, {Variable("Other", 1, 0, 0)})}));
  // DOWNLOAD.SDB is still there, so finding "Other" and not "Level" shows that Symbols.sdb goes
  // first.
  ASSERT_EQ(SymbolTableLoad(nullptr), 1);
  EXPECT_EQ(SymbolFind("Level"), nullptr);
  EXPECT_NE(SymbolFind("OTHER"), nullptr);
  // Names longer than 254 characters are cut there.
  const std::string name(254, 'n');
  Write(name, Sample(id_));
  // The name asked for has 254 + 8 = 262 characters; cut at 254 it is the name of the file just
  // written.
  EXPECT_EQ(SymbolTableLoad((name + "tail.sdb").c_str()), 1);
  EXPECT_NE(SymbolFind("Level"), nullptr);
}

TEST(SymbolHash, BucketsNamesAndCase) {
  const auto hash = SymbolHashCreate(4, false);
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(hash->buckets, 6u);
  // The index comes from the sum of the upper-case codes: 65 + 66 = 131, and 131 % 6 = 5.
  EXPECT_EQ(SymbolHashIndex(hash.get(), "ab"), (65 + 66) % 6);
  // As signed bytes 0xFF is -1 and 0x80 is -128; they count by magnitude, 130 % 6 = 4, so the
  // index does not turn negative.
  EXPECT_EQ(SymbolHashIndex(hash.get(), "\xFF\xFF\x80"), (1 + 1 + 128) % 6) << "signed bytes";
  EXPECT_EQ(SymbolHashIndex(nullptr, "ab"), -1);
  EXPECT_LT(NameCompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(NameCompareNoCase("b", "A"), 0);
  EXPECT_EQ(NameCompareNoCase("MiXeD_1", "mixed_1"), 0);
  EXPECT_NE(NameCompareNoCase("\xE4", "\xC4"), 0) << "only ASCII letters fold";

  const SymbolRecord first{}, second{};
  char name[] = "Counter";
  // With true the table keeps its own copies of the names. Overwriting the caller's buffer below
  // must therefore not lose "Counter".
  const auto copied = SymbolHashCreate(2, true);
  ASSERT_TRUE(SymbolHashInsert(copied.get(), name, &first));
  EXPECT_FALSE(SymbolHashInsert(copied.get(), "COUNTER", &second)) << "the first keeps the name";
  std::strcpy(name, "xxxxxxx");
  EXPECT_EQ(SymbolHashFind(copied.get(), "counter"), &first);
  // The refused duplicate took no place: this second name still fits a table made for two.
  ASSERT_TRUE(SymbolHashInsert(copied.get(), "other", &second));
  EXPECT_FALSE(SymbolHashInsert(copied.get(), "third", &second)) << "full";
}

// Reads a byte where a record points, so that the address sanitizer checks
// that the names stay inside what the parser allocated.
volatile char touched;

void ParseAndTouch(const Bytes &bytes) {
  // The copy is made to fit the bytes, since a spoilt vector that was cut short may keep spare
  // capacity, where a read past the end could go unnoticed.
  const Bytes exact(bytes);
  SymbolSet set;
  // Refusing a spoilt file is a right result; only accepted ones have names to check.
  if (!SymbolFileParse(exact.data(), std::uint32_t(exact.size()), &set))
    return;
  for (std::uint32_t i = 0; i < set.count; ++i) {
    touched = set.records[i].name[std::strlen(set.records[i].name)];
    touched = set.records[i].typeName[std::strlen(set.records[i].typeName)];
  }
}

TEST(SymbolFile, EveryTruncationFailsAndFuzzStaysInside) {
  const Bytes whole = Sample(7);
  SymbolSet set;
  ASSERT_TRUE(SymbolFileParse(whole.data(), std::uint32_t(whole.size()), &set));
  EXPECT_EQ(set.count, 8u);
  EXPECT_EQ(set.variables, 7u);
  EXPECT_EQ(set.projectId, 7u);
  // Covers the lengths from 0 to one byte short of the whole file. Each cut copy has its own
  // storage, so a read past the cut does not land in the rest of the file.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const Bytes exact(whole.begin(), whole.begin() + std::ptrdiff_t(length));
    SymbolSet cut;
    EXPECT_FALSE(SymbolFileParse(exact.data(), std::uint32_t(length), &cut)) << length;
  }
  // The fixed seed gives the same edits in each run, so a failing round can be repeated.
  std::mt19937 random(83);
  for (int round = 0; round < 3000; ++round)
    ParseAndTouch(testbytes::Spoilt(whole, random));
}

} // namespace
