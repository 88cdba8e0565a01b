// The event log: .\HMI.LOG records written here word by word, read back as
// lines (fixture tables, cut and hostile records), the kernel's log when
// the file is missing, and the log page driven by keys.

#include <cstdint>
#include <string>
#include <vector>

#include "host/kernel/dos_crt.h"
#include "host/kernel/event_log.h"
#include "setup/launcher/event_log.h"
#include "setup/pages/log_page.h"
#include "tests/host/kernel_process/program_run.h"
#include "tests/setup/pages/kept_by_box.h"
#include "tests/setup/pages/live_fixture.h"

namespace {

// The bytes of one record: t, tid, 0, code, n, then the words.
std::string Record(std::uint32_t t, std::uint32_t tid, std::uint32_t code,
                   const std::vector<std::uint32_t> &words, std::int64_t n = -1) {
  std::string bytes;
  // Each word goes out lowest byte first whatever the host's own order, so 0x80000001 becomes the
  // bytes 01 00 00 80.
  auto word = [&](std::uint32_t w) {
    for (int i = 0; i < 4; ++i)
      bytes += static_cast<char>((w >> (8 * i)) & 0xFF);
  };
  word(t);
  word(tid);
  word(0);
  word(code);
  // With n left at -1 the count is the true number of words. Any other n is written as given, so a
  // record can claim more words than follow it; n is 64 bits wide so that a claim of 0xFFFFFFFF
  // isn't mistaken for -1.
  word(n < 0 ? static_cast<std::uint32_t>(words.size()) : static_cast<std::uint32_t>(n));
  for (std::uint32_t w : words)
    word(w);
  return bytes;
}

// Text packed into words, with its terminator unless bare.
std::vector<std::uint32_t> Words(std::vector<std::uint32_t> head, const std::string &text,
                                 bool bare = false) {
  std::string bytes = text;
  if (!bare)
    bytes += '\0';
  // Text has to fill whole words: "HMI started" with its zero is 12 bytes and needs no padding,
  // "kernel" with its zero is 7 and gets one more. Bare text is never padded with zeros, as they
  // would end it.
  while (bytes.size() % 4)
    bytes += bare ? 'Q' : '\0';
  // Going through uint8_t keeps a byte of 0x80 or more from spreading its sign over the higher
  // bytes, and the top byte is widened before the shift so that it can't reach the sign bit of an
  // int.
  for (std::size_t i = 0; i < bytes.size(); i += 4)
    head.push_back(static_cast<std::uint8_t>(bytes[i]) |
                   static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                   static_cast<std::uint8_t>(bytes[i + 2]) << 16 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 3])) << 24);
  return head;
}

// Callback for the log readers. The context is the address of the vector that receives the lines,
// as made by ContextOf, so that vector must outlive the reading.
void Collect(const char *line, std::uint32_t context) {
  reinterpret_cast<std::vector<std::string> *>(static_cast<std::uintptr_t>(context))
      ->push_back(line);
}

// The readers pass a context of 32 bits, so the vector's address has to fit in that width for
// Collect to get it back whole.
std::uint32_t ContextOf(std::vector<std::string> *lines) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lines));
}

class EventLog : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    // The log is looked up relative to the current folder, and the root of C: is the "flash"
    // folder that FileLines writes to.
    ASSERT_EQ(_chdir("C:\\"), 0);
    host::ResetKernelLog();
  }
  void TearDown() override {
    host::ResetKernelLog();
    TempDrives::TearDown();
  }
  // Each call puts a new HMI.LOG in place of the last one, so the lines returned come from these
  // bytes alone.
  std::vector<std::string> FileLines(const std::string &bytes) {
    Put("flash/HMI.LOG", bytes);
    std::vector<std::string> lines;
    LoadLogFile(Collect, ContextOf(&lines));
    return lines;
  }
};

TEST_F(EventLog, EachCodeAndWordCountHasItsLine) {
  std::vector<std::uint32_t> many;
  for (std::uint32_t i = 1; i <= 30; ++i)
    many.push_back(i);
  std::string words25, words26;
  // Builds the expected list "1h, 2h, ... 19h", hexadecimal without leading zeros, for the two
  // cases with 25 and 26 words.
  for (int i = 1; i <= 25; ++i)
    words25 += (i > 1 ? ", " : "") + [&] {
      char w[12];
      std::snprintf(w, sizeof w, "%xh", i);
      return std::string(w);
    }();
  // The top bit of the code chooses between "User Event" and "Event". Among user events, code 1 is
  // text alone, 2 is one word and then text, 3 is two words and then text, and other codes list
  // their words in hex. Words that are absent count as 0 or as empty text, the time is printed
  // signed, and the list stops after 25 words, so the last two cases expect the same line.
  struct Case {
    std::string record;
    std::string line;
  } const cases[] = {
      {Record(5, 0xFFFFFFFF, 0x80000001, Words({}, "HMI started")),
       "t=5 tid=-1 User Event: HMI started\n"},
      {Record(7, 9, 0x80000002, Words({0x1F}, "Requests failed")),
       "t=7 tid=9 User Event: Requests failed [1F]\n"},
      {Record(7, 9, 0x80000003, Words({1, 0xABCDEF01}, "x")),
       "t=7 tid=9 User Event: x [1 # ABCDEF01]\n"},
      {Record(1, 2, 0x80001234, {0x1A, 2, 0xFF}), "t=1 tid=2 User Event: 1ah, 2h, ffh\n"},
      {Record(1, 2, 0x80000000, {0x2A}), "t=1 tid=2 User Event: 2ah\n"},
      {Record(1, 2, 0x80001234, {}), "t=1 tid=2 User Event: \n"},
      {Record(1, 2, 0x80000001, {}), "t=1 tid=2 User Event: \n"},
      {Record(1, 2, 0x80000002, {}), "t=1 tid=2 User Event:  [0]\n"},
      {Record(1, 2, 0x80000003, {5}), "t=1 tid=2 User Event:  [5 # 0]\n"},
      {Record(1, 2, 0x80000001, Words({}, "ABCDEFGH", true)), "t=1 tid=2 User Event: ABCDEFGH\n"},
      {Record(1, 2, 0x80000002, Words({3}, "ABCD", true)), "t=1 tid=2 User Event: ABCD [3]\n"},
      {Record(3, 4, 5, {1, 0x20}), "t=3 tid=4 Event 5h: 1h, 20h\n"},
      {Record(3, 4, 0x7FFFFFFF, {}), "t=3 tid=4 Event 7fffffffh\n"},
      {Record(-2, 4, 0x80000009, std::vector<std::uint32_t>(many.begin(), many.begin() + 25)),
       "t=-2 tid=4 User Event: " + words25 + "\n"},
      {Record(-2, 4, 0x80000009, std::vector<std::uint32_t>(many.begin(), many.begin() + 26)),
       "t=-2 tid=4 User Event: " + words25 + "\n"},
  };
  std::string all;
  std::vector<std::string> expected;
  for (const Case &c : cases) {
    // Each record is read from a file of its own first, so a wrong format is reported for its own
    // case before the joined file is tried.
    EXPECT_EQ(FileLines(c.record), std::vector<std::string>{c.line}) << c.line;
    all += c.record;
    expected.push_back(c.line);
  }
  // Back to back, every record stays in step (26 words among them).
  EXPECT_EQ(FileLines(all), expected);
}

TEST_F(EventLog, CutOrHugeRecordsEndTheReadingAndKeepWhatCameBefore) {
  const std::string first = Record(1, 1, 0x80000001, Words({}, "first"));
  const std::string second = Record(2, 2, 0x80000003, Words({1, 2}, "second"));
  EXPECT_TRUE(FileLines("").empty());
  // The second record is 36 bytes: five header words, two numbers, and "second" padded to two
  // words. It is cut at each length from 0 to 35, so the cut falls in the header, in the numbers
  // and in the text.
  for (std::size_t cut = 0; cut < second.size(); ++cut) {
    const std::vector<std::string> lines = FileLines(first + second.substr(0, cut));
    ASSERT_EQ(lines.size(), 1u) << cut;
    EXPECT_EQ(lines[0], "t=1 tid=1 User Event: first\n");
  }
  EXPECT_EQ(FileLines(first + second).size(), 2u);
  // Only 12 words follow the false count: the record's own 3 and the 9 of the second record.
  // Counts from 0x40000000 up overflow when multiplied by 4 in 32 bits: 0x40000007 would come out
  // as 28 bytes, which the file does have, so a check on the wrapped product would let it through.
  for (std::uint32_t n : {26u, 100u, 0x3FFFFFFFu, 0x40000000u, 0x40000007u, 0xFFFFFFFFu}) {
    const std::vector<std::string> lines =
        FileLines(first + Record(3, 3, 0x80000005, {1, 2, 3}, n) + second);
    EXPECT_EQ(lines.size(), 1u) << n;
  }
  // A line never grows past its buffer: 25 words of text without a zero.
  const std::vector<std::string> lines =
      FileLines(Record(1, 1, 0x80000001, Words({}, std::string(100, 'W'), true)));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "t=1 tid=1 User Event: " + std::string(100, 'W') + "\n");
}

TEST_F(EventLog, WithoutAFileTheKernelLogIsShownAndItsStateRestored) {
  host::AddKernelLogEntry(10, 20, 0x80000001, Words({}, "kernel"));
  host::AddKernelLogEntry(11, 21, 4, {7});
  // The kernel's log is read once while disabled and once while enabled, since the reader must
  // give the same lines and leave the setting as it was in both cases.
  for (int state : {0, 1}) {
    EtsEnableLog(state);
    std::vector<std::string> lines;
    LoadLogMem(Collect, ContextOf(&lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"t=10 tid=20 User Event: kernel\n",
                                               "t=11 tid=21 Event 4h: 7h\n"}));
    // EtsEnableLog returns the previous setting, which makes this both the check that LoadLogMem
    // restored it and the step that enables the log again.
    EXPECT_EQ(EtsEnableLog(1), state);
  }
  // The buffer starts out as "x", so the empty string found afterwards shows that the call cleared
  // it even though it returned 0.
  char text[8] = "x";
  EXPECT_EQ(EtsFormatLogEvent(EtsEnumLogEntries(nullptr), text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

// Only the newest records are formatted for a page, and what they give is
// what the box would have kept, at every size from one line to all of them,
// for the file and the kernel's log alike.
TEST_F(EventLog, TailsHoldWhatABoxKeepsOfEveryLine) {
  // More records than the smallest sizes have room for, short ones first.
  std::vector<std::vector<std::uint32_t>> texts(40, Words({}, "s"));
  for (const char *text : {"first", "two\nlines", "x", "the newest one"})
    texts.push_back(Words({}, text));
  std::string bytes;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The same records go to the file and to the kernel's log, so the lines read from the file can
    // serve as the reference for both tails.
    bytes += Record(i, 1, 0x80000001, texts[i]);
    host::AddKernelLogEntry(i, 1, 0x80000001, texts[i]);
  }
  const std::vector<std::string> lines = FileLines(bytes);
  std::size_t total = 0;
  for (const std::string &line : lines)
    total += line.size();
  // These three sizes lie around the point where the whole log just fits. The loop below adds
  // those from the newest line alone, 38 characters with its line break, up to 199, where older
  // lines have to be dropped.
  std::vector<std::size_t> sizes = {total - 1, total, total + 1};
  for (std::size_t max = lines.back().size(); max < 200; ++max)
    sizes.push_back(max);
  EtsEnableLog(0);
  for (std::size_t max : sizes) {
    EXPECT_EQ(LogFileTail(max), KeptByBox(lines, max)) << max;
    EXPECT_EQ(LogMemTail(max), KeptByBox(lines, max)) << max;
  }
  // The log was disabled before the loop, so a previous setting of 0 shows that no LogMemTail call
  // left it enabled.
  EXPECT_EQ(EtsEnableLog(1), 0);
  Put("flash/HMI.LOG", "");
  EXPECT_EQ(LogFileTail(100), "");
}

class LogView : public LiveTest {
protected:
  void SetUp() override {
    LiveTest::SetUp();
    ASSERT_EQ(_chdir("C:\\"), 0);
    host::ResetKernelLog();
  }
  LogPage *OpenPage() {
    // The page reads the log for itself, so a test must have its HMI.LOG in place before it calls
    // OpenPage.
    auto *page = new LogPage();
    PegThing::Presentation()->Add(page);
    Idle();
    return page;
  }
  // The record carries the scan code alone, with the virtual key and the control state zero, so
  // the page has to recognise its keys by scan code.
  static void Key(WORD scan, bool down) {
    RaiseKeyRecord(down, 0, scan, 0);
    Idle();
  }
  static constexpr WORD kF1 = 59, kF5 = 63, kF6 = 64;
};

TEST_F(LogView, ShowsTheFileOldestFirstAndScrollsByKey) {
  std::string bytes;
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    bytes += Record(i, 1, 0x80000002, Words({static_cast<std::uint32_t>(i)}, "line"));
    char line[64];
    // The index appears in decimal as the time and in upper case hex in the brackets: record 31
    // reads "t=31 tid=1 User Event: line [1F]".
    std::snprintf(line, sizeof line, "t=%d tid=1 User Event: line [%X]\n", i, i);
    expected += line;
  }
  Put("flash/HMI.LOG", bytes);
  LogPage *page = OpenPage();
  EXPECT_EQ(std::string(page->Text()->DataGet()), expected);
  EXPECT_EQ(page->Text()->GetTopLine(), 0);
  ASSERT_NE(LogPage::btnList[1].object, nullptr);
  ASSERT_NE(LogPage::btnList[2].object, nullptr);
  EXPECT_TRUE(PegThing::Screen()->DumpPng("log_page.png", false));

  // A held F6 scrolls once, however many repeats arrive.
  for (int i = 0; i < 5; ++i)
    Key(kF6, true);
  Key(kF6, false);
  EXPECT_EQ(page->Text()->GetTopLine(), 1);
  Key(kF6, true);
  Key(kF6, false);
  EXPECT_EQ(page->Text()->GetTopLine(), 2);
  Key(kF5, true);
  Key(kF5, false);
  EXPECT_EQ(page->Text()->GetTopLine(), 1);
  Key(kF1, true);
  Key(kF1, false);
  EXPECT_EQ(host::gui::FindByClass("LogPage"), nullptr);
}

// A log far longer than the box keeps: the page shows byte for byte, and
// from its end pixel for pixel, what a box of its size, font and style
// shows when every line is appended to it one by one. Texts with line
// breaks of their own and lines that wrap are among them.
TEST_F(LogView, ALongLogShowsTheSameLastLinesAsEveryLineAppendedOneByOne) {
  std::string bytes;
  std::vector<std::uint32_t> words;
  // Sets the same small number in the top and the bottom byte, so the later words print long, as
  // 18000018h for 24, and a list of them is wide enough to wrap.
  for (std::uint32_t i = 0; i < 25; ++i)
    words.push_back(0x1000000u * i + i);
  for (std::uint32_t i = 0; i < 260; ++i) {
    switch (i % 4) {
    case 0:
      bytes += Record(i, 1, 0x80000001, Words({}, "start\nnext " + std::to_string(i)));
      break;
    case 1:
      // The index grows by 4 from one such record to the next, so the remainder by 25 takes each
      // value from 0 to 24, and records with no words at all are among them.
      bytes += Record(i, 2, 0x80000009,
                      std::vector<std::uint32_t>(words.begin(), words.begin() + i % 25));
      break;
    case 2:
      bytes += Record(i, 3, 0x80000002, Words({i}, std::string(i % 90, 'w') + " end"));
      break;
    default:
      bytes += Record(i, 4, 7, {i});
      break;
    }
  }
  Put("flash/HMI.LOG", bytes);

  std::vector<std::string> lines;
  LoadLogFile(Collect, ContextOf(&lines));
  std::size_t total = 0;
  for (const std::string &line : lines)
    total += line.size();

  LogPage *page = OpenPage();
  PegTextBox *box = page->Text();
  // The log must exceed the box's capacity by more than half, or nothing would be dropped and the
  // comparison would prove nothing about the tail.
  ASSERT_GT(total, static_cast<std::size_t>(box->GetMaxChars()) * 3 / 2);
  auto *before =
      new PegTextBox(box->mReal, 0, box->Style(), nullptr, static_cast<WORD>(box->GetMaxChars()));
  // Colour, scroll mode and font are copied before the first line is appended, as the font decides
  // where lines wrap and so how many there are.
  before->SetColor(PCI_NORMAL, box->GetColor(PCI_NORMAL));
  before->SetScrollMode(box->GetScrollMode());
  before->SetFont(box->GetFont());
  LoadLogFile(AppendLogLine, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(before)));
  ASSERT_GT(before->GetLineCount(), 2 * box->VisibleLines());
  EXPECT_EQ(std::string(box->DataGet()), before->DataGet());
  EXPECT_EQ(box->GetLineCount(), before->GetLineCount());

  // Both at their last page, one on top of the other.
  const auto region = [&] {
    std::vector<COLORVAL> pixels;
    for (int y = box->mReal.top; y <= box->mReal.bottom; ++y)
      for (int x = box->mReal.left; x <= box->mReal.right; ++x)
        pixels.push_back(PegThing::Screen()->GetPixel(x, y));
    return pixels;
  };
  PegThing::MessageQueue()->Invoke([&] { box->SetTopLine(box->GetLineCount()); });
  Idle();
  EXPECT_TRUE(PegThing::Screen()->DumpPng("log_page_long_end.png", false));
  // The pixels have to be taken now, because the second box is about to be placed over the same
  // rectangle.
  const std::vector<COLORVAL> shown = region();
  PegThing::MessageQueue()->Invoke([&] {
    before->SetTopLine(before->GetLineCount());
    PegThing::Presentation()->Add(before);
  });
  Idle();
  EXPECT_EQ(region(), shown);
}

// Without scroll buttons F6 has nothing to act on, and it must neither move the text nor close the
// page.
TEST_F(LogView, ALogThatFitsHasNoScrollButtonsAndTheirKeysDoNothing) {
  Put("flash/HMI.LOG", Record(1, 2, 0x80000001, Words({}, "only one")));
  LogPage *page = OpenPage();
  EXPECT_EQ(std::string(page->Text()->DataGet()), "t=1 tid=2 User Event: only one\n");
  EXPECT_EQ(LogPage::btnList[1].object, nullptr);
  EXPECT_EQ(LogPage::btnList[2].object, nullptr);
  EXPECT_EQ(host::gui::FindByClass("SysScrollButton", page), nullptr);
  Key(kF6, true);
  Key(kF6, false);
  EXPECT_EQ(page->Text()->GetTopLine(), 0);
  EXPECT_NE(host::gui::FindByClass("LogPage"), nullptr);
}

// The HMI runtime writes .\HMI.LOG; the page shows its events in order.
TEST_F(LogView, ShowsWhatTheHmiRuntimeLogged) {
  std::ofstream(Host("hmi-machine.ini"))
      << "[Drives]\nC=" << Host("flash").string() << "\n[PortMap]\n1300=0\n";
  host::ProgramStart start;
  start.program = HMI_EXE_PATH;
  // The read names an address that is meant to fail, so that the log also holds an error event
  // with a number in brackets.
  start.arguments = {"--plugins", PLCLINK_PLUGIN_DIR, "--config", "can=2",
                     "--log",     "hello panel",      "--read",   "M:Word:999999999"};
  start.folder = Host("flash").string();
  start.environment = {"PANEL_MACHINE=" + Host("hmi-machine.ini").string()};
  const program_run::ProgramResult run = program_run::RunToEnd(start);
  ASSERT_TRUE(Exists("flash/HMI.LOG")) << run.out << run.err;

  LogPage *page = OpenPage();
  std::vector<std::string> events;
  const std::string text = page->Text()->DataGet();
  // Walks the text line by line and keeps what follows the 12 characters of "User Event: ". In
  // "t=5 tid=-1 User Event: HMI started" the marker is at 11 and the line ends at 34, which leaves
  // 34 - 11 - 12 = 11 characters.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t event = text.find("User Event: ", at);
    ASSERT_NE(event, std::string::npos) << text;
    events.push_back(text.substr(event + 12, end - event - 12));
    at = end + 1;
  }
  // Six events keep the three checked from the front apart from the three checked from the back,
  // and keep the index size() - 3 in range. How many lie between them is left open.
  ASSERT_GE(events.size(), 6u) << text;
  EXPECT_EQ(events[0], "HMI started");
  EXPECT_EQ(events[1], "hello panel");
  EXPECT_EQ(events[2], "Loaded prPlcLink.DLL");
  EXPECT_EQ(events[events.size() - 3], "Open [0]") << text;
  // Searching backwards from position 0 makes this a test of the prefix, which leaves the error
  // number in the brackets free.
  EXPECT_EQ(events[events.size() - 2].rfind("read M:Word:999999999 failed [", 0), 0u) << text;
  EXPECT_EQ(events.back(), "HMI ended [1]");
  EXPECT_TRUE(PegThing::Screen()->DumpPng("log_page_hmi.png", false));
}

// SetUp has emptied the kernel's log and no HMI.LOG is written, so both sources have nothing to
// show, yet F1 must still close the page.
TEST_F(LogView, WithoutAFileAnEmptyKernelLogGivesAnEmptyView) {
  LogPage *page = OpenPage();
  EXPECT_STREQ(page->Text()->DataGet(), "");
  EXPECT_EQ(LogPage::btnList[1].object, nullptr);
  Key(kF1, true);
  Key(kF1, false);
  EXPECT_EQ(host::gui::FindByClass("LogPage"), nullptr);
}

} // namespace
