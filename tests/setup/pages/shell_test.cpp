// The maintenance shell on a running GUI thread: lines typed as the
// on-screen keyboard sends them (user messages to the page), the terminal's
// text read back, the drives' host folders checked directly.

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/kernel/console.h"
#include "host/kernel/dos_crt.h"
#include "host/kernel/win32_files.h"
#include "setup/pages/images.h"
#include "setup/pages/shell_commands.h"
#include "setup/pages/shell_page.h"
#include "tests/setup/pages/live_fixture.h"

namespace {

// Drives a ShellPage inside the running GUI and judges it by the terminal's text and by the host
// folders behind the drives. Keys are pushed as messages to the page and take effect when Idle()
// lets the GUI work through its queue; Run() then cuts a command's output out of the text, between
// the echoed line and the new prompt. The current folder and the command table outlive a single
// command, so tests that change them put them back or build on them. The last test calls the
// parser directly and needs no page.
class Shell : public LiveTest {
protected:
  void SetUp() override {
    LiveTest::SetUp();
    Open();
  }

  // Adds a fresh page and idles, so the first prompt is on the terminal before a test reads it.
  // The close test calls it a second time, after the first page has gone.
  void Open() {
    page_ = new ShellPage();
    PegThing::Presentation()->Add(page_);
    Idle();
  }

  // Only queues the key: nothing is handled until Idle() runs. Reading Text() straight after
  // Queue() would show the terminal as it was before; Send() is the form that waits.
  void Queue(SHORT key) {
    PegMessage message(FIRST_USER_MESSAGE, page_);
    message.data = key;
    PegThing::MessageQueue()->Push(message);
  }
  void Send(SHORT key) {
    Queue(key);
    Idle();
  }
  std::string Text() const { return page_->Terminal()->DataGet(); }
  // Keys go in small batches: each waits for the idle kit with a bound.
  void TypeLine(const std::string &line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      Queue(line[i]);
      if (i % 40 == 39)
        Idle();
    }
    Send(0x0D);
  }
  // What a line printed on the terminal: the text between the echoed line
  // and the new prompt, which must follow it.
  std::string Run(const std::string &line) {
    // The first key takes the place of the cursor mark.
    const std::size_t before = Text().size() - 1;
    TypeLine(line);
    std::string added = Text().substr(before);
    const std::size_t echo = added.find('\n');
    const std::string prompt = std::string(page_->Terminal()->GetPrompt()) + "_";
    EXPECT_NE(echo, std::string::npos) << added;
    EXPECT_GE(added.size(), prompt.size());
    // Without an echo or a full prompt the cuts below would work with positions that do not exist,
    // so the raw text is returned after the expectations have reported it.
    if (echo == std::string::npos || added.size() < prompt.size())
      return added;
    EXPECT_EQ(added.substr(0, echo), line);
    EXPECT_EQ(added.substr(added.size() - prompt.size()), prompt) << added;
    // In the CD example 12 characters were added, the echo ends at 2 and the prompt with its
    // cursor mark takes 5, which leaves 12 - 5 - 2 - 1 = 4 characters: "C:\" and its line end.
    return added.substr(echo + 1, added.size() - prompt.size() - echo - 1);
  }
  std::string Prompt() const { return page_->Terminal()->GetPrompt(); }

  // A host file with its last write at the given local time.
  void PutAt(const std::string &relative, const std::string &content, int year, int month, int day,
             int hour, int minute) {
    Put(relative, content);
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // -1 lets mktime find out whether summer time applied on that date. A fixed value could move
    // the time by an hour, and the listing would then show another hour than the one given.
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(Host(relative).c_str(), times), 0);
  }

  // The listing line of a file, built from the host file and its DOS
  // attributes.
  std::string ListingLine(const std::string &relative, const std::string &dosPath,
                          const std::string &name) {
    struct stat status;
    EXPECT_EQ(stat(Host(relative).c_str(), &status), 0);
    struct tm local {};
    localtime_r(&status.st_mtime, &local);
    const DWORD attributes = GetFileAttributesA(dosPath.c_str());
    const bool folder = S_ISDIR(status.st_mode);
    // Twelve-hour clock: hour 0 becomes 12, 12 stays and 13 to 23 lose 12. So 00:05 reads 12:05a,
    // 12:00 reads 12:00p and 23:59 reads 11:59p.
    const int hour12 = local.tm_hour == 0   ? 12
                       : local.tm_hour > 12 ? local.tm_hour - 12
                                            : local.tm_hour;
    char line[200];
    std::snprintf(line, sizeof line, "%-13s%s%12lu %02d-%02d-%02d  %2d:%02d%c %c%c%c%c\n",
                  name.c_str(), folder ? " <DIR>" : "      ",
                  folder ? 0ul : static_cast<unsigned long>(status.st_size), local.tm_mon + 1,
                  local.tm_mday, local.tm_year % 100, hour12, local.tm_min,
                  local.tm_hour >= 12 ? 'p' : 'a', (attributes & 1) ? 'R' : '-',
                  (attributes & 0x20) ? 'A' : '-', (attributes & 2) ? 'H' : '-',
                  (attributes & 4) ? 'S' : '-');
    return line;
  }

  // Set by Open() and not deleted by this class. Once Close has taken the page away, the pointer
  // must not be used until Open() sets it again.
  ShellPage *page_ = nullptr;
};

TEST_F(Shell, StartsAtTheRootOfCWithEveryCommandInItsSlot) {
  EXPECT_EQ(Text(), "C:\\>_");
  EXPECT_EQ(page_->Terminal()->GetFont(), &courier);
  EXPECT_EQ(page_->Terminal()->mReal.bottom, page_->Keyboard()->mReal.top - 1);
  // Where slot differs from hash, the slot was taken and the next free one was used: "?" hashes to
  // 3, where DEL sits, and goes to 4; COPY hashes to 11 and passes HELP, CD and DIR to land in 14.
  // The slots therefore depend on the order in which the commands are added.
  struct Row {
    const char *name;
    int hash, slot, maxArgs;
  } const rows[] = {{"DIR", 13, 13, 1},  {"CD", 12, 12, 1}, {"DEL", 3, 3, 1}, {"CLS", 7, 7, 0},
                    {"HELP", 11, 11, 0}, {"?", 3, 4, 0},    {"REN", 7, 8, 2}, {"COPY", 11, 14, 2}};
  // Counts up for each expected command and down for each filled slot. Zero at the end, with each
  // name found in its own slot, means that the table holds nothing else.
  int used = 0;
  for (const Row &row : rows) {
    EXPECT_EQ(HashCommand(row.name), row.hash) << row.name;
    EXPECT_STREQ(commandTable[row.slot].name, row.name);
    EXPECT_EQ(commandTable[row.slot].maxArgs, row.maxArgs) << row.name;
    ++used;
  }
  for (const CommandSlot &slot : commandTable)
    used -= slot.name[0] != '\0';
  EXPECT_EQ(used, 0) << "no other slot is taken";

  host::ConsoleCapture console;
  EXPECT_FALSE(AddCommand("DIR", Dir, 1));
  // Seven more entries beside the eight commands fill the table's 15 slots, so the next one is
  // refused for lack of room and not for its name.
  for (int i = 0; i < 7; ++i)
    EXPECT_TRUE(AddCommand(("X" + std::to_string(i)).c_str(), Help, 0));
  EXPECT_FALSE(AddCommand("ONEMORE", Help, 0));
  EXPECT_EQ(console.Stop(), "SHELL: Command already exists.\nSHELL: Command table if full.\n");
  // The table is shared by the whole program, so the extra entries must go or later tests would
  // find it full. Names with O are cleared too, in case ONEMORE got in after all.
  for (CommandSlot &slot : commandTable)
    if (slot.name[0] == 'X' || slot.name[0] == 'O')
      slot = CommandSlot{};
}

TEST_F(Shell, DirListsFoldersPatternsAndWhatIsNotThere) {
  PutAt("flash/SUB/NIGHT.TXT", "1234567", 2024, 3, 9, 0, 5);
  PutAt("flash/SUB/NOON.DAT", std::string(70000, 'x'), 2023, 11, 30, 12, 0);
  PutAt("flash/SUB/LATE.TXT", "", 1999, 12, 31, 23, 59);
  // Must come before the expected lines are built: ListingLine() reads the attributes at that
  // moment, and the R in LATE.TXT's line comes from here.
  ASSERT_EQ(_chmod("C:\\SUB\\LATE.TXT", _S_IREAD), 0);
  const std::string night = ListingLine("flash/SUB/NIGHT.TXT", "C:\\SUB\\NIGHT.TXT", "NIGHT.TXT");
  const std::string noon = ListingLine("flash/SUB/NOON.DAT", "C:\\SUB\\NOON.DAT", "NOON.DAT");
  const std::string late = ListingLine("flash/SUB/LATE.TXT", "C:\\SUB\\LATE.TXT", "LATE.TXT");
  EXPECT_NE(night.find("12:05a"), std::string::npos) << night;
  EXPECT_NE(noon.find("12:00p"), std::string::npos) << noon;
  EXPECT_NE(late.find("11:59p R"), std::string::npos) << late;
  EXPECT_NE(late.find(" 12-31-99 "), std::string::npos) << late;

  // A sub-folder lists "." and ".." first.
  const std::string dots =
      ListingLine("flash/SUB", "C:\\SUB", ".") + ListingLine("flash", "C:\\", "..");
  const std::string header = "Directory of C:\\\n\n";
  // The count takes in folders, the total only file bytes: DIR SUB has two dot entries and three
  // files, so 5 entries and 0 + 7 + 70000 = 70007 bytes. The files come in order of name, not in
  // the order they were made.
  struct Case {
    const char *line;
    std::string listing; // the file lines
    int count;
    unsigned long total;
  } const cases[] = {
      {"DIR SUB", dots + late + night + noon, 5, 70007},
      {"dir sub\\", dots + late + night + noon, 5, 70007},
      {"DIR SUB\\*.TXT", late + night, 2, 7},
      {"DIR C:\\SUB\\N*.*", night + noon, 2, 70007},
  };
  for (const Case &c : cases) {
    const std::string out = Run(c.line);
    char totals[80];
    std::snprintf(totals, sizeof totals, "%9hu file(s)   %12lu bytes\n",
                  static_cast<unsigned short>(c.count), c.total);
    ASSERT_EQ(out.substr(0, header.size()), header) << c.line;
    const std::string rest = out.substr(header.size());
    EXPECT_EQ(rest.substr(0, c.listing.size() + std::strlen(totals)), c.listing + totals) << c.line;
    const std::string free = rest.substr(c.listing.size() + std::strlen(totals));
    // The number of free bytes belongs to the host's disk and can change at any time, so only the
    // line's length and its ending are checked.
    EXPECT_EQ(free.size(), 20u + 12u + 12u) << c.line << "\n" << out;
    EXPECT_EQ(free.substr(free.size() - 12), " bytes free\n") << c.line;
  }

  // Without an argument: the current folder, with its sub-folder.
  const std::string all = Run("DIR");
  EXPECT_NE(all.find("SUB           <DIR>"), std::string::npos) << all;
  EXPECT_EQ(Run("DIR *.XYZ"), "Directory of C:\\\n\nFile not found\n\n");
  EXPECT_EQ(Run("DIR NOWHERE\\"), "Directory of C:\\\n\nFile not found\n\n");

  // A wrong number of arguments is reported on the console, not on the terminal, so Run() sees an
  // empty output and the message has to be captured.
  host::ConsoleCapture console;
  EXPECT_EQ(Run("DIR SUB OTHER"), "");
  EXPECT_EQ(console.Stop(), "DIR: Too many arguments.\n");
}

TEST_F(Shell, CdChangesFolderAndDriveAndThePrompt) {
  Put("flash/A/B/f.txt", "x");
  Put("disk2/TOOLS/t.txt", "y");
  EXPECT_EQ(Run("CD"), "C:\\\n");
  EXPECT_EQ(Run("CD A\\B"), "");
  EXPECT_EQ(Prompt(), "C:\\A\\B>");
  EXPECT_EQ(Run("CD"), "C:\\A\\B\n");
  EXPECT_EQ(Run("cd d:\\tools"), "");
  EXPECT_EQ(Prompt(), "D:\\TOOLS>");
  // The same listing but for the free bytes of the host's disk.
  const std::string here = Run("DIR"), there = Run("DIR D:\\TOOLS");
  // Cuts at the last two blanks in a row, ahead of the free byte count that closes the listing, so
  // a change of that number between the two runs does no harm.
  EXPECT_EQ(here.substr(0, here.rfind("  ")), there.substr(0, there.rfind("  ")));
  EXPECT_NE(here.find("t.txt"), std::string::npos) << here;
  // A failed CD must leave the drive and folder alone, which the unchanged prompt shows.
  EXPECT_EQ(Run("CD \\MISSING"), "The system cannot find the path specified.\n");
  EXPECT_EQ(Prompt(), "D:\\TOOLS>");
  EXPECT_EQ(Run("CD C:\\"), "");
  EXPECT_EQ(Prompt(), "C:\\>");
}

TEST_F(Shell, DelTakesPatternsInOtherFoldersAndRefusesFolders) {
  Put("flash/LOGS/A.LOG", "a");
  Put("flash/LOGS/B.LOG", "b");
  Put("flash/LOGS/KEEP.TXT", "k");
  Put("flash/RO.TXT", "r");
  ASSERT_EQ(_chmod("C:\\RO.TXT", _S_IREAD), 0);
  std::filesystem::create_directories(Host("flash/DIR1"));

  EXPECT_EQ(Run("DEL LOGS\\*.LOG"), "File(s) deleted.\n");
  EXPECT_FALSE(Exists("flash/LOGS/A.LOG"));
  EXPECT_FALSE(Exists("flash/LOGS/B.LOG"));
  EXPECT_TRUE(Exists("flash/LOGS/KEEP.TXT"));
  // The read-only attribute set above does not keep DEL from removing the file.
  EXPECT_EQ(Run("DEL RO.TXT"), "File(s) deleted.\n");
  EXPECT_FALSE(Exists("flash/RO.TXT"));
  // A folder is no file to delete.
  EXPECT_EQ(Run("DEL DIR1"), "Syntax error or file not found.\n");
  EXPECT_TRUE(Exists("flash/DIR1"));
  // No argument at all and a pattern without a match give different messages.
  EXPECT_EQ(Run("DEL"), "File not found\n");
  EXPECT_EQ(Run("DEL *.NONE"), "Syntax error or file not found.\n");
}

// Every file of a sub-folder, named from outside it or from inside: "."
// and ".." and the folders among the matches are passed over, not failures,
// and a read-only folder stays read-only.
TEST_F(Shell, DelOfEveryFileInASubFolderSucceedsAndOnlyARealFailureSaysOtherwise) {
  struct Case {
    const char *cd; // run first, when set
    const char *del;
  } const cases[] = {{nullptr, "DEL D3\\*.*"}, {"CD D3", "DEL *.*"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.del);
    Put("flash/D3/A.TXT", "a");
    Put("flash/D3/B", "b");
    Put("flash/D3/RO.TXT", "r");
    Put("flash/D3/INNER/KEEP.TXT", "k");
    std::filesystem::create_directories(Host("flash/D3/LOCKED"));
    ASSERT_EQ(_chmod("C:\\D3\\RO.TXT", _S_IREAD), 0);
    ASSERT_EQ(_chmod("C:\\D3\\LOCKED", _S_IREAD), 0);
    if (c.cd)
      Run(c.cd);
    EXPECT_EQ(Run(c.del), "File(s) deleted.\n");
    for (const char *gone : {"flash/D3/A.TXT", "flash/D3/B", "flash/D3/RO.TXT"})
      EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_EQ(Get("flash/D3/INNER/KEEP.TXT"), "k");
    EXPECT_EQ(GetFileAttributesA("C:\\D3\\LOCKED") & FILE_ATTRIBUTE_READONLY,
              DWORD{FILE_ATTRIBUTE_READONLY});
    // The files are gone, so just the dot entries, INNER and LOCKED still match. Passing over
    // folders is no failure, but with no file deleted DEL does not report success either. The path
    // starts at the root, so it fits both cases, whichever folder is current.
    EXPECT_EQ(Run("DEL \\D3\\*.*"), "Syntax error or file not found.\n") << "folders only";
    Run("CD C:\\");
    ASSERT_EQ(_chmod("C:\\D3\\LOCKED", _S_IREAD | _S_IWRITE), 0);
    std::filesystem::remove_all(Host("flash/D3"));
  }

  // A file whose whole path is longer than a path can be cannot be named,
  // so it cannot be deleted: that fails; the others still go.
  const std::string outer(120, 'L'), inner(120, 'M');
  const std::string folder = "flash/" + outer + "/" + inner + "/";
  Put(folder + "A.TXT", "a");
  // The folder part "C:\", 120 letters, "\", 120 letters, "\" takes 245 characters. A.TXT brings
  // it to 250, which fits in a Windows path of 260 with its end mark; this 24-character name
  // brings it to 269, which does not.
  Put(folder + "ABCDEFGHIJKLMNOPQRST.TXT", "x");
  EXPECT_EQ(Run("DEL " + outer + "\\" + inner + "\\*.*"), "Error deleting file(s).\n");
  EXPECT_FALSE(Exists(folder + "A.TXT"));
  EXPECT_TRUE(Exists(folder + "ABCDEFGHIJKLMNOPQRST.TXT"));
}

TEST_F(Shell, RenAndCopyCheckNamesAndNeverTouchAnExistingFile) {
  Put("flash/A.TXT", "alpha");
  Put("flash/B.TXT", "beta");
  struct Case {
    const char *line;
    const char *out;
  } const cases[] = {
      {"REN *.TXT C.TXT", "Invalid file name.\n"},  {"REN A.TXT C?.TXT", "Invalid file name.\n"},
      {"REN A.TXT", "Invalid file name.\n"},        {"REN A.TXT B.TXT", "Error\n"},
      {"REN MISSING.TXT X.TXT", "Error\n"},         {"COPY A.TXT B.TXT", "File exists.\n"},
      {"COPY A.TXT *.TXT", "Invalid file name.\n"}, {"COPY A.TXT", "Invalid file name.\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Run(c.line), c.out) << c.line;
  // Checked after all the refused lines, so a rename or copy that went ahead in spite of its
  // message would show up here.
  EXPECT_EQ(Get("flash/A.TXT"), "alpha");
  EXPECT_EQ(Get("flash/B.TXT"), "beta");

  EXPECT_EQ(Run("ren a.txt c.txt"), "");
  EXPECT_FALSE(Exists("flash/A.TXT"));
  EXPECT_EQ(Get("flash/C.TXT"), "alpha");

  // Three arguments: the third is ignored.
  EXPECT_EQ(Run("COPY C.TXT D.TXT E.TXT"), "done\nFile copied.\n");
  // The parser keeps two arguments and drops the rest, so a third one cannot count as too many for
  // COPY, unlike the second one given to DIR.
  EXPECT_EQ(Get("flash/D.TXT"), "alpha");
  EXPECT_FALSE(Exists("flash/E.TXT"));
}

// On the panel's disk these names are devices: neither COPY nor REN makes a
// file of one, in any case, with an extension, on another drive or in a
// folder.
TEST_F(Shell, CopyAndRenMakeNoFileNamedAfterADevice) {
  Put("flash/A.TXT", "alpha");
  std::filesystem::create_directories(Host("flash/LOGS"));
  // Lists both drives and the folder above them, so a file made in an unexpected place is noticed
  // too. A directory walk has no fixed order; without the sort two equal trees could compare as
  // different.
  const auto files = [&] {
    std::vector<std::string> all;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(Host("")))
      all.push_back(entry.path().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> before = files();
  for (const char *name : {"NUL", "nul", "com3", "COM1", "LPT9", "CON.TXT", "Aux", "PRN.LOG",
                           "CLOCK$", "LOGS\\NUL", "LOGS\\COM2.LOG", "D:\\NUL", "D:NUL"}) {
    for (const std::string command : {"COPY", "REN"}) {
      if (command == "REN" && name[1] == ':')
        continue; // a rename never changes drives anyway
      const std::string line = command + " A.TXT " + name;
      EXPECT_EQ(Run(line), "Error\n") << line;
    }
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(Get("flash/A.TXT"), "alpha");
  // Names that only begin like a device are files.
  EXPECT_EQ(Run("COPY A.TXT NULL.TXT"), "done\nFile copied.\n");
  // COM10 is a plain file name: only a single digit after COM makes a device, so the check must
  // not stop at the first four characters.
  EXPECT_EQ(Run("REN NULL.TXT COM10"), "");
  EXPECT_EQ(Get("flash/COM10"), "alpha");
}

TEST_F(Shell, CopyIsByteExactAroundItsBufferAndLeavesNothingWhenItFails) {
  // Covers an empty file, a single byte, one byte below, at and above the 8192-byte buffer, and
  // three full buffers followed by a short rest of 7 bytes.
  for (int size : {0, 1, 8191, 8192, 8193, 3 * 8192 + 7}) {
    std::string content(static_cast<std::size_t>(size), '\0');
    // The pattern runs through all 256 byte values, zero and line ends among them, so a copy that
    // treats the data as text would differ. The size shifts it: byte 1 is (131 + 8193) & 255 = 132
    // for size 8193 but 131 for size 8192.
    for (int i = 0; i < size; ++i)
      content[i] = static_cast<char>((i * 131 + size) & 0xFF);
    Put("flash/SRC.BIN", content);
    std::filesystem::remove(Host("flash/DST.BIN"));
    EXPECT_EQ(Run("COPY SRC.BIN D:\\DST.BIN"), "done\nFile copied.\n") << size;
    EXPECT_EQ(Get("disk2/DST.BIN"), content) << size;
    // COPY refuses a destination that exists, so the next size needs it gone.
    std::filesystem::remove(Host("disk2/DST.BIN"));
  }
  std::filesystem::create_directories(Host("flash/FOLDER"));
  struct Case {
    const char *line;
    const char *out;
    const char *left; // the destination that must not be there
  } const cases[] = {
      {"COPY MISSING.BIN OUT1.BIN", "Error: Unable to open file MISSING.BIN.\nError\n",
       "flash/OUT1.BIN"},
      {"COPY FOLDER OUT2.BIN", "Error: Unable to open file FOLDER.\nError\n", "flash/OUT2.BIN"},
      {"COPY SRC.BIN FOLDER", "File exists.\n", nullptr},
      {"COPY SRC.BIN NOFOLDER\\X.BIN", "Error: Unable to open file NOFOLDER\\X.BIN.\nError\n",
       "flash/NOFOLDER"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(c.line), c.out) << c.line;
    // Null marks the case whose destination is a folder that was there before and has to stay.
    if (c.left) {
      EXPECT_FALSE(Exists(c.left)) << c.line;
    }
  }
}

TEST_F(Shell, NoCommandReachesOutsideTheDrives) {
  // Lies beside the drives' folders, one level above the root of C:, where ".." would lead if it
  // were followed on the host.
  Put("outside.txt", "secret");
  Put("flash/IN.TXT", "in");
  Run("CD ..");
  EXPECT_EQ(Prompt(), "C:\\>");
  EXPECT_EQ(Run("CD"), "C:\\\n");
  const std::string up = Run("DIR \\..\\..");
  EXPECT_EQ(up.find("outside"), std::string::npos) << up;
  EXPECT_EQ(up.find("OUTSIDE"), std::string::npos) << up;
  // The output of these lines is not looked at; what counts is the host's tree afterwards, both
  // the files that must not appear and the two whose contents must stay the same.
  for (const char *line :
       {"COPY /ETC/PASSWD P.TXT", "COPY ..\\..\\OUTSIDE.TXT P.TXT", "COPY IN.TXT ..\\..\\X",
        "COPY IN.TXT /TMP/PANEL-SHELL-ESCAPE", "REN IN.TXT ..\\X.TXT", "DEL ..\\OUTSIDE.TXT"})
    Run(line);
  EXPECT_FALSE(Exists("flash/P.TXT"));
  EXPECT_FALSE(Exists("X"));
  EXPECT_FALSE(Exists("X.TXT"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/PANEL-SHELL-ESCAPE"));
  EXPECT_EQ(Get("outside.txt"), "secret");
  EXPECT_EQ(Get("flash/IN.TXT"), "in");
}

TEST_F(Shell, LineEditingAndTheSmallCommands) {
  // Backspace right after the prompt changes nothing; inside the line it
  // takes the character before the cursor mark.
  Send(8);
  EXPECT_EQ(Text(), "C:\\>_");
  Send('X');
  Send('Y');
  Send(8);
  EXPECT_EQ(Text(), "C:\\>X_");
  // The first of these two takes the X, the second meets the prompt and must leave it whole.
  Send(8);
  Send(8);
  EXPECT_EQ(Text(), "C:\\>_");

  host::ConsoleCapture console;
  EXPECT_EQ(Run(""), "");
  EXPECT_EQ(Run("    "), "");
  EXPECT_EQ(Run("NOSUCH arg"), "");
  // One character more than the 260 a token can hold. The line is refused on the terminal before
  // its command is looked up, so the console capture holds the NOSUCH message alone.
  EXPECT_EQ(Run(std::string(261, 'A')), "Invalid file name.\n");
  EXPECT_EQ(Run("DIR " + std::string(261, 'B')), "Invalid file name.\n");
  EXPECT_EQ(console.Stop(), "Invalid Command, NOSUCH.\n");
  // 258 characters still fit in a token, so DIR runs and simply finds no such file.
  EXPECT_EQ(Run("DIR " + std::string(258, 'C')), "Directory of C:\\\n\nFile not found\n\n");

  const std::string help = "\nValid commands:\n\n   cd       [drive:][path]>\n"
                           "   dir      [drive:][path][filename]\n   del      <path name>\n"
                           "   ren      filename1 filename2\n   copy     source destination\n"
                           "   ?\n   help\n";
  EXPECT_EQ(Run("HELP"), help);
  EXPECT_EQ(Run("?"), help);
  EXPECT_EQ(Run("help"), help);

  // PgUp and PgDn move by a page less two lines.
  for (int i = 0; i < 4; ++i)
    Run("HELP");
  MyPegTerminalWin *term = page_->Terminal();
  // The four HELP texts above make the terminal long enough to scroll back by a full step; with
  // less text the top line would stop early and the subtraction below would not hold.
  const int top = term->GetTopLine(), step = term->VisibleLines() - 2;
  Send(static_cast<SHORT>(0x25C));
  EXPECT_EQ(term->GetTopLine(), top - step);
  Send(static_cast<SHORT>(0x25D));
  EXPECT_EQ(term->GetTopLine(), top);
  EXPECT_TRUE(PegThing::Screen()->DumpPng("shell_page.png", false));

  // Run() cannot be used here: CLS wipes the echo, and the remembered position would lie beyond
  // the end of the shortened text.
  TypeLine("CLS");
  EXPECT_EQ(Text(), "C:\\>_");
}

TEST_F(Shell, CloseGoesBackToTheRootOfCAndANewShellStartsThere) {
  Put("disk2/W/x", "x");
  Run("CD D:\\W");
  EXPECT_EQ(Prompt(), "D:\\W>");
  Click(KeyOf(page_, "Close"));
  EXPECT_EQ(host::gui::FindByClass("ShellPage"), nullptr);
  // Read after the page has gone, because the current folder outlives it: left at D:\W, it would
  // be where the next shell starts. 260 characters and the end mark fit.
  char cwd[261];
  ASSERT_NE(_getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(cwd, "C:\\");
  Open();
  EXPECT_EQ(Text(), "C:\\>_");
}

TEST_F(Shell, TheTypedLineStaysWithinWhatACommandCanTake) {
  for (int i = 0; i < ShellPage::kLineMax + 20; ++i) {
    Queue('Z');
    if (i % 40 == 39)
      Idle();
  }
  Idle();
  // The 20 extra keys are dropped as they come, without harm to what was typed before.
  EXPECT_EQ(page_->Terminal()->CommandText(), std::string(ShellPage::kLineMax, 'Z') + "_");
  Send(0x0D);
  const std::string text = Text();
  // The last 26 characters are the final Z, a line end, the 18-character message, a line end and
  // "C:\>_": 1 + 1 + 18 + 1 + 5. The full line stays on the terminal but is too long for a token.
  EXPECT_EQ(text.substr(text.size() - 26), "Z\nInvalid file name.\nC:\\>_");
}

TEST(ShellParse, TokensAreUpperCasedAndBounded) {
  COMMAND cmd;
  char empty[] = "";
  EXPECT_FALSE(ParseCommand(empty, &cmd));
  char line[] = "  copy a.txt   b.txt c d";
  ASSERT_TRUE(ParseCommand(line, &cmd));
  EXPECT_STREQ(cmd.command, "COPY");
  EXPECT_STREQ(cmd.arg1, "A.TXT");
  EXPECT_STREQ(cmd.arg2, "B.TXT");
  EXPECT_EQ(CountArgs(&cmd), 2);
  // Blanks alone are a valid line with an empty command, while the empty string above is refused.
  // A caller must handle both.
  char spaces[] = "   ";
  ASSERT_TRUE(ParseCommand(spaces, &cmd));
  EXPECT_STREQ(cmd.command, "");
  EXPECT_EQ(CountArgs(&cmd), 0);
  std::string exact = "DIR " + std::string(260, 'Q');
  ASSERT_TRUE(ParseCommand(exact.data(), &cmd));
  EXPECT_EQ(std::strlen(cmd.arg1), 260u);
  char token[kTokenMax + 1];
  const std::string longer(300, 'L');
  // Returns how far it read, not how much it kept: 2 blanks and 300 letters make 302, though the
  // token is cut at 260. The next call can thus start behind the whole word and not in the middle
  // of it.
  EXPECT_EQ(GetToken(("  " + longer + " x").c_str(), token), 302);
  EXPECT_EQ(std::strlen(token), 260u);
}

} // namespace
