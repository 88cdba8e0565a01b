// The file entries and the file layer on temporary drives: open modes,
// folder chains, times, copies, tokens and the reset of the program's files.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/kernel/dos_crt.h"
#include "host/kernel/handles.h"
#include "plclink/libs/file_layer.h"
#include "plclink/libs/sys_dir.h"
#include "plclink/libs/sys_file.h"
#include "tests/plclink/libs/file_library_drives.h"

namespace {

// Works on files through the library entries and then checks the result on the host disk with Get
// and Exists. Two layers meet here: the SysFile calls accept only tokens of files the program
// opened itself, while FileOpen, FileRead and FileClose handle kernel files, which those calls
// refuse and FileLibraryReset leaves open. Tests that mix both layers compare host::HandleCount
// before and after, so each handle they open has to be closed or reset by the end.
class FileLibrary : public FileLibraryDrives {
protected:
  // Everything the file holds from its current position on.
  static std::string ReadRest(std::uint32_t file) {
    std::string text;
    // The small piece forces several reads, so the position has to carry on between them: ten
    // digits arrive as 7 and 3. A read of 0 ends the loop, whether the file is at its end or the
    // read was refused.
    char piece[7];
    while (std::uint32_t got = SysFileRead(file, piece, sizeof piece))
      text.append(piece, got);
    return text;
  }
};

// When opens is false, the test looks at neither position, read nor written.
struct ModeCase {
  const char *path;    // on drive C:
  const char *initial; // null: the file is missing
  const char *mode;
  bool opens;
  std::uint32_t position; // after the open
  const char *read;       // what a read from there gives (null: reading fails)
  const char *written;    // the file after writing "XY" there (null: writing fails)
};

TEST_F(FileLibrary, OpenModes) {
  // The order of the letters does not matter, but their combination does: "w" empties or creates
  // the file, "rw" keeps its content and needs it to exist, and any "a" starts at the end and
  // creates a missing file.
  const ModeCase cases[] = {
      {"F.TXT", "hello", "r", true, 0, "hello", nullptr},
      {"F.TXT", "hello", "rb", true, 0, "hello", nullptr},
      {"F.TXT", nullptr, "r", false, 0, nullptr, nullptr},
      {"F.TXT", "hello", "w", true, 0, "", "XY"},
      {"F.TXT", nullptr, "wb", true, 0, "", "XY"},
      {"F.TXT", "hello", "a", true, 5, nullptr, "helloXY"},
      {"F.TXT", nullptr, "a", true, 0, nullptr, "XY"},
      {"F.TXT", "hello", "rw", true, 0, "hello", "XYllo"},
      {"F.TXT", nullptr, "r+w", false, 0, nullptr, nullptr},
      {"F.TXT", "hello", "ar", true, 5, "", "helloXY"},
      {"F.TXT", nullptr, "ra", true, 0, "", "XY"},
      {"F.TXT", "hello", "aw", true, 5, nullptr, "helloXY"},
      {"F.TXT", "hello", "x", false, 0, nullptr, nullptr},
      {"F.TXT", "hello", "", false, 0, nullptr, nullptr},
      {R"(NEW\SUB\F.TXT)", nullptr, "a", true, 0, nullptr, "XY"},
      {R"(NEW\SUB\F.TXT)", nullptr, "w", true, 0, "", "XY"},
  };
  for (const ModeCase &c : cases) {
    // Each case needs an empty drive, or a file or folder left by the case before would turn a
    // missing file into an existing one.
    std::filesystem::remove_all(Host("flash"));
    std::filesystem::create_directory(Host("flash"));
    if (c.initial)
      Put("flash/F.TXT", c.initial);
    const std::string what = std::string(c.path) + " '" + c.mode + "'" + (c.initial ? "" : " new");
    std::uint32_t file = SysFileOpen((std::string("C:\\") + c.path).c_str(), c.mode);
    ASSERT_EQ(file != 0, c.opens) << what;
    if (!file) {
      // A refused open must leave an existing text untouched. For a missing file the expected text
      // is empty.
      EXPECT_EQ(Get("flash/F.TXT"), c.initial ? c.initial : "") << what;
      continue;
    }
    EXPECT_EQ(SysFileGetPos(file), c.position) << what;
    char byte;
    if (c.read) {
      EXPECT_EQ(ReadRest(file), c.read) << what;
    } else {
      EXPECT_EQ(SysFileRead(file, &byte, 1), 0u) << what;
    }
    // Reading moved the position to the end. Without this step "rw" on "hello" would give
    // "helloXY" instead of "XYllo".
    EXPECT_TRUE(SysFileSetPos(file, c.position)) << what;
    EXPECT_EQ(SysFileWrite(file, "XY", 2), c.written ? 2u : 0u) << what;
    EXPECT_TRUE(SysFileClose(file)) << what;
    std::string host = "flash/" + std::string(c.path);
    std::replace(host.begin(), host.end(), '\\', '/');
    // A case that opens but cannot write needs an initial text, since the file would otherwise be
    // compared with a null pointer.
    EXPECT_EQ(Get(host), c.written ? c.written : c.initial) << what;
  }
}

TEST_F(FileLibrary, ReadingCreatesNoFolders) {
  EXPECT_EQ(SysFileOpen(R"(C:\NEW\F.TXT)", "r"), 0u);
  // Although "rw" may write, it needs an existing file and so makes no folders, unlike "w" and
  // "a".
  EXPECT_EQ(SysFileOpen(R"(C:\NEW\F.TXT)", "rw"), 0u);
  EXPECT_FALSE(Exists("flash/NEW"));
}

TEST_F(FileLibrary, FoldersOfAnOpenAreMadeOnTheFilesDrive) {
  std::uint32_t file = SysFileOpen(R"(D:\LOG\DAY\A.TXT)", "w");
  ASSERT_NE(file, 0u);
  EXPECT_TRUE(SysFileClose(file));
  EXPECT_TRUE(Exists("disk2/LOG/DAY/A.TXT"));
  EXPECT_FALSE(Exists("flash/LOG"));
}

TEST_F(FileLibrary, PositionsAndEnd) {
  Put("flash/F.TXT", "0123456789");
  std::uint32_t file = SysFileOpen(R"(C:\F.TXT)", "r");
  ASSERT_NE(file, 0u);
  EXPECT_FALSE(SysFileEOF(file));
  EXPECT_EQ(ReadRest(file), "0123456789");
  EXPECT_TRUE(SysFileEOF(file));
  EXPECT_TRUE(SysFileSetPos(file, 0));
  EXPECT_FALSE(SysFileEOF(file));
  EXPECT_TRUE(SysFileSetPos(file, 7));
  EXPECT_EQ(ReadRest(file), "789");
  EXPECT_TRUE(SysFileSetPos(file, 20)) << "past the end, as the kernel allows";
  // The end is reported beyond the last byte too, not just exactly on it: 20 is past the 10 bytes
  // of the file.
  EXPECT_TRUE(SysFileEOF(file));
  EXPECT_EQ(SysFileGetSize(R"(C:\F.TXT)"), 10u);
  EXPECT_EQ(SysFileGetSize(R"(C:\MISSING.TXT)"), 0u);
  EXPECT_TRUE(SysFileClose(file));
}

TEST_F(FileLibrary, TokensOnlyForTheProgramsOwnFiles) {
  Put("flash/F.TXT", "data");
  const std::size_t handles = host::HandleCount();
  std::uint32_t kernel = FileOpen(R"(C:\F.TXT)", "r");
  ASSERT_NE(kernel, 0u);
  char byte;
  // A kernel file and made-up values: refused, the EOF answer ends a loop.
  for (std::uint32_t stray : {kernel, kernel + 4, 0x12345678u}) {
    EXPECT_EQ(SysFileRead(stray, &byte, 1), 0u) << stray;
    EXPECT_EQ(SysFileWrite(stray, "x", 1), 0u) << stray;
    EXPECT_EQ(SysFileGetPos(stray), 0xFFFFFFFFu) << stray;
    EXPECT_FALSE(SysFileSetPos(stray, 0)) << stray;
    EXPECT_TRUE(SysFileEOF(stray)) << stray;
    EXPECT_FALSE(SysFileClose(stray)) << stray;
  }
  EXPECT_EQ(FileRead(kernel, &byte, 1), 1u) << "the kernel's file stays open";
  // 0, the answer of a failed open, and 0xFFFFFFFF count as nothing to close and give TRUE, while
  // the stray values above give FALSE.
  EXPECT_TRUE(SysFileClose(0));
  EXPECT_TRUE(SysFileClose(0xFFFFFFFFu));
  EXPECT_TRUE(SysFileEOF(0));

  std::uint32_t file = SysFileOpen(R"(C:\F.TXT)", "r");
  ASSERT_NE(file, 0u);
  EXPECT_TRUE(SysFileClose(file));
  EXPECT_FALSE(SysFileClose(file)) << "closed twice";
  EXPECT_EQ(SysFileRead(file, &byte, 1), 0u);
  EXPECT_TRUE(FileClose(kernel));
  EXPECT_EQ(host::HandleCount(), handles);
}

TEST_F(FileLibrary, ResetClosesTheProgramsFilesAndSearches) {
  Put("flash/A.TXT", "a");
  Put("flash/DATA/B.TXT", "b");
  const std::size_t handles = host::HandleCount();
  // The kernel opens the same file as files[0], so the reset has to go by who opened a file and
  // not by its path.
  std::uint32_t kernel = FileOpen(R"(C:\A.TXT)", "r");
  std::uint32_t files[] = {SysFileOpen(R"(C:\A.TXT)", "r"), SysFileOpen(R"(C:\NEW.TXT)", "w")};
  std::uint32_t searches[] = {SysDirOpen(R"(C:\)"), SysDirOpen(R"(C:\DATA)")};
  for (std::uint32_t handle : {kernel, files[0], files[1], searches[0], searches[1]})
    ASSERT_NE(handle, 0u);
  char name[256];
  // One search has been read and the other has not, so the reset is tried on both states.
  ASSERT_TRUE(SysDirRead(searches[0], name, 0));

  FileLibraryReset();
  EXPECT_EQ(SysFileOpenCount(), 0u);
  for (std::uint32_t file : files) {
    EXPECT_EQ(SysFileWrite(file, "x", 1), 0u);
    EXPECT_FALSE(SysFileClose(file));
  }
  for (std::uint32_t search : searches)
    EXPECT_FALSE(SysDirRead(search, name, 0));
  char byte;
  EXPECT_EQ(FileRead(kernel, &byte, 1), 1u) << "the kernel's own file stays open";
  EXPECT_TRUE(FileClose(kernel));
  EXPECT_EQ(host::HandleCount(), handles);
}

TEST_F(FileLibrary, FileReopenedWithOtherCase) {
  std::uint32_t file = SysFileOpen(R"(C:\Data\Report.Txt)", "w");
  ASSERT_NE(file, 0u);
  EXPECT_EQ(SysFileWrite(file, "one", 3), 3u);
  EXPECT_TRUE(SysFileClose(file));
  file = SysFileOpen(R"(c:\DATA\REPORT.TXT)", "a");
  ASSERT_NE(file, 0u);
  EXPECT_EQ(SysFileWrite(file, "two", 3), 3u);
  EXPECT_TRUE(SysFileClose(file));
  file = SysFileOpen(R"(C:\data\report.txt)", "r");
  ASSERT_NE(file, 0u);
  EXPECT_EQ(ReadRest(file), "onetwo");
  EXPECT_TRUE(SysFileClose(file));
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(Host("flash")))
    names.push_back(entry.path().lexically_relative(Host("flash")).string());
  // The spelling of the first open stays on disk, and the later ones find it. The list needs no
  // sorting, because a folder is visited before its only file.
  EXPECT_EQ(names, (std::vector<std::string>{"Data", "Data/Report.Txt"}));
}

TEST_F(FileLibrary, EscapesAreRefused) {
  Put("outside.txt", "secret");
  // The link leads from inside drive C: to the folder that holds the drives, so a path can leave
  // the drive without any "..".
  std::filesystem::create_directory_symlink(base_, Host("flash/out"));
  // In the third path the first ".." only undoes DATA and the second one would climb above the
  // root. The path with new would need a folder made behind the link.
  const char *paths[] = {
      R"(..\outside.txt)",     R"(C:\..\outside.txt)", R"(C:\DATA\..\..\outside.txt)",
      R"(C:\out\outside.txt)", R"(C:\out\new\x.txt)",  R"(\\server\share\outside.txt)",
      R"(Z:\outside.txt)",
  };
  for (const char *path : paths) {
    for (const char *mode : {"r", "w", "a", "rw"})
      EXPECT_EQ(SysFileOpen(path, mode), 0u) << path << " " << mode;
    EXPECT_EQ(SysFileGetSize(path), 0u) << path;
    iec::FILETIME times{};
    EXPECT_FALSE(SysFileGetTime(path, &times)) << path;
    EXPECT_FALSE(SysFileDelete(path)) << path;
    EXPECT_FALSE(SysFileRename(path, R"(C:\in.txt)")) << path;
    // The destination comes first, so this call would bring the outside text in as in.txt, whose
    // absence is checked at the end.
    EXPECT_EQ(SysFileCopy(R"(C:\in.txt)", path), 0u) << path;
    EXPECT_EQ(SysFileCopy(path, R"(C:\in.txt)"), 0u) << path;
    EXPECT_FALSE(SysDirCreate(path)) << path;
    EXPECT_EQ(SysDirOpen(path), 0u) << path;
  }
  // Device names are no files.
  for (const char *device : {"COM1", "com2:", R"(\\.\COM1)"}) {
    for (const char *mode : {"r", "w", "a"})
      EXPECT_EQ(SysFileOpen(device, mode), 0u) << device << " " << mode;
    EXPECT_EQ(SysFileGetSize(device), 0u) << device;
    EXPECT_EQ(SysFileCopy(R"(C:\in.txt)", device), 0u) << device;
  }
  EXPECT_EQ(Get("outside.txt"), "secret");
  std::vector<std::string> outside;
  for (const auto &entry : std::filesystem::directory_iterator(base_))
    outside.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order. The list compared next is exact, so anything
  // TempDrives adds to its base folder must be added there too.
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"disk2", "flash", "machine.ini", "outside.txt"}));
  EXPECT_FALSE(Exists("flash/in.txt"));
}

TEST_F(FileLibrary, FileTimes) {
  Put("flash/F.TXT", "x");
  _utimbuf stamp{3600, 86400}; // accessed 01:00, written on 1970-01-02 00:00
  ASSERT_EQ(_utime(R"(C:\F.TXT)", &stamp), 0);
  iec::FILETIME times{1, 1, 1};
  ASSERT_TRUE(SysFileGetTime(R"(C:\F.TXT)", &times));
  EXPECT_EQ(times.lastWrite, 86400u);
  EXPECT_EQ(times.lastAccess, 3600u);
  EXPECT_FALSE(SysFileGetTime(R"(C:\MISSING.TXT)", &times));
  EXPECT_EQ(FILETIMEinit(&times, 0xA5), 0xA5);
  EXPECT_EQ(times.creation | times.lastAccess | times.lastWrite, 0u);

  // A FILETIME counts 100 ns steps from 1601, and 116444736000000000 of them reach 1970. 10000000
  // steps make a second, so 864000000000 are 86400 seconds, and 9999999 steps fall just short of
  // the first second and give 0.
  struct {
    std::uint64_t ticks;
    std::uint32_t seconds;
  } const conversions[] = {
      {116444736000000000ull, 0},
      {116444736000000000ull + 864000000000ull, 86400},
      {116444736000000000ull + 9999999ull, 0},
      {116444736000000000ull - 10000000ull, 0xFFFFFFFFu},        // 1969: negative, low 32 bits
      {116444736000000000ull + 0x100000000ull * 10000000ull, 0}, // 2106 wraps
  };
  for (const auto &c : conversions) {
    FILETIME time{static_cast<DWORD>(c.ticks), static_cast<DWORD>(c.ticks >> 32)};
    EXPECT_EQ(FileTimeToSeconds(time), c.seconds) << c.ticks;
  }
}

TEST_F(FileLibrary, Copies) {
  std::string big(70000, '\0');
  // As 7 is odd, the pattern passes through all 256 byte values before it repeats, so zeros, line
  // ends and bytes above 127 are copied too.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  Put("flash/BIG.BIN", big);
  Put("flash/KEEP.TXT", "keep");
  // The answer holds only the low 16 bits of the length: 70000 - 65536 = 4464. The copy also makes
  // the folder COPY and finds its source without case.
  EXPECT_EQ(SysFileCopy(R"(C:\COPY\BIG.BIN)", R"(C:\big.bin)"), 70000u & 0xFFFFu);
  EXPECT_EQ(Get("flash/COPY/BIG.BIN"), big);

  // The library entry leaves the destination alone when the source is
  // missing; the kernel's copy empties it, which the boot load relies on.
  EXPECT_EQ(SysFileCopy(R"(C:\KEEP.TXT)", R"(C:\MISSING.TXT)"), 0u);
  EXPECT_EQ(Get("flash/KEEP.TXT"), "keep");
  EXPECT_EQ(FileCopy(R"(C:\KEEP.TXT)", R"(C:\MISSING.TXT)"), 0u);
  EXPECT_TRUE(Exists("flash/KEEP.TXT"));
  EXPECT_EQ(Get("flash/KEEP.TXT"), "");

  // A copy onto itself would empty the file first.
  EXPECT_EQ(SysFileCopy(R"(C:\copy\BIG.bin)", R"(C:\COPY\BIG.BIN)"), 0u);
  EXPECT_EQ(Get("flash/COPY/BIG.BIN"), big);
  EXPECT_EQ(SysFileOpenCount(), 0u);
}

TEST_F(FileLibrary, ByteSum) {
  // Bytes count unsigned, and a file of whole 4096-byte
  // pieces is read to its end.
  std::string exact(8192, '\xFF');
  Put("flash/EXACT.BIN", exact);
  // 8192 is exactly two pieces, so no short piece marks the end. Signed bytes would count -1 each
  // instead of 255.
  EXPECT_EQ(FileByteSum(R"(C:\exact.bin)"), 8192u * 255u);
  std::string odd(5000, '\0');
  std::uint32_t expected = 0;
  for (std::size_t i = 0; i < odd.size(); ++i) {
    odd[i] = static_cast<char>(i * 13);
    expected += static_cast<std::uint8_t>(odd[i]);
  }
  Put("flash/ODD.BIN", odd);
  EXPECT_EQ(FileByteSum(R"(C:\ODD.BIN)"), expected);
  Put("flash/EMPTY.BIN", "");
  EXPECT_EQ(FileByteSum(R"(C:\EMPTY.BIN)"), 0u);
  // A missing file sums to 0 just like an empty one, so the sum alone does not tell them apart.
  EXPECT_EQ(FileByteSum(R"(C:\MISSING.BIN)"), 0u);
  EXPECT_EQ(SysFileOpenCount(), 0u);
}

TEST_F(FileLibrary, DeleteAndRename) {
  Put("flash/A.TXT", "a");
  Put("flash/B.TXT", "b");
  // A plain POSIX rename would replace the target, so the entry has to refuse an existing one
  // itself.
  EXPECT_FALSE(SysFileRename(R"(C:\A.TXT)", R"(C:\B.TXT)")) << "the target exists";
  EXPECT_TRUE(SysFileRename(R"(C:\A.TXT)", R"(C:\C.TXT)"));
  EXPECT_EQ(Get("flash/C.TXT"), "a");
  EXPECT_TRUE(SysFileDelete(R"(C:\c.txt)"));
  EXPECT_FALSE(SysFileDelete(R"(C:\c.txt)"));
  EXPECT_FALSE(Exists("flash/C.TXT"));
}

} // namespace
