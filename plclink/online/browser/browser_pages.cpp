// The PLC browser's paged output: memory dumps, help, the POU and
// data-pointer tables, the program's properties and status, one line per
// request.
#include <cstring>

#include "plclink/kernel/pou_table.h"
#include "plclink/online/browser/browser_state.h"
#include "plclink/online/browser/plc_browser.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/variables/var_access.h"

namespace {

constexpr const char *kHelp[] = {
    "?              - show implemented commands",
    "mem            - Memorydump",
    "memc           - Memorydump relative to code-startaddress",
    "memd           - Memorydump relative to data-startaddress",
    "reflect        - reflect current command (test!)",
    "dpt            - get data-pointer-table",
    "ppt            - get POU-table",
    "pid            - get project ID",
    "pinf           - get project info",
    "startprg       - Start PLC program",
    "stopprg        - Stop PLC program",
    "resetprg       - Reset PLC program",
    "resetprgcold   - Reset PLC program cold",
    "resetprgorg    - Reset PLC program original",
    "reload         - Reload boot project",
    "getprgprop     - Program properties",
    "getprgstat     - Program status",
    "filecopy       - Copy files [from] [to]",
    "filerename     - Rename files [old] [new]",
    "filedelete     - Delete file [filename]",
    "filedir        - display directory list",
    "setpwd\t\t\t- set login password",
    "delpwd\t\t\t- delete login password",
};
constexpr std::uint64_t kHelpLines = sizeof kHelp / sizeof kHelp[0];
// The target's help lines follow; it says which one is its last.
constexpr std::size_t kUserHelpLineSize = 256;

constexpr std::uint32_t kDumpBytes = 8;
constexpr std::uint64_t kAddressEnd = 0x100000000ull;

constexpr std::uint64_t kPouLines = kPouCount;
// The five segment words, then the program's 512 data pointers.
constexpr std::uint32_t kSegmentWords = 5;
constexpr std::uint64_t kDataPointerLines = kSegmentWords + kPouCount;
constexpr const char *kSegmentLabels[kSegmentWords] = {"  MEM  16#", "   IN  16#", "  OUT  16#",
                                                       "  RET  16#", "  GLB  16#"};

constexpr const char *kStateTexts[] = {"Run", "Stop", "Stop Breakpint", "Run Step In",
                                       "Run Step Over"};

// The line a 16-bit line number stands for: of the lines with that number
// modulo 2^16, the one nearest the line after the last one answered. 0
// for none.
std::uint64_t LineMeant(std::uint16_t line) {
  const auto expected = std::int64_t(Browser.lineAnswered + 1);
  std::int64_t n = (expected & ~std::int64_t{0xFFFF}) | std::uint16_t(line + 1);
  if (n - expected > 0x8000)
    n -= 0x10000;
  else if (expected - n > 0x8000)
    n += 0x10000;
  return n < 1 ? 0 : std::uint64_t(n);
}

// Word `index` of a table, false unless it lies wholly in PLC memory.
bool TableWord(std::uint32_t table, std::uint32_t index, std::uint32_t *value) {
  // Formed in 64 bits, so a table near the end of the address space cannot wrap round to a low
  // address before the check.
  const std::uint64_t address = std::uint64_t(table) + 4ull * index;
  if (table == 0 || !VarMemory().Readable(address, 4))
    return false;
  std::memcpy(value, PlcPointer(std::uint32_t(address)), sizeof *value);
  return true;
}

void TableWordHex(std::uint32_t table, std::uint32_t index, BrowserText &text) {
  std::uint32_t value;
  if (TableWord(table, index, &value))
    text.Hex(value);
  else
    text.Add("????????");
}

void DumpLine(std::uint64_t n, BrowserText &text) {
  const std::uint64_t address = Browser.first + kDumpBytes * (n - 1);
  // Only a memory base added to an address near the end reaches past 32
  // bits: its ninth digit is 1.
  if (address >= kAddressEnd)
    text.Add("1");
  text.Hex(std::uint32_t(address));
  const VarMemory memory;
  char shown[kDumpBytes];
  for (std::uint32_t i = 0; i < kDumpBytes; ++i) {
    const std::uint64_t at = address + i;
    // Each byte is checked by itself, so a line that crosses the edge of readable memory still
    // shows the bytes it can. The address limit is tested too because the cast to 32 bits below
    // would wrap to the start of the address space.
    if (at >= kAddressEnd || !memory.Readable(at, 1)) {
      text.Add("  ??");
      shown[i] = '.';
      continue;
    }
    const std::uint8_t byte = *PlcPointer(std::uint32_t(at));
    text.Add("  ");
    text.Number(byte, 8, BrowserNumberForm::kHex);
    // Zero, tab, line feed, form feed and carriage return show as dots; other bytes go into the
    // text column unchanged.
    const bool control = byte == 0 || byte == 9 || byte == 10 || byte == 12 || byte == 13;
    shown[i] = control ? '.' : char(byte);
  }
  text.Add("   ");
  text.Add(shown, sizeof shown);
}

// Help line n; *last after the target's last one.
bool HelpLine(std::uint64_t n, BrowserText &text, bool *last) {
  // *last stays false even on the final built-in line, so the target is asked for at least one
  // line of its own.
  if (n <= kHelpLines) {
    text.Add(kHelp[n - 1]);
    *last = false;
    return true;
  }
  if (n - kHelpLines - 1 > 0xFFFF)
    return false;
  char line[kUserHelpLineSize] = {};
  *last = !BrowserUserHelp(line, std::uint16_t(n - kHelpLines - 1));
  text.Add(line);
  return true;
}

// The headings go out with the first row in one answer, so n = 1 is already POU 0 and the line
// count equals kPouCount. Address and size are checked separately; one may show as question marks
// without the other.
void PouLine(std::uint64_t n, BrowserText &text) {
  if (n == 1) {
    text.Add("POU-Idx     BaseAdr      Length");
    text.NewLine();
  }
  const auto pou = std::uint32_t(n - 1);
  text.Number(pou, 16, BrowserNumberForm::kDecimalAligned);
  text.Add("    16#");
  TableWordHex(PouAddressTable(), pou, text);
  text.Add("  ");
  std::uint32_t size;
  if (TableWord(PouSizeTable(), pou, &size))
    text.Number(size, 32, BrowserNumberForm::kDecimalAligned);
  else
    text.Add("  ????????");
}

void DataPointerLine(std::uint64_t n, BrowserText &text) {
  if (n == 1) {
    text.Add("DataAreaAdr: ");
    text.Hex(DataMemBase());
    text.NewLine();
    text.Add("DataAreaSize: ");
    text.Number(DataMemSize(), 32, BrowserNumberForm::kDecimal);
    text.NewLine();
    text.Add(" Idx     DataPtr");
    text.NewLine();
  }
  const auto word = std::uint32_t(n - 1);
  if (word < kSegmentWords) {
    text.Add(kSegmentLabels[word]);
  } else {
    text.Number(word - kSegmentWords, 16, BrowserNumberForm::kDecimalAligned);
    text.Add("  16#");
  }
  // The words lie in the same table, behind the kPouCount sizes. n = 6 is word 5, the first data
  // pointer, shown with index 0.
  TableWordHex(PouSizeTable(), kPouCount + word, text);
}

void PropertyLine(std::uint64_t n, BrowserText &text) {
  const ProgramInfo &info = ProgramInfoGet();
  const char *const fields[] = {info.name, info.title, info.version, info.author};
  const char *const labels[] = {"Name: ", "Title: ", "Version: ", "Author: "};
  if (n <= 4) {
    text.Add(labels[n - 1]);
    text.AddField(fields[n - 1], kProgramInfoTextSize);
    return;
  }
  text.Add("Date: ");
  text.Hex(info.date);
}

void StatusLine(std::uint64_t n, BrowserText &text) {
  if (n == 1) {
    // Read once, so the range test and the lookup use the same value.
    const std::uint8_t state = PlcState;
    text.Add("Status: ");
    text.Add(state < sizeof kStateTexts / sizeof kStateTexts[0] ? kStateTexts[state] : "undefined");
  } else if (n == 2) {
    const LastErrorRecord *error = PlcLastErrorRecord();
    text.Add("Last error: Id ");
    text.Hex(error->id);
    text.Add(" TimeStamp ");
    text.Hex(error->time);
    text.Add(" Parameter ");
    text.Hex(error->parameter);
    text.Add(" Text ");
    text.AddField(error->text, sizeof error->text);
  } else {
    text.Add("Flags: ");
  }
}

// Line n of a fixed number of lines.
bool FixedLine(std::uint64_t n, std::uint64_t lines, void (*write)(std::uint64_t, BrowserText &),
               BrowserText &text, bool *last) {
  if (n > lines)
    return false;
  write(n, text);
  *last = n == lines;
  return true;
}

bool Line(std::uint64_t n, BrowserText &text, bool *last) {
  switch (Browser.kind) {
  case kBrowserMem:
  case kBrowserMemCode:
  case kBrowserMemData:
    // Browser.last is the last address wanted: 0x100 to 0x10F gives 15 / 8 + 1 = 2 lines, 0x110 as
    // the end gives 3. Lines are dumped whole, so the final one may run past it.
    return FixedLine(n, (Browser.last - Browser.first) / kDumpBytes + 1, DumpLine, text, last);
  case kBrowserHelp:
    return HelpLine(n, text, last);
  case kBrowserPouTable:
    return FixedLine(n, kPouLines, PouLine, text, last);
  case kBrowserDataPointers:
    return FixedLine(n, kDataPointerLines, DataPointerLine, text, last);
  case kBrowserProgramProperties:
    return FixedLine(n, 5, PropertyLine, text, last);
  case kBrowserProgramStatus:
    return FixedLine(n, 3, StatusLine, text, last);
  default:
    return false;
  }
}

} // namespace

// Answers one request: settles the line meant, lets Line fill the text, then writes the header and
// moves Browser on. The header comes after the text since its kind depends on what Line reports.
std::uint32_t PlcBrowserNextLine(std::uint8_t *at, std::uint16_t, std::uint16_t line) {
  const std::uint64_t n = LineMeant(line);
  bool last = true;
  BrowserText text = BrowserLineText(at);
  if (n == 0 || !Line(n, text, &last)) {
    // A line that does not exist, or a request with no output in progress, gets an empty text
    // marked as the last one.
    text = BrowserLineText(at);
    last = true;
  }
  // n is one more than the number asked for, so a client that sends back the number it got
  // receives the next line.
  PlcBrowserLineHeader(at, last ? kBrowserLastLine : kBrowserMoreLines, std::uint16_t(n));
  Browser.lineAnswered = n;
  // With the kind cleared, further requests find no line until it is set again.
  if (last)
    Browser.kind = kBrowserNone;
  return text.Length();
}
