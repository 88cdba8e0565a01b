// The boot load against the exact console lines, on boot projects made of
// the image builder's pieces, completed by the download part; the program
// information; the three resets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/kernel/console.h"
#include "host/kernel/memory_check.h"
#include "plclink/fieldio/io_config/commconf.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/program_info.h"
#include "plclink/kernel/system_events.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/kernel/task_slots.h"
#include "plclink/libs/sys_file.h"
#include "tests/host/kernel_files/temp_drives.h"
#include "tests/plclink/fieldio/io_config/record_writer.h"
#include "tests/plclink/kernel/plc_fixture.h"
#include "tests/plclink/kernel/plc_loader.h"

namespace {

// Names handed to SymbolTableLoad, in call order. The probe just appends, so SetUp and the loop
// over the variants clear the list before the boots they judge.
std::vector<std::string> symbolLoads;

} // namespace

// The symbol table, replaced by a probe that records the files loaded.
void SymbolTableClear() {}
void SymbolTableUnload() {}
std::uint8_t SymbolTableLoad(const char *fileName) {
  symbolLoads.push_back(fileName);
  return 0;
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Least significant byte first, whatever the host's byte order: 0x00020001 gives 01 00 02 00. The
// header fields, the sum in DEFAULT.CHK and the date of the program info are written this way.
Bytes Le32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Adds unsigned bytes modulo 2^32. An empty file sums to 0, which the cases with an empty or
// absent DEFAULT.PRG rely on.
std::uint32_t ByteSum(const Bytes &bytes) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes)
    sum += b;
  return sum;
}

// Built from the iterator range, so NUL bytes inside the image are kept.
std::string Text(const Bytes &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The pieces of a boot project; the header is written from the sizes given
// (which may differ from the sections' own to cut a file short).
struct BootPieces {
  // Decides the header length in File(): from version 2 on a sixth word holds the size of the
  // program info, so the header has 24 bytes instead of 20.
  std::uint32_t version = 2;
  Bytes code, tasks, ioConfig, ioDescription, info;
  // Header sizes in place of the sections' own, where set.
  std::uint32_t codeSize = 0xFFFFFFFF;
  // 0xFFFFFFFF stands for "not set", so that one value cannot be written as an overriding size.
  std::uint32_t tasksSize = 0xFFFFFFFF;
  std::uint32_t ioConfigSize = 0xFFFFFFFF;

  // Writes the header words, then the sections in the same order. An overriding size changes the
  // header word and not the bytes that follow, so a size above the section's own makes the reader
  // run into the next section or past the end of the file.
  Bytes File() const {
    Bytes file;
    auto add = [&file](const Bytes &b) { file.insert(file.end(), b.begin(), b.end()); };
    add(Le32(version));
    add(Le32(codeSize != 0xFFFFFFFF ? codeSize : std::uint32_t(code.size())));
    add(Le32(tasksSize != 0xFFFFFFFF ? tasksSize : std::uint32_t(tasks.size())));
    add(Le32(ioConfigSize != 0xFFFFFFFF ? ioConfigSize : std::uint32_t(ioConfig.size())));
    add(Le32(std::uint32_t(ioDescription.size())));
    // Below version 2 the size word is left out, but info bytes still present are appended by the
    // loop below; a case that wants a well-formed version 1 file clears info first.
    if (version >= 2)
      add(Le32(std::uint32_t(info.size())));
    for (const Bytes *section : {&code, &tasks, &ioConfig, &ioDescription, &info})
      add(*section);
    return file;
  }
};

// Progress lines in the order they appear. The first comes out before the checksum is judged, the
// second once DEFAULT.PRG is open, and the third also follows errors in the task, I/O or info
// sections, which do not stop the load.
const char kTry[] = "Try to open boot project...\n";
const char kLoading[] = "Loading boot project...\n";
const char kLoaded[] = "...Boot project loaded\n";

// Starts a kernel on temporary drives and keeps the builder's files for plc_task in memory, so
// that a case can install them unchanged or take them apart, alter a piece and install the result.
class BootProject : public TempDrives {
protected:
  // The drives are set up before the kernel starts; TearDown goes the opposite way, so the kernel
  // ends while its drives still exist.
  void SetUp() override {
    TempDrives::SetUp();
    PlcKernelStart();
    symbolLoads.clear();
    image_ = plctest::ReadFile(plctest::PlcFile("plc_task", "image128.bin"));
    tasks_ = plctest::ReadFile(plctest::PlcFile("plc_task", "tasks.bin"));
    // info_ is cut from this file by skipping 24 header bytes, the image and the tasks. That
    // offset holds as long as the builder writes no I/O configuration and no I/O description.
    builderPrg_ = plctest::ReadFile(plctest::PlcFile("plc_task", "DEFAULT.PRG"));
    // The builder's program info section ends its DEFAULT.PRG.
    info_.assign(builderPrg_.begin() + 24 + image_.size() + tasks_.size(), builderPrg_.end());
  }
  void TearDown() override {
    FileLibraryReset();
    PlcKernelEnd();
    TempDrives::TearDown();
  }

public: // for the cases' lambdas
  using TempDrives::Put;

  // Returns a fresh copy with version 2 and both I/O sections empty, so a case may change it
  // without touching the next one.
  BootPieces Pieces() const {
    BootPieces p;
    p.code = image_;
    p.tasks = tasks_;
    p.info = info_;
    return p;
  }

  // DEFAULT.PRG and a DEFAULT.CHK holding its sum plus `sumOffset`.
  void Install(const Bytes &prg, std::uint32_t sumOffset = 0, const char *prgName = "DEFAULT.PRG",
               const char *chkName = "DEFAULT.CHK") {
    // The sum covers the whole file, header included, and is taken after the case made its
    // changes. An altered image therefore passes the checksum and fails, if at all, at the step
    // under test.
    Put(std::string("flash/") + prgName, Text(prg));
    Put(std::string("flash/") + chkName, Text(Le32(ByteSum(prg) + sumOffset)));
  }

  // Capturing starts before the load and ends after it, so the returned text holds the complete
  // console output of one boot. The 0 passed first means that the load is not skipped.
  std::string Boot(std::int8_t stayStopped = 0) {
    host::ConsoleCapture capture;
    BootProjectLoad(0, stayStopped);
    return capture.Stop();
  }

  Bytes image_, tasks_, builderPrg_, info_;
};

struct BootCase {
  const char *name;
  // Gets the fixture as a parameter because the table's lambdas are not members; this is why Put
  // is made public above.
  std::function<void(BootProject &)> arrange;
  std::string console;
  bool runs;    // PlcState Run with a program afterwards
  // Independent of `runs`: a bad header or a code section cut short still leads to a symbol load,
  // while a checksum error or code beyond the memory limit does not.
  bool symbols; // DOWNLOAD.SDB handed to the symbol table
  // Runs last, after the common expectations; the default does nothing.
  std::function<void()> check = [] {};
};

// Each row prepares the flash directory, boots once and compares the console text exactly, then
// the PLC state and the symbol loads. The rows show which errors end the boot and which are
// reported while the program runs all the same.
TEST_F(BootProject, VariantsAgainstTheConsoleLines) {
  const std::string tooBig = "**** ERROR: Not enough code memory for boot project ****\n";
  const BootCase cases[] = {
      {"the builder's own files", [](BootProject &t) { t.Install(t.builderPrg_); },
       std::string(kTry) + kLoading + kLoaded, true, true},
      {"file names in lower case",
       [](BootProject &t) { t.Install(t.builderPrg_, 0, "default.prg", "Default.Chk"); },
       std::string(kTry) + kLoading + kLoaded, true, true},
      {"byte sum off by one", [](BootProject &t) { t.Install(t.builderPrg_, 1); },
       std::string(kTry) + "**** ERROR: Checksum ****\n", false, false},
      {"no DEFAULT.CHK", [](BootProject &t) { t.Put("flash/DEFAULT.PRG", Text(t.builderPrg_)); },
       std::string(kTry) + "**** ERROR: Can not open Checksum file ****\n", false, false},
      {"DEFAULT.CHK too short for a sum",
       [](BootProject &t) {
         // An empty DEFAULT.PRG has the sum 0, and the two bytes in DEFAULT.CHK are 0 as well. The
         // checksum error thus comes from the missing two bytes and not from a differing value.
         t.Put("flash/DEFAULT.PRG", "");
         t.Put("flash/DEFAULT.CHK", std::string(2, '\0'));
       },
       std::string(kTry) + "**** ERROR: Checksum ****\n", false, false},
      {"no DEFAULT.PRG, a sum of 0",
       [](BootProject &t) { t.Put("flash/DEFAULT.CHK", std::string(4, '\0')); }, std::string(kTry),
       false, true},
      {"header version 1",
       [](BootProject &t) {
         // File() leaves out the info size for version 1, and with info cleared the file ends with
         // the tasks, as the 20-byte header says.
         BootPieces p = t.Pieces();
         p.version = 1;
         p.info.clear();
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + kLoaded, true, true},
      {"header version 3",
       [](BootProject &t) {
         // Written with the same six header words as version 2 and loaded the same way, so a
         // higher version number is no reason to refuse a file.
         BootPieces p = t.Pieces();
         p.version = 3;
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + kLoaded, true, true},
      {"header version 0",
       [](BootProject &t) {
         // The sum is right, so the loading line appears before the version is refused.
         BootPieces p = t.Pieces();
         p.version = 0;
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + "**** ERROR: Loading boot project ****\n", false, true},
      {"header cut short",
       [](BootProject &t) { t.Install(Bytes(t.builderPrg_.begin(), t.builderPrg_.begin() + 22)); },
       std::string(kTry) + kLoading + "**** ERROR: Loading boot project ****\n", false, true},
      {"code section cut short",
       [](BootProject &t) {
         // With tasks and info removed the code is the last section, and one byte more than it
         // holds lies past the end of the file. Had they stayed, the extra byte would have been
         // read from the tasks.
         BootPieces p = t.Pieces();
         p.tasks.clear();
         p.info.clear();
         p.codeSize = std::uint32_t(p.code.size() + 1);
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + "**** ERROR: Loading program ****\n", false, true},
      {"task configuration of exactly 0x20000 bytes, I/O configuration behind it",
       [](BootProject &t) {
         // The section is present in full, so its size is what gets refused. The I/O configuration
         // behind it shows whether the load still finds the next section.
         BootPieces p = t.Pieces();
         p.tasks.assign(0x20000, 0);
         p.ioConfig = CommConfRecord(0, NodeSpec{});
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + "**** ERROR: Loading task config ****\n" + kLoaded, true,
       true,
       [] {
         // Loaded although the section before it was refused, so the load moved on by the full
         // 0x20000 bytes. Without a task configuration the motion slot stays empty.
         EXPECT_TRUE(CommConfIsLoaded());
         EXPECT_FALSE(TaskSlotAssigned(TASK_MOTION));
       }},
      {"task configuration cut inside its second record",
       [](BootProject &t) {
         BootPieces p = t.Pieces();
         p.tasks[1] += 1; // one record more than the section holds
         // These 27 bytes break off after "TASK_", inside a name. The load reports nothing, and
         // the complete first record still assigns its task.
         const Bytes partial = {0, 0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   0,  0,
                                0, 0, 7, 0, 0, 0, 0, 0, 'T', 'A', 'S', 'K', '_'};
         p.tasks.insert(p.tasks.end(), partial.begin(), partial.end());
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + kLoaded, true, true,
       [] { EXPECT_TRUE(TaskSlotAssigned(TASK_MOTION)); }},
      {"task configuration longer than given: the program info behind it is cut short",
       [](BootProject &t) {
         // The task section takes 8 bytes that belong to the program info, so reading the info at
         // its full size ends 8 bytes beyond the file. The load reports this and still finishes.
         BootPieces p = t.Pieces();
         p.tasksSize = std::uint32_t(p.tasks.size() + 8);
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + "**** ERROR: Loading program info ****\n" + kLoaded, true,
       true},
      {"I/O configuration larger than the file: nothing is allocated for it",
       [](BootProject &t) {
         // The size 0xFFFFFF00 is close to 4 GB but differs from the 0xFFFFFFFF that File() takes
         // as "not set". The program runs without its I/O configuration.
         BootPieces p = t.Pieces();
         p.info.clear();
         p.ioConfig = CommConfRecord(0, NodeSpec{});
         p.ioConfigSize = 0xFFFFFF00;
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + "**** ERROR: Loading IO-configuration ****\n" + kLoaded, true,
       true, [] { EXPECT_FALSE(CommConfIsLoaded()); }},
      {"code larger than the code memory, growth not allowed",
       [](BootProject &t) {
         // Set after the kernel restart in the loop, which would otherwise undo it. The next case
         // needs growth allowed and leaves the setting alone, so it depends on that restart.
         TargetSettingsGet().mayGrow = 0;
         BootPieces p = t.Pieces();
         // One byte above the present size is enough. The file is far too short for it, yet the
         // memory error comes first: the size is checked before the code is read.
         p.codeSize = CodeMemSize(kMemCode) + 1;
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + tooBig, false, false},
      {"code larger than the code memory, growth allowed",
       [](BootProject &t) {
         // The same header as before, but now the memory grows to the size asked for and the read
         // fails afterwards. The check shows that the memory keeps its new size, one byte above
         // the default.
         BootPieces p = t.Pieces();
         p.codeSize = CodeMemSize(kMemCode) + 1;
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + "**** ERROR: Loading program ****\n", false, true,
       [] { EXPECT_EQ(CodeMemSize(kMemCode), kDefaultMemorySize + 1); }},
      {"the completion refuses the image: retain data beyond the target's",
       [](BootProject &t) {
         BootPieces p = t.Pieces();
         // The four bytes F1 7F 00 00 are the little-endian 0x00007FF1, or 32753. Install sums the
         // patched file, so the load gets as far as the completion of the program.
         p.code[0x1C] = 0xF1; // retain size 0x7FF1
         p.code[0x1D] = 0x7F;
         p.code[0x1E] = p.code[0x1F] = 0;
         t.Install(p.File());
       },
       std::string(kTry) + kLoading + "**** ERROR: Program could not be initialized ****\n", false,
       false},
  };
  for (const BootCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied first, because a file left by an earlier case, perhaps under a name in other letter
    // case, could be found in place of the one meant here.
    std::filesystem::remove_all(Host("flash"));
    std::filesystem::create_directory(Host("flash"));
    // A new start drops the program, the grown code memory and the changed target settings of the
    // previous case. The kernel from SetUp is still running in the first round, so ending it comes
    // first there too.
    PlcKernelEnd();
    PlcKernelStart();
    symbolLoads.clear();
    // After the restart, since some cases change target settings or take their sizes from the
    // current code memory.
    c.arrange(*this);
    EXPECT_EQ(Boot(), c.console);
    // Both are needed: the state alone does not show that a consistent program is loaded, and
    // consistent code may be stopped.
    const bool runs = PlcState == kPlcRun && CodeStateGet() == kCodeConsistent;
    EXPECT_EQ(runs, c.runs);
    if (!c.runs) {
      EXPECT_EQ(PlcState, kPlcStop);
    }
    // Compares the whole list, so a second load or another file name fails the case too.
    EXPECT_EQ(symbolLoads,
              c.symbols ? std::vector<std::string>{"DOWNLOAD.SDB"} : std::vector<std::string>{});
    c.check();
  }
}

TEST_F(BootProject, BootedProgramRunsWithItsTasksInfoAndIoConfiguration) {
  BootPieces p = Pieces();
  // The builder's project has no I/O configuration, so one is added to see the sections loaded
  // together.
  p.ioConfig = CommConfRecord(0, NodeSpec{});
  Install(p.File());
  ASSERT_EQ(Boot(), std::string(kTry) + kLoading + kLoaded);
  EXPECT_TRUE(CommConfIsLoaded());
  // The slot holds the number of the POU, looked up by name in the builder's output so that the
  // test does not depend on its numbering.
  EXPECT_EQ(TaskSlotTable[TASK_MOTION], plctest::ProgramPou("plc_task", "motion_task"));
  const ProgramInfo &info = ProgramInfoGet();
  // These values come from the info section of the plc_task project and must change together with
  // it.
  EXPECT_EQ(info.date, 1700000000u);
  EXPECT_STREQ(info.name, "plc_task");
  EXPECT_STREQ(info.title, "Task");
  EXPECT_STREQ(info.version, "1.0");
  EXPECT_STREQ(info.author, "Panel");
  EXPECT_STREQ(info.description, "Motion");
  // The retain data come back into the program's retain segment.
  ASSERT_EQ(retainRestores.size(), 1u);
  EXPECT_EQ(retainRestores[0].destination, PlcGetSegmentAddress(kProgramSegmentRetain));
  EXPECT_EQ(retainRestores[0].size, RetainSizeGet());
  // The cycle counts in MD4.
  SegmentPointersPublish();
  for (int i = 0; i < 3; ++i)
    PlcCycle();
  std::uint32_t cycles;
  // Copied rather than read through a cast pointer, so alignment does not matter. MD4 begins at
  // byte 4 of the M segment; 3 after three cycles means it started from 0.
  std::memcpy(&cycles, At(PlcGetSegmentAddress(kProgramSegmentM) + 4), 4);
  EXPECT_EQ(cycles, 3u);
}

TEST_F(BootProject, StayStoppedAndRetainModeZero) {
  Install(builderPrg_);
  // Set before the boot, which takes its decision about the retain data from it.
  TargetSettingsGet().retainMode = 0;
  EXPECT_EQ(Boot(1), std::string(kTry) + kLoading + kLoaded);
  // Staying stopped changes the state alone: the console lines are those of a normal boot and the
  // code is consistent.
  EXPECT_EQ(PlcState, kPlcStop);
  EXPECT_EQ(CodeStateGet(), kCodeConsistent);
  EXPECT_TRUE(retainRestores.empty());
}

TEST_F(BootProject, SkipDoesNothing) {
  // The first boot proves that the files are good, so the silence of the second comes from the
  // skip argument.
  Install(builderPrg_);
  EXPECT_EQ(Boot(), std::string(kTry) + kLoading + kLoaded);
  PlcKernelEnd();
  PlcKernelStart();
  host::ConsoleCapture capture;
  BootProjectLoad(1, 0);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
}

TEST_F(BootProject, DownloadSymbolsComeFromBootSymbols) {
  Install(builderPrg_);
  Put("flash/DOWNLOAD.SDB", "old symbols");
  // Lower case on purpose: the load must find it as BOOT.SDB. The older DOWNLOAD.SDB has to be
  // replaced, not extended.
  Put("flash/boot.sdb", "boot symbols");
  Boot();
  EXPECT_EQ(Get("flash/DOWNLOAD.SDB"), "boot symbols");
  std::filesystem::remove(Host("flash/boot.sdb"));
  PlcKernelEnd();
  PlcKernelStart();
  Boot();
  // Without a source the file is left empty, so the symbols of the earlier boot do not remain.
  EXPECT_TRUE(Exists("flash/DOWNLOAD.SDB"));
  EXPECT_EQ(Get("flash/DOWNLOAD.SDB"), "") << "without BOOT.SDB";
}

TEST_F(BootProject, ProgramInfoStaysInsideItsSection) {
  struct InfoCase {
    const char *name;
    Bytes section;
    // In the order of the section: name, title, version, author, description. Texts the section
    // does not hold are expected to be empty.
    std::string texts[kProgramInfoTexts];
    std::uint32_t date;
  };
  // Date first, then the texts with a NUL after each. Strings with inner NULs are passed with
  // their length, as a plain literal would end at the first one.
  auto section = [](std::uint32_t date, const std::string &texts) {
    Bytes b = Le32(date);
    b.insert(b.end(), texts.begin(), texts.end());
    return b;
  };
  // Longer than a field takes: 79 characters are kept, and the following "t" must still arrive as
  // the title, so the other 21 are skipped and not taken for the next text.
  const std::string longText(100, 'x');
  const InfoCase cases[] = {
      {"five texts", section(7, std::string("a\0b\0c\0d\0e\0", 10)), {"a", "b", "c", "d", "e"}, 7},
      {"texts cut to 79 characters",
       section(1, longText + '\0' + "t" + '\0'),
       {std::string(79, 'x'), "t", "", "", ""},
       1},
      {"last text without its NUL",
       section(2, std::string("n\0tit", 5)),
       {"n", "tit", "", "", ""},
       2},
      {"only the date", section(3, ""), {"", "", "", "", ""}, 3},
  };
  for (const InfoCase &c : cases) {
    SCOPED_TRACE(c.name);
    BootPieces p = Pieces();
    p.info = c.section;
    Install(p.File());
    ProgramInfo loaded{};
    host::ConsoleCapture capture;
    ASSERT_TRUE(ProgramInfoLoad(&loaded));
    EXPECT_EQ(capture.Stop(), "");
    EXPECT_EQ(loaded.date, c.date);
    const char *fields[] = {loaded.name, loaded.title, loaded.version, loaded.author,
                            loaded.description};
    for (int i = 0; i < kProgramInfoTexts; ++i)
      EXPECT_EQ(fields[i], c.texts[i]) << i;
  }
  // The boot load stores what ProgramInfoLoad reads.
  PlcKernelEnd();
  PlcKernelStart();
  // Flash still holds the last case's project, so this compares the date 3 and five empty texts.
  Boot();
  ProgramInfo loaded{};
  ASSERT_TRUE(ProgramInfoLoad(&loaded));
  // Compares the raw bytes, including those behind the end of each text, so `loaded` has to start
  // zeroed.
  EXPECT_EQ(std::memcmp(&loaded, &ProgramInfoGet(), sizeof loaded), 0);
}

TEST_F(BootProject, ProgramInfoLoadFailures) {
  const std::string error = "**** ERROR: Loading boot program info ****\n";
  const struct {
    const char *name;
    // Takes the pieces by value, so a case alters its own copy.
    std::function<Bytes(BootPieces)> file; // empty result: no DEFAULT.PRG
  } cases[] = {
      {"no DEFAULT.PRG", [](BootPieces) { return Bytes{}; }},
      {"header version 1",
       [](BootPieces p) {
         // The info bytes are still in the file, but a version 1 header has no size for them.
         p.version = 1;
         return p.File();
       }},
      {"no program info",
       [](BootPieces p) {
         p.info.clear();
         return p.File();
       }},
      {"section of 0x20000 bytes",
       [](BootPieces p) {
         // The file holds the whole section, so the size itself is refused, at the same 0x20000 as
         // for the task configuration.
         p.info.assign(0x20000, 'i');
         return p.File();
       }},
      {"section shorter than its date",
       [](BootPieces p) {
         p.info = {1, 2};
         return p.File();
       }},
      {"file ends inside the section",
       [](BootPieces p) {
         // The header still gives the full size while the last three bytes are missing.
         Bytes file = p.File();
         file.resize(file.size() - 3);
         return file;
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Host("flash"));
    std::filesystem::create_directory(Host("flash"));
    const Bytes file = c.file(Pieces());
    if (!file.empty())
      Put("flash/DEFAULT.PRG", Text(file));
    ProgramInfo loaded{};
    host::ConsoleCapture capture;
    EXPECT_FALSE(ProgramInfoLoad(&loaded));
    // The six failures share one message, so the console alone does not tell them apart.
    EXPECT_EQ(capture.Stop(), error);
  }
}

// ---- resets, on the counter program: MD0 counts cycles, MD4 the cold
// starts seen by a retain variable.

const char *const kProjectFiles[] = {"DEFAULT.PRG", "DEFAULT.CHK",  "persist.dat",
                                     "source.dat",  "DOWNLOAD.SDB", "BOOT.SDB"};

class Reset : public BootProject {
protected:
  // The files hold a single "x" and are not booted; they exist so that a reset can delete or spare
  // them. The program comes from LoadProgram.
  void SetUp() override {
    BootProject::SetUp();
    for (const char *file : kProjectFiles)
      Put(std::string("flash/") + file, "x");
  }
  std::uint32_t Marker(std::uint32_t offset) {
    std::uint32_t v;
    std::memcpy(&v, At(PlcGetSegmentAddress(kProgramSegmentM) + offset), 4);
    return v;
  }
  // Sets the state directly, which is needed again after each reset because a reset leaves the PLC
  // stopped.
  void Run(int cycles) {
    PlcState = kPlcRun;
    for (int i = 0; i < cycles; ++i)
      PlcCycle();
  }
  // Adds 1 for each file present under its listed name; 6 means that nothing was deleted.
  int FilesLeft() {
    int left = 0;
    for (const char *file : kProjectFiles)
      left += Exists(std::string("flash/") + file);
    return left;
  }
};

TEST_F(Reset, WarmKeepsRetainDataColdClearsThem) {
  ASSERT_EQ(plctest::LoadProgram("plc_counter"), 0);
  Run(3);
  // Three cycles counted in MD0 and one cold start in MD4, the baseline for both resets.
  ASSERT_EQ(Marker(0), 3u);
  ASSERT_EQ(Marker(4), 1u);
  PlcSetLastError(1000, "some error");
  PlcReset(kResetWarm);
  EXPECT_EQ(PlcState, kPlcStop);
  // Starts at 1, so the 0 expected below must have been written by the call.
  std::uint32_t id = 1;
  PlcGetLastError(&id, nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(Marker(0), 0u) << "M is cleared";
  // The reset cleared M, so a cycle has to run before the program copies its retain count to MD4
  // again.
  Run(1);
  EXPECT_EQ(Marker(4), 2u) << "the retain count goes on";
  PlcReset(kResetCold);
  EXPECT_EQ(PlcState, kPlcStop);
  Run(1);
  EXPECT_EQ(Marker(4), 1u) << "the retain count starts again";
  EXPECT_EQ(CodeStateGet(), kCodeConsistent);
  EXPECT_EQ(FilesLeft(), 6);
}

std::vector<std::uint32_t> eventsSeen;
// Packs one event into a word: event 3 with parameters 0 and 2 gives 0x30002. Parameters must stay
// below 256 and 65536 would already collide with the event number.
void NoteEvent(std::uint32_t event, std::uint32_t p1, std::uint32_t p2) {
  eventsSeen.push_back(event << 16 | p1 << 8 | p2);
}

TEST_F(Reset, RaisesItsEventsAndPurgesThePouCallbacks) {
  eventsSeen.clear();
  // Event 3 opens a reset and event 4 closes it; the second one is raised when a program is
  // loaded.
  ASSERT_TRUE(SysEventRegister(NoteEvent, 0, 3));
  ASSERT_TRUE(SysEventRegister(NoteEvent, 0, 4));
  PlcReset(kResetWarm);
  EXPECT_EQ(eventsSeen, (std::vector<std::uint32_t>{3 << 16 | 2})) << "no program: no end event";
  ASSERT_EQ(plctest::LoadProgram("plc_counter"), 0);
  const std::uint16_t pou = plctest::ProgramPou("plc_counter", "PLC_PRG");
  // Registered with a POU number in place of a function, which makes it an entry that belongs to
  // the program.
  ASSERT_TRUE(SysEventRegister(nullptr, pou, 10));
  // The original reset comes last because it removes the program, and the resets before it need
  // one to raise both events.
  for (std::uint8_t kind : {kResetWarm, kResetCold, kResetOriginal}) {
    SCOPED_TRACE(int(kind));
    eventsSeen.clear();
    PlcReset(kind);
    EXPECT_EQ(eventsSeen, (std::vector<std::uint32_t>{3 << 16 | 2, 4 << 16 | 2}));
  }
  EXPECT_EQ(EventCallbackTable[10].id, kSysEventRowFree) << "the POU callback is gone";
  EXPECT_EQ(EventCallbackTable[3].id, 3u) << "C functions stay";
}

TEST_F(Reset, OriginalRemovesProgramAndFilesOnlyWithAProgram) {
  PlcReset(kResetOriginal);
  EXPECT_EQ(FilesLeft(), 6) << "no program, no file deleted";
  ASSERT_EQ(plctest::LoadProgram("plc_counter"), 0);
  Run(2);
  // The reset must delete the file despite its letter case. FilesLeft asks for the upper-case
  // name, hence the separate check below.
  std::filesystem::rename(Host("flash/BOOT.SDB"), Host("flash/boot.sdb"));
  PlcReset(kResetOriginal);
  EXPECT_EQ(PlcState, kPlcStop);
  EXPECT_EQ(CodeStateGet(), kCodeNoProgram);
  EXPECT_EQ(FilesLeft(), 0);
  EXPECT_FALSE(Exists("flash/boot.sdb"));
  EXPECT_EQ(PlcGetSegmentAddress(kProgramSegmentM), 0u);
}

// Opens C:\LOG.TXT for writing as the program would, its texts in memory
// registered as the program's for the call.
std::uint32_t OpenLog() {
  // Two strings in one array: the path has 10 characters and a NUL, so the mode "w" starts at
  // offset 11.
  static const char texts[] = "C:\\LOG.TXT\0w";
  // Stays registered until the function returns, which covers the open call. The address is cut to
  // 32 bits, so the array must lie in the low 4 GB.
  const host::MemoryRegionEntry program(std::uint32_t(reinterpret_cast<std::uintptr_t>(texts)),
                                        sizeof texts, false);
  return SysFileOpen(texts, texts + std::strlen(texts) + 1);
}

TEST_F(Reset, ResetsCloseTheProgramsFilesUnknownKindsRestartNothing) {
  ASSERT_EQ(plctest::LoadProgram("plc_counter"), 0);
  Run(2);
  for (std::uint8_t kind : {kResetWarm, kResetCold}) {
    ASSERT_NE(OpenLog(), 0u);
    // Exactly one in the second round too, so the first reset really closed its file.
    ASSERT_EQ(SysFileOpenCount(), 1u);
    PlcReset(kind);
    EXPECT_EQ(SysFileOpenCount(), 0u) << int(kind);
  }
  Run(2);
  ASSERT_NE(OpenLog(), 0u);
  // No known kind: the PLC stops, but M keeps its 2 cycles and the log file stays open.
  PlcReset(3);
  EXPECT_EQ(PlcState, kPlcStop);
  EXPECT_EQ(Marker(0), 2u) << "no restart";
  EXPECT_EQ(SysFileOpenCount(), 1u);
  EXPECT_EQ(FilesLeft(), 6);
}

} // namespace
