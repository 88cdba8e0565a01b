// The directory entries on temporary drives: folder chains, listings,
// interleaved searches, long names, removing and renaming folders.

#include <cstring>
#include <string>
#include <vector>

#include "plclink/libs/dir_search.h"
#include "plclink/libs/sys_dir.h"
#include "tests/plclink/libs/file_library_drives.h"

namespace {

// Runs the directory entries against temporary host folders and compares their answers with what
// then lies on the host disk. Put and Host work on the host side, where drive C: is the folder
// flash and D: is disk2, while the SysDir calls take drive paths. A search has no close in these
// tests: it ends by being read until FALSE, and DirOpenCount then shows whether one was left
// behind.
class DirLibrary : public FileLibraryDrives {
protected:
  // A failed open gives 0, which skips the loop and returns an empty list, so tests for a missing
  // folder ask SysDirOpen itself.
  static std::vector<std::string> List(const char *directory) {
    std::vector<std::string> names;
    std::uint32_t search = SysDirOpen(directory);
    char name[kDirNameSize];
    while (search && SysDirRead(search, name, 0))
      names.push_back(name);
    EXPECT_FALSE(SysDirRead(search, name, 0)) << "a finished search is gone";
    return names;
  }
};

struct CreateCase {
  const char *path;
  bool result;
  const char *made; // host folder that exists afterwards (null: none checked)
};

TEST_F(DirLibrary, CreateMakesTheWholeChain) {
  Put("flash/FILE", "x");
  // 3 characters of drive and root plus 256 give 259. The single name is one character longer than
  // the 255 that common file systems take.
  const std::string long259 = "C:\\" + std::string(256, 'L');
  const CreateCase cases[] = {
      {R"(A\B\C)", true, "flash/A/B/C"},
      {R"(A\B\C)", true, "flash/A/B/C"}, // existing: TRUE
      {R"(\A\B\D\)", true, "flash/A/B/D"},
      {R"(C:\X\Y)", true, "flash/X/Y"},
      {R"(C:Z)", true, "flash/Z"},
      {R"(D:\Q\R)", true, "disk2/Q/R"},
      {R"(a\b\c\E)", true, "flash/A/B/C/E"}, // found without case
      {R"(FILE\SUB)", false, nullptr},       // a file is in the way
      {"FILE", false, nullptr},
      {long259.c_str(), false, nullptr},
      {"", true, nullptr}, // the root exists
  };
  for (const CreateCase &c : cases) {
    EXPECT_EQ(SysDirCreate(c.path), c.result) << c.path;
    if (c.made) {
      EXPECT_TRUE(std::filesystem::is_directory(Host(c.made))) << c.path;
    }
  }
  EXPECT_FALSE(Exists("flash/FILE/SUB"));
  // The case a\b\c\E had to reuse flash/A. Where the host tells upper and lower case apart, a
  // second folder would show up here.
  EXPECT_FALSE(Exists("flash/a")) << "no second spelling";
  EXPECT_FALSE(SysDirCreate(nullptr));
}

TEST_F(DirLibrary, ListingsPutTheDotsOfASubfolderFirst) {
  for (const char *name : {"DATA/b.txt", "DATA/A.TXT", "DATA/Sub/x", "TOP.TXT"})
    Put(std::string("flash/") + name, "1");
  // Names sort without regard to case, and the backslash that marks a folder takes no part: \Sub
  // comes after b.txt here, yet \DATA comes before TOP.TXT in the root below.
  const std::vector<std::string> data = {"\\.", "\\..", "A.TXT", "b.txt", "\\Sub"};
  EXPECT_EQ(List(R"(C:\DATA)"), data);
  EXPECT_EQ(List(R"(C:\DATA\)"), data) << "the same pattern";
  EXPECT_EQ(List(R"(c:\data/)"), data);
  EXPECT_EQ(List(R"(C:\)"), (std::vector<std::string>{"\\DATA", "TOP.TXT"}))
      << "no dots at the root";
  EXPECT_EQ(List(R"(C:\DATA\SUB)"), (std::vector<std::string>{"\\.", "\\..", "x"}));
  EXPECT_EQ(SysDirOpen(R"(C:\MISSING)"), 0u);
  EXPECT_EQ(SysDirOpen(nullptr), 0u);
  EXPECT_EQ(DirOpenCount(), 0u);
}

TEST_F(DirLibrary, InterleavedSearchesEachKeepTheirFirstName) {
  for (const char *name : {"ONE/a1", "ONE/a2", "TWO/b1", "TWO/b2", "TWO/b3"})
    Put(std::string("flash/") + name, "1");
  // Both searches are open before either is read, so a first name kept in one shared place would
  // be overwritten by the second open.
  std::uint32_t one = SysDirOpen(R"(C:\ONE)");
  std::uint32_t two = SysDirOpen(R"(C:\TWO)");
  ASSERT_NE(one, 0u);
  ASSERT_NE(two, 0u);
  ASSERT_NE(one, two);
  std::vector<std::string> a, b;
  char name[kDirNameSize];
  bool moreA = true, moreB = true;
  while (moreA || moreB) {
    // The flags keep a finished search from being read again: one answers FALSE in round 5, two in
    // round 6.
    if (moreB && (moreB = SysDirRead(two, name, 0)))
      b.push_back(name);
    if (moreA && (moreA = SysDirRead(one, name, 0)))
      a.push_back(name);
  }
  EXPECT_EQ(a, (std::vector<std::string>{"\\.", "\\..", "a1", "a2"}));
  EXPECT_EQ(b, (std::vector<std::string>{"\\.", "\\..", "b1", "b2", "b3"}));
  EXPECT_EQ(DirOpenCount(), 0u);
}

TEST_F(DirLibrary, NamesAndDirectoryTextsAreBounded) {
  const std::string longest(255, 'N');
  std::filesystem::create_directories(Host("flash/D/" + longest));
  std::uint32_t search = SysDirOpen(R"(C:\D)");
  ASSERT_NE(search, 0u);
  char name[300];
  for (int dots = 0; dots < 2; ++dots)
    ASSERT_TRUE(SysDirRead(search, name, 0));
  // The filler makes an overrun visible. The backslash and 254 letters fill name[0] to name[254],
  // the terminator goes to name[255], and name[256] must keep 0x7F.
  std::memset(name, 0x7F, sizeof name);
  ASSERT_TRUE(SysDirRead(search, name, 0));
  EXPECT_EQ(std::string(name), "\\" + longest.substr(0, 254)) << "cut at 255 characters";
  EXPECT_EQ(name[256], 0x7F) << "nothing past the terminator";
  EXPECT_FALSE(SysDirRead(search, name, 0));

  // "<text>\*" must fit 260 bytes.
  EXPECT_EQ(SysDirOpen(std::string(258, 'x').c_str()), 0u);
  // Again 5 + 253 = 258 characters, but this text starts with a folder that exists, so a missing
  // folder does not explain the 0.
  EXPECT_EQ(SysDirOpen(("C:\\D\\" + std::string(253, '\\')).c_str()), 0u);
  EXPECT_FALSE(SysDirRead(0, name, 0));
  EXPECT_FALSE(SysDirRead(0xDEAD, name, 0));
}

TEST_F(DirLibrary, RemoveAndRename) {
  Put("flash/FULL/x", "1");
  Put("flash/PLAIN.TXT", "1");
  std::filesystem::create_directories(Host("flash/EMPTY"));
  std::filesystem::create_directories(Host("flash/OLD/IN"));
  EXPECT_FALSE(SysDirRemove(R"(C:\FULL)"));
  EXPECT_TRUE(SysDirRemove("EMPTY"));
  EXPECT_FALSE(Exists("flash/EMPTY"));
  EXPECT_FALSE(SysDirRemove(R"(C:\EMPTY)"));
  EXPECT_FALSE(SysDirRename(R"(C:\PLAIN.TXT)", R"(C:\P2)")) << "a file is no folder";
  EXPECT_TRUE(Exists("flash/PLAIN.TXT"));
  EXPECT_FALSE(SysDirRename(R"(C:\OLD)", R"(C:\FULL)")) << "the target exists";
  EXPECT_TRUE(SysDirRename("OLD", R"(\NEW)"));
  EXPECT_TRUE(std::filesystem::is_directory(Host("flash/NEW/IN")));
  EXPECT_FALSE(SysDirRename(std::string(260, 'x').c_str(), "Y"));

  unsigned char record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(DIRECTORY_INFOinit(record, 0), 1);
  EXPECT_EQ(record[7], 8) << "left as it was";
  iec::FILETIME times{5, 6, 7};
  // This init clears the times and returns its second argument, whereas DIRECTORY_INFOinit
  // answered 1 to a 0.
  EXPECT_EQ(DIRFILETIMEinit(&times, 0x42), 0x42);
  EXPECT_EQ(times.creation | times.lastAccess | times.lastWrite, 0u);
}

} // namespace
