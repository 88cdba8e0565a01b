// Directory searches: DOS patterns, order, dots, attributes.

#include <map>
#include <vector>

#include "host/kernel/dos_crt.h"
#include "host/kernel/dos_wildcard.h"
#include "host/kernel/handles.h"
#include "host/kernel/win32_files.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

struct MatchCase {
  const char *pattern, *name;
  bool matches;
};

TEST(DosWildcard, MatchesAsFatDoes) {
  const MatchCase cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.*", ".", true},
      {"*", "..", true},
      {"pr*.DLL", "prPlcLink.DLL", true},
      {"PR*.dll", "prPlcLink.DLL", true},
      {"pr*.DLL", "pr.DLL", true},
      {"pr*.DLL", "extVar.DLL", false},
      {"pr*.DLL", "prPlcLink.DLL.bak", false},
      {"ext*.DLL", "extArg.DLL", true},
      {"*.", "README", true},
      {"*.", "A.TXT", false},
      {"*.TXT", "a.txt.bak", false},
      {"*.TXT", "a.b.txt", true},
      {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},
      {"??", "A", true},
      {"A?C", "A.C", false},
      {"HMI.INI", "hmi.ini", true},
      {"DEFAULT.PRG", "DEFAULT.PRGX", false},
      {"*.PRG", "DEFAULT.PRG", true},
  };
  for (const MatchCase &c : cases)
    EXPECT_EQ(host::dos::WildcardMatch(c.pattern, c.name), c.matches)
        << c.pattern << " ~ " << c.name;
}

// Fills C: with names in mixed case and offers the same listing through both interfaces, Win32 and
// the C run-time, so that a test can compare their results.
class DosFind : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    // Each file holds five bytes, which the size checks further down rely on.
    for (const char *name : {"Data/b.txt", "Data/A.TXT", "Data/README", "Data/c.dat", "hmi.ini",
                             "prPlcLink.DLL", "PRTWO.DLL", "extVar.DLL"})
      Put(std::string("flash/") + name, "12345");
    std::filesystem::create_directory(Host("flash/Data/Sub"));
    // The link leads to the temporary directory above the drive. None of the expected listings
    // contains "zout", so an entry that leaves the drive has to be left out.
    std::filesystem::create_directory_symlink(base_, Host("flash/Data/zout"));
  }

  // Returns the names in the order delivered, or an empty list if the search cannot start. It also
  // checks that the search ended because the entries ran out, and not through some other error.
  std::vector<std::string> Win32Names(const char *pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern, &data);
    if (search == INVALID_HANDLE_VALUE)
      return names;
    // The opening call has already filled in the first entry, so it is stored before the next one
    // is fetched.
    do
      names.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(search));
    return names;
  }

  // The run-time counterpart of Win32Names; here -1 marks a failed start and 0 from _findnext
  // means that another entry was delivered.
  std::vector<std::string> RuntimeNames(const char *pattern) {
    std::vector<std::string> names;
    _finddata_t data;
    intptr_t search = _findfirst(pattern, &data);
    if (search == -1)
      return names;
    do
      names.push_back(data.name);
    while (_findnext(search, &data) == 0);
    EXPECT_EQ(_findclose(search), 0);
    return names;
  }
};

using Names = std::vector<std::string>;

// The order ignores case: README comes after c.dat, though a plain byte comparison would put it
// before b.txt.
TEST_F(DosFind, ListsDotsFirstThenSortedByName) {
  const Names folder = {".", "..", "A.TXT", "b.txt", "c.dat", "README", "Sub"};
  EXPECT_EQ(Win32Names("C:\\Data\\*.*"), folder);
  EXPECT_EQ(Win32Names("c:/data/*"), folder);
  EXPECT_EQ(RuntimeNames("C:\\DATA\\*.*"), folder);
  EXPECT_EQ(Win32Names("C:\\Data\\*.TXT"), (Names{"A.TXT", "b.txt"}));
  // The dot entries and the folder Sub count as names without an extension.
  EXPECT_EQ(Win32Names("C:\\Data\\*."), (Names{".", "..", "README", "Sub"}));
  // The root of a drive has no "." and ".." entries.
  EXPECT_EQ(Win32Names("C:\\*.*"),
            (Names{"Data", "extVar.DLL", "hmi.ini", "prPlcLink.DLL", "PRTWO.DLL"}));
  EXPECT_EQ(Win32Names("pr*.DLL"), (Names{"prPlcLink.DLL", "PRTWO.DLL"}));
  EXPECT_EQ(Win32Names("C:\\HMI.INI"), (Names{"hmi.ini"}));
}

TEST_F(DosFind, ReportsWhatIsMissing) {
  WIN32_FIND_DATAA data;
  // Taken before the failing searches, so that the comparison at the end shows that none of them
  // left a handle open.
  const std::size_t handles = host::HandleCount();
  EXPECT_EQ(FindFirstFileA("C:\\Data\\*.xyz", &data), INVALID_HANDLE_VALUE);
  // The folder exists but nothing in it matches; a missing folder gives ERROR_PATH_NOT_FOUND
  // instead.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA("C:\\Nowhere\\*.*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // After the trailing backslash there is no name or pattern left to search for.
  EXPECT_EQ(FindFirstFileA("C:\\Data\\", &data), INVALID_HANDLE_VALUE);
  // The root has no parent to list, so a search cannot climb out of the drive.
  EXPECT_EQ(FindFirstFileA("C:\\..\\*", &data), INVALID_HANDLE_VALUE);
  _finddata_t found;
  EXPECT_EQ(_findfirst("*.xyz", &found), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x1234)));
  EXPECT_EQ(host::HandleCount(), handles);
}

TEST_F(DosFind, EntriesCarryAttributesSizesAndTimes) {
  // The attributes given replace the whole set, so the archive bit that a plain file shows is gone
  // from both files in the checks below.
  ASSERT_TRUE(SetFileAttributesA("C:\\Data\\b.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesA("C:\\Data\\c.dat", FILE_ATTRIBUTE_READONLY));
  _utimbuf times = {86400, 86400};
  ASSERT_EQ(_utime("C:\\Data\\A.TXT", &times), 0);

  _finddata_t data;
  intptr_t search = _findfirst("C:\\Data\\*", &data);
  ASSERT_NE(search, -1);
  // Keyed by the name as it is on disk, so the lookups below must use that exact spelling.
  std::map<std::string, _finddata_t> entries;
  do
    entries[data.name] = data;
  while (_findnext(search, &data) == 0);
  _findclose(search);
  EXPECT_EQ(entries["."].attrib, unsigned(_A_SUBDIR));
  EXPECT_EQ(entries["Sub"].attrib, unsigned(_A_SUBDIR));
  EXPECT_EQ(entries["A.TXT"].attrib, unsigned(_A_ARCH));
  EXPECT_EQ(entries["A.TXT"].time_write, 86400);
  EXPECT_EQ(entries["A.TXT"].size, 5u);
  EXPECT_EQ(entries["b.txt"].attrib, unsigned(_A_HIDDEN | _A_SYSTEM));
  EXPECT_EQ(entries["c.dat"].attrib, unsigned(_A_RDONLY)) << "set exactly as asked";

  WIN32_FIND_DATAA found;
  HANDLE handle = FindFirstFileA("C:\\Data\\A.TXT", &found);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FindClose(handle);
  // A FILETIME comes in two 32-bit halves: the high half is shifted up before the low half is
  // added.
  std::uint64_t ticks = (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                        found.ftLastWriteTime.dwLowDateTime;
  // The first number is the start of 1970 in FILETIME ticks; one day of 86400 seconds at
  // 10,000,000 ticks each is added.
  EXPECT_EQ(ticks, 116444736000000000ull + 86400ull * 10000000ull) << "UTC, 100 ns since 1601";
  EXPECT_EQ(found.nFileSizeLow, 5u);
  EXPECT_EQ(found.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(DosFind, TheListingIsTakenAtTheStart) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA("C:\\Data\\*.*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // Deleting while listing, as the file-transfer service's DELFILES does.
  Names seen;
  do {
    seen.push_back(data.cFileName);
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // Each file goes before the next entry is asked for. The search must still deliver all the
      // names it had at the start, without skipping or ending early.
      EXPECT_TRUE(DeleteFileA((std::string("C:\\Data\\") + data.cFileName).c_str()));
    }
  } while (FindNextFileA(search, &data));
  CloseHandle(search);
  EXPECT_EQ(seen, (Names{".", "..", "A.TXT", "b.txt", "c.dat", "README", "Sub"}));
  // A new search sees the deletions: only the folder and the dot entries remain.
  EXPECT_EQ(Win32Names("C:\\Data\\*.*"), (Names{".", "..", "Sub"}));
}

} // namespace
