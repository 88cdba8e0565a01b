// The PLC browser (service 146) on the real kernel with a downloaded
// builder program: exact answers of the commands, paged output to its last
// line and past the 16-bit line numbers, the number syntax, dumps at the
// edges of PLC memory, the file commands on a temporary drive and reload of
// the boot project.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/program_info.h"
#include "plclink/online/browser/browser_numbers.h"
#include "plclink/online/browser/plc_browser.h"
#include "plclink/online/links/online_buffers.h"
#include "tests/plclink/online/download_fixture.h"
#include "tests/plclink/online/test_bytes.h"

namespace {

using testbytes::Add16;

// Sends raw browser requests and reduces each answer to a kind, a line number and a text, which a
// test can compare in one go. Request builds the bytes, Ask serves them and checks the frame,
// Command starts a command and Next asks for the line after a given one. Kind 3 means that more
// lines follow and kind 4 ends the output. The browser remembers the running command between
// requests, so a continuation without one, or after its end or abort, is refused. The number tests
// call the parser and formatter directly, and the reload tests add a boot project on the drive.
struct Line {
  int kind;
  int number;
  std::string text;
  bool operator==(const Line &o) const {
    return kind == o.kind && number == o.number && text == o.text;
  }
};
std::ostream &operator<<(std::ostream &out, const Line &l) {
  return out << "{" << l.kind << ", " << l.number << ", \"" << l.text << "\"}";
}

std::string Hex8(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Layout: the service byte, the mode and the line as 16-bit values with the low byte first, then
// the text. Mode 0 starts a command, 1 continues after `line` and 2 aborts, so Request(1, 2) gives
// 92 01 00 02 00 00 in hex.
Bytes Request(std::uint16_t mode, std::uint16_t line, const std::string &text = "",
              bool nul = true) {
  Bytes r{146};
  Add16(Add16(r, mode), line);
  r.insert(r.end(), text.begin(), text.end());
  if (nul)
    r.push_back(0);
  return r;
}

class Browser : public DownloadTest {
protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // The tables, the project id and the state commands need a loaded program, so each test begins
    // with a fresh download.
    Download(Image("plc_counter", 128), 128);
    ASSERT_EQ(answer(), StatusAndNames(0));
  }

  // The answer of a request as a line; checks its frame.
  Line Ask(const Bytes &request) {
    Serve(request);
    const Bytes &a = answer();
    EXPECT_GE(a.size(), 11u);
    // EXPECT_GE does not end the function, so this return keeps the code below from reading past a
    // short answer.
    if (a.size() < 11)
      return {};
    EXPECT_EQ(a[0] | a[1] << 8 | a[2] | a[4], 0) << "status 0, the 0 bytes";
    // The text is read up to its first NUL. Seven bytes precede it and four follow, so "program
    // stopped" with 15 characters must fill 26 bytes; a NUL inside the text would break the size
    // check.
    Line l{a[3], a[5] | a[6] << 8, std::string(reinterpret_cast<const char *>(&a[7]))};
    EXPECT_EQ(a.size(), l.text.size() + 11);
    EXPECT_EQ(Bytes(a.end() - 4, a.end()), Bytes(4, 0)) << "the NUL and 3 bytes";
    return l;
  }
  Line Command(const std::string &text) { return Ask(Request(0, 0, text)); }
  // `line` is the number of the line last received, not of the one wanted.
  Line Next(int line) { return Ask(Request(1, std::uint16_t(line))); }
  // Every line of a command, fetched as the programming system does.
  std::vector<Line> All(const std::string &text) {
    std::vector<Line> lines{Command(text)};
    // Continues from the number in the answer rather than from a count of its own. The limit stops
    // a command that never sends kind 4.
    while (lines.back().kind == 3 && lines.size() < 100000)
      lines.push_back(Next(lines.back().number));
    return lines;
  }
};

TEST_F(Browser, OneAnswerCommands) {
  const std::string id = Hex8(PlcGetProjectId());
  // The cases run in order on one PLC: the program is started before the resets, and the state
  // check after the loop sees what the last reset left. "Mem" fails because keywords are
  // case-sensitive, and "reflect" returns the whole line with its blanks.
  const struct {
    const char *command;
    std::string text;
  } cases[] = {
      {"reflect", "reflect"},
      {"  reflect  a\tb ", "  reflect  a\tb "},
      {"pid", "Project-ID:  16#" + id},
      {"Mem 0 8", "Keyword not found."},
      {"", "Keyword not found."},
      {"nosuchcommandatall", "Keyword not found."},
      {"filecopy a.txt", "Error: Expecting source and destination file name."},
      {"filerename a.txt", "Error: Expecting old and new file name."},
      {"filedelete", "Error: Expecting file name."},
      {"stopprg", "program stopped"},
      {"startprg", "program running"},
      {"resetprg", "program reset"},
      {"resetprgcold", "program reset cold"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Command(c.command), (Line{4, 0, c.text})) << c.command;
  EXPECT_EQ(PlcState, kPlcStop) << "a reset stops";

  // The text ends at the request's end when its NUL is missing.
  EXPECT_EQ(Ask(Request(0, 0, "reflect xyz", false)), (Line{4, 0, "reflect xyz"}));
  // Other modes.
  EXPECT_EQ(Ask(Request(7, 0)), (Line{4, 0, "Command not implemented."}));
  // A continuation with no command running gets the same answer as an unknown mode.
  EXPECT_EQ(Ask(Request(1, 0)), (Line{4, 0, "Command not implemented."}));

  // Comes last because it takes the program away for the rest of the test. Stopping needs no
  // program, while starting and resetting do.
  CodeStateSetNoProgram();
  for (const char *c : {"startprg", "resetprg", "resetprgcold", "resetprgorg"})
    EXPECT_EQ(Command(c), (Line{4, 0, "no program"})) << c;
  EXPECT_EQ(Command("stopprg"), (Line{4, 0, "program stopped"}));
}

TEST_F(Browser, HelpListsTheCommandsThenTheTargets) {
  const std::vector<Line> lines = All("?");
  // 23 built-in commands, the last being "delpwd", and 3 user commands of the target.
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], (Line{3, 1, "?              - show implemented commands"}));
  EXPECT_EQ(lines[21], (Line{3, 22, "setpwd\t\t\t- set login password"}));
  EXPECT_EQ(lines[22], (Line{3, 23, "delpwd\t\t\t- delete login password"}));
  EXPECT_EQ(lines[23], (Line{3, 24, "UserTest1\t- Test of user command 1"}));
  EXPECT_EQ(lines[25], (Line{4, 26, "UserTest3\t- Test of user command 3"}));
  EXPECT_EQ(Next(26), (Line{4, 0, "Command not implemented."})) << "help ended";
}

TEST_F(Browser, UserCommandsRunToTheirLastLine) {
  const std::vector<Line> lines = All("UserTest1");
  // One line for each letter from A to K.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], (Line{3, 1, "A  Testanswer for user commands"}));
  EXPECT_EQ(lines[10], (Line{4, 11, "K  Testanswer for user commands"}));
  EXPECT_EQ(Next(11), (Line{4, 0, "Command not implemented."}));
}

TEST_F(Browser, PouAndDataPointerTablesToTheirLastLine) {
  const std::vector<Line> ppt = All("ppt");
  // One line for each of 512 table entries. The column heading travels in the same answer as entry
  // 0, so it adds no line.
  ASSERT_EQ(ppt.size(), 512u);
  std::uint32_t address, size;
  // The expected numbers are read from the tables in PLC memory, as they depend on the downloaded
  // program.
  std::memcpy(&address, PlcPointer(PouAddressTable()), 4);
  std::memcpy(&size, PlcPointer(PouSizeTable()), 4);
  char row[64];
  std::snprintf(row, sizeof row, "    0    16#%08X  %10u", address, size);
  EXPECT_EQ(ppt[0], (Line{3, 1, std::string("POU-Idx     BaseAdr      Length\r\n") + row}));
  EXPECT_EQ(ppt[511].kind, 4);
  EXPECT_EQ(ppt[511].number, 512);
  EXPECT_EQ(ppt[511].text.substr(0, 12), "  511    16#");

  const std::vector<Line> dpt = All("dpt");
  // Five named areas, from MEM to GLB, come before the 512 numbered entries: 5 + 512 = 517.
  ASSERT_EQ(dpt.size(), 517u);
  std::uint32_t word;
  // The data pointers begin right behind the 512 size entries of 4 bytes each.
  std::memcpy(&word, PlcPointer(PouSizeTable() + 4 * 512), 4);
  EXPECT_EQ(dpt[0].text, "DataAreaAdr: " + Hex8(DataMemBase()) +
                             "\r\nDataAreaSize: " + std::to_string(DataMemSize()) +
                             "\r\n Idx     DataPtr\r\n  MEM  16#" + Hex8(word));
  EXPECT_EQ(dpt[4].text.substr(0, 10), "  GLB  16#");
  // Entry 0 lies behind the five named pointers, so it is word 5 of the pointer table and also
  // line index 5.
  std::memcpy(&word, PlcPointer(PouSizeTable() + 4 * (512 + 5)), 4);
  EXPECT_EQ(dpt[5], (Line{3, 6, "    0  16#" + Hex8(word)}));
  EXPECT_EQ(dpt[516].kind, 4);
  EXPECT_EQ(dpt[516].text.substr(0, 10), "  511  16#");

  // Abort in the middle; the next line is no more.
  EXPECT_EQ(Command("dpt").number, 1);
  EXPECT_EQ(Next(1).number, 2);
  // The abort has to forget the command, or the next continuation would still deliver a line.
  EXPECT_EQ(Ask(Request(2, 2)), (Line{4, 0, "Command aborted."}));
  EXPECT_EQ(Next(2), (Line{4, 0, "Command not implemented."}));
}

TEST_F(Browser, ProgramPropertiesAndStatus) {
  PlcSetState(kPlcRun);
  const std::vector<Line> stat = All("getprgstat");
  ASSERT_EQ(stat.size(), 3u);
  EXPECT_EQ(stat[0], (Line{3, 1, "Status: Run"}));
  EXPECT_EQ(stat[1].text.substr(0, 15), "Last error: Id ");
  EXPECT_EQ(stat[2], (Line{4, 3, "Flags: "}));
  PlcSetState(kPlcStopAtBreakpoint);
  // Takes only the first line; the next Command simply replaces the unfinished output.
  EXPECT_EQ(Command("getprgstat").text, "Status: Stop Breakpint");

  const std::vector<Line> prop = All("getprgprop");
  ASSERT_EQ(prop.size(), 5u);
  EXPECT_EQ(prop[0].text.substr(0, 6), "Name: ");
  // The date is shown as its raw 32-bit value in hex, not as a calendar date.
  EXPECT_EQ(prop[4], (Line{4, 5, "Date: " + Hex8(ProgramInfoGet().date)}));

  // A line outside the continuation ends it.
  EXPECT_EQ(Command("getprgprop").number, 1);
  EXPECT_EQ(Next(7), (Line{4, 8, ""}));
  EXPECT_EQ(Next(1), (Line{4, 0, "Command not implemented."}));
}

TEST_F(Browser, DumpsShowOnlyPlcMemory) {
  // Not PLC memory: every byte unreadable.
  EXPECT_EQ(Command("mem 16#1000 16#1003"),
            (Line{4, 1, "00001000  ??  ??  ??  ??  ??  ??  ??  ??   ........"}));
  // The end of the address space: no wrap to 0.
  EXPECT_EQ(All("mem 16#FFFFFFF8 16#FFFFFFFF").size(), 1u);
  EXPECT_EQ(Command("mem 16#FFFFFFFC").text, "FFFFFFFC  ??  ??  ??  ??  ??  ??  ??  ??   ........");

  // Data memory, relative to its base, up to and past its end.
  std::uint8_t *data = PlcPointer(DataMemBase());
  // Copied by length because the third byte is 0. NUL, tab, carriage return, line feed and form
  // feed become dots in the text column.
  std::memcpy(data, "AB\0\tC\r\n\x0c", 8);
  // Bytes such as 01, FF and 80 pass into the text column unchanged.
  std::memcpy(data + 8, "\x01zZ~\xff\x80 .", 8);
  // The end address is inclusive, so 0 to 16 gives rows at 0, 8 and 16.
  const std::vector<Line> lines = All("memd 0 16");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            (Line{3, 1, Hex8(DataMemBase()) + "  41  42  00  09  43  0D  0A  0C   AB..C..."}));
  EXPECT_EQ(lines[1].text,
            Hex8(DataMemBase() + 8) + "  01  7A  5A  7E  FF  80  20  2E   \x01zZ~\xff\x80 .");
  EXPECT_EQ(lines[2].number, 3);
  EXPECT_EQ(lines[2].kind, 4);
  const std::uint32_t end = DataMemSize();
  const Line edge = Command("memd " + std::to_string(end - 4) + " " + std::to_string(end - 4));
  EXPECT_EQ(edge.kind, 4);
  // Skips the 8 address digits. The 39 characters are eight columns of 4, 3 blanks and the first 4
  // text characters.
  EXPECT_EQ(edge.text.substr(8, 39), "  00  00  00  00  ??  ??  ??  ??   ....");

  // memc is relative to the code memory.
  EXPECT_EQ(Command("memc 0").text.substr(0, 8), Hex8(CodeMemBase()));
}

TEST_F(Browser, LineNumbersGoOnPastTheirWrap) {
  // More than 65536, so that the 16-bit line number passes through 0 and starts over.
  const std::uint32_t lines = 70000;
  // The inclusive end 8 * 69999 = 559992 gives exactly 70000 rows of 8 bytes.
  Command("mem 0 " + std::to_string(8 * (lines - 1)));
  std::uint16_t line = 1;
  // One request is reused with its line bytes patched, and the browser is called directly, since
  // this loop runs 70000 times.
  Bytes request = Request(1, 0);
  for (std::uint32_t n = 2; n <= lines; ++n) {
    request[3] = std::uint8_t(line);
    request[4] = std::uint8_t(line >> 8);
    PlcBrowserCommand(AnswerBuffer, request.data(), std::uint32_t(request.size()));
    line = std::uint16_t(AnswerBuffer[5] | AnswerBuffer[6] << 8);
    ASSERT_EQ(line, std::uint16_t(n));
    ASSERT_EQ(AnswerBuffer[3], n == lines ? 4 : 3) << n;
    // The number is 1 again here, so the address proves that the dump went on: row index 65536
    // starts at 524288, printed as 00080000.
    if (n == 65537) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(AnswerBuffer + 7), 8), Hex8(8 * 65536));
    }
  }
  EXPECT_EQ(std::string(reinterpret_cast<char *>(AnswerBuffer + 7), 8), Hex8(8 * (lines - 1)));
}

TEST(BrowserNumbers, ParseAndFormat) {
  // A letter counts as its hex value even in a decimal number: "1A" is 1 * 10 + 10 = 20. Values of
  // 2^32 come out as 0, a foreign character makes the whole number 0, and leading blanks, commas,
  // minus signs and colons are skipped.
  const struct {
    const char *text;
    std::uint32_t value;
  } numbers[] = {
      {"0", 0},
      {"42", 42},
      {"1A", 20},
      {"16#1A", 0x1A},
      {"16#ffffFFFF", 0xFFFFFFFF},
      {"4294967295", 0xFFFFFFFF},
      {"4294967296", 0},
      {"16#100000000", 0},
      {"12x4", 0},
      {"16#", 0},
      {"  ,-:7", 7},
      {"", 0},
  };
  for (const auto &n : numbers) {
    std::uint32_t at = 0;
    EXPECT_EQ(PlcBrowserParseNumber(n.text, &at), n.value) << n.text;
    // The position reaches the end of the text for malformed numbers too, so a caller does not
    // meet the same characters twice.
    EXPECT_EQ(at, std::strlen(n.text)) << n.text;
  }
  std::uint32_t at = 0;
  const char *two = "16#10,  12";
  EXPECT_EQ(PlcBrowserParseNumber(two, &at), 16u);
  // The position left by the first call lets the second skip the comma and blanks and read the
  // next number.
  EXPECT_EQ(PlcBrowserParseNumber(two, &at), 12u);
  EXPECT_EQ(PlcBrowserHexDigit('f'), 15);
  // 0xFFFF marks a character that is no hex digit.
  EXPECT_EQ(PlcBrowserHexDigit('g'), 0xFFFF);

  // Hex prints one digit for every 4 bits and drops higher ones, so 0xABC in 8 bits is "BC".
  // Aligned decimals are padded to the width of the largest value: 3, 5 or 10 characters for 8, 16
  // or 32 bits.
  const struct {
    std::uint32_t value;
    std::uint8_t bits;
    BrowserNumberForm form;
    const char *text;
  } formats[] = {
      {0xABC, 8, BrowserNumberForm::kHex, "BC"},
      {0xABC, 16, BrowserNumberForm::kHex, "0ABC"},
      {0xABC, 32, BrowserNumberForm::kHex, "00000ABC"},
      {7, 8, BrowserNumberForm::kDecimalAligned, "  7"},
      {511, 16, BrowserNumberForm::kDecimalAligned, "  511"},
      {4294967295u, 32, BrowserNumberForm::kDecimalAligned, "4294967295"},
      {70000, 32, BrowserNumberForm::kDecimal, "70000"},
  };
  for (const auto &f : formats) {
    char out[12];
    const char *end = PlcBrowserFormatNumber(out, f.value, f.bits, f.form);
    EXPECT_EQ(std::string(out), f.text);
    // The returned pointer stands on the NUL, so that further text can be appended there.
    EXPECT_EQ(end, out + std::strlen(f.text));
  }
  std::uint8_t header[4];
  EXPECT_EQ(PlcBrowserLineHeader(header, 3, 0x1234), header + 4);
  // The kind, a 0 byte and the line number with the low byte first: the same four bytes that Ask
  // reads from offset 3 of an answer.
  EXPECT_EQ(Bytes(header, header + 4), (Bytes{3, 0, 0x34, 0x12}));
}

TEST_F(Browser, SegmentNumbersAddTheirOffset) {
  const std::uint32_t m = PlcGetSegmentAddress(0);
  std::uint32_t at = 0;
  // A "#" not preceded by 16 names a segment; the number after it is added to that segment's
  // address, here 16 to segment 0.
  EXPECT_EQ(PlcBrowserParseNumber("x#0 16#10", &at), m + 16);
  EXPECT_EQ(Command("mem 0#0:8").text.substr(0, 8), Hex8(m + 8));
  at = 0;
  // An unknown segment adds nothing, so just the offset 4 remains.
  EXPECT_EQ(PlcBrowserParseNumber("#9 4", &at), 4u) << "no segment 9";
}

TEST_F(Browser, FileCommandsStayOnTheDrives) {
  Put("flash/a.txt", "alpha");
  Put("flash/dest.txt", "keep me");
  Put("flash/sub/inner.txt", "x");
  Put("disk2/other.txt", "d");
  // Lies beside the drive folders, where a path with ".." would reach it if the browser let it
  // through.
  Put("outside.txt", "secret");
  // Larger than 65535 bytes, so a size kept in 16 bits would show.
  Put("flash/big.bin", std::string(70000, 'b'));

  const std::string listing = Command("filedir").text;
  for (const char *name : {"a.txt\r\n", "dest.txt\r\n", "sub\r\n", "big.bin\r\n"})
    EXPECT_NE(listing.find(name), std::string::npos) << listing;
  EXPECT_EQ(Command("filedir sub").text.find("inner.txt\r\n") != std::string::npos, true);
  EXPECT_EQ(Command("filedir D:\\").text.find("other.txt"), 0u);
  EXPECT_EQ(Command("filedir nowhere"), (Line{4, 0, "Directory not found: nowhere"}));
  EXPECT_EQ(Command("filedir ..").text.substr(0, 21), "Directory not found: ");

  EXPECT_EQ(Command("filecopy big.bin copy.bin").text, "File copied size 70000");
  EXPECT_EQ(Get("flash/copy.bin").size(), 70000u);
  // The missing source must be noticed before the target is opened for writing, or "keep me" would
  // be lost.
  EXPECT_EQ(Command("filecopy missing.txt dest.txt").text, "File copy failed");
  EXPECT_EQ(Get("flash/dest.txt"), "keep me");
  // Names ignore case, so source and target are one file here, and copying it onto itself must not
  // empty it.
  EXPECT_EQ(Command("filecopy dest.txt DEST.TXT").text, "File copy failed");
  EXPECT_EQ(Get("flash/dest.txt"), "keep me");
  // The source is outside the drive here and the target in the next line, as each path needs its
  // own check.
  EXPECT_EQ(Command("filecopy ..\\outside.txt in.txt").text, "File copy failed");
  EXPECT_EQ(Command("filecopy a.txt ..\\escaped.txt").text, "File copy failed");
  EXPECT_FALSE(std::filesystem::exists(Host("escaped.txt")));

  EXPECT_EQ(Command("filerename a.txt b.txt").text, "File renamed");
  EXPECT_EQ(Get("flash/b.txt"), "alpha");
  // A rename does not replace an existing file.
  EXPECT_EQ(Command("filerename b.txt dest.txt").text, "File rename failed");
  EXPECT_EQ(Command("filerename b.txt ..\\b.txt").text, "File rename failed");
  EXPECT_EQ(Command("filedelete b.txt").text, "File deleted");
  EXPECT_FALSE(std::filesystem::exists(Host("flash/b.txt")));
  EXPECT_EQ(Command("filedelete b.txt").text, "Could not delete file");
  EXPECT_EQ(Command("filedelete ..\\outside.txt").text, "Could not delete file");
  EXPECT_EQ(Get("outside.txt"), "secret");
  // The name has 25 characters and is refused for its length, with a text of its own.
  EXPECT_EQ(Command("filedelete abcdefghijklmnopqrstu.txt").text, "Error: File name too long.");
}

TEST_F(Browser, FileDirStopsBeforeTheAnswerIsFull) {
  // With their line ends the names come to about 169000 bytes, more than one answer holds.
  for (int i = 0; i < 12000; ++i)
    Put("flash/many/file" + std::to_string(i) + ".txt", "");
  const Line l = Command("filedir many");
  EXPECT_EQ(l.kind, 4);
  // The 11 bytes are the frame around the text that Ask checks. The listing is a single answer, so
  // the closing notice needs room kept free for it.
  EXPECT_LE(l.text.size() + 11, kOnlineBufferSize);
  const std::string cut = "Error: Directory list cut, the answer is full.";
  EXPECT_EQ(l.text.substr(l.text.size() - cut.size()), cut);
}

class BrowserReload : public Browser {
protected:
  // Puts a boot project on the drive with its checksum. A nonzero `keep` shortens the image before
  // the sum is taken, so that the checksum still matches the cut image.
  void Boot(const std::string &program, std::size_t keep = 0) {
    std::ifstream in(std::string(PLC_DIR) + "/" + program + "/DEFAULT.PRG", std::ios::binary);
    std::string prg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(prg.empty());
    if (keep)
      prg.resize(keep);
    std::uint32_t sum = 0;
    // Bytes are added as unsigned values; as signed ones, those from 0x80 up would be subtracted.
    for (unsigned char c : prg)
      sum += c;
    Put("flash/DEFAULT.PRG", prg);
    Put("flash/DEFAULT.CHK", std::string(reinterpret_cast<const char *>(&sum), 4));
  }
};

TEST_F(BrowserReload, ACommittedProjectRunsAgain) {
  Boot("plc_counter");
  PlcSetState(kPlcRun);
  // Moves the counter away from its start, so that the value 1 after the reload and one cycle
  // shows cleared memory.
  Cycles(5);
  EXPECT_EQ(Command("reload"), (Line{4, 0, "program reload. Please logout now!"}));
  EXPECT_NE(CodeStateGet(), kCodeNoProgram);
  EXPECT_EQ(PlcState, kPlcRun);
  Cycles(1);
  std::uint32_t md0;
  std::memcpy(&md0, M(), 4);
  EXPECT_EQ(md0, 1u) << "cold: counting from the start";
}

TEST_F(BrowserReload, AnImageCutShortLeavesNoProgram) {
  // The checksum fits the 200 bytes, so the project counts as confirmed and fails only when it is
  // loaded. The old program is gone by then.
  Boot("plc_counter", 200);
  PlcSetState(kPlcRun);
  EXPECT_EQ(Command("reload").text, "program reload. Please logout now!");
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
  EXPECT_EQ(PlcState, kPlcStop);
  EXPECT_EQ(Command("startprg").text, "no program");
}

TEST_F(BrowserReload, AnUnconfirmedProjectKeepsTheOldProgramStopped) {
  Boot("plc_counter");
  // Replaces the checksum with one that does not match. The reload then refuses the project before
  // touching the loaded program, which stops but can be started again.
  Put("flash/DEFAULT.CHK", "\x01\x02\x03\x04");
  PlcSetState(kPlcRun);
  EXPECT_EQ(Command("reload").text, "program reload. Please logout now!");
  EXPECT_NE(CodeStateGet(), kCodeNoProgram);
  EXPECT_EQ(PlcState, kPlcStop);
  EXPECT_EQ(Command("startprg").text, "program running");
}

} // namespace
