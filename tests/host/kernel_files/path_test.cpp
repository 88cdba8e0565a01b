// How DOS paths reach host files: drives, current folders, case, separators,
// and the walls around each drive.

#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "host/kernel/dos_crt.h"
#include "host/kernel/handles.h"
#include "host/kernel/win32_files.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

// Lays out the drives with three links. "out" leads above the drive, "in" stays inside it, and
// "dangling" points to a file outside that does not exist, so creating it through the link would
// show up there. The file secret.txt lies beside the drive folders and must not be reachable.
class DosPath : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    Put("flash/hmi.ini", "[x]\n");
    Put("flash/Data/Report.TXT", "report");
    std::filesystem::create_directory(Host("flash/Data/Sub"));
    Put("disk2/other.txt", "other");
    Put("secret.txt", "outside every drive");
    std::filesystem::create_directory_symlink(base_, Host("flash/out"));
    std::filesystem::create_directory_symlink("Data", Host("flash/in"));
    std::filesystem::create_symlink(base_ / "made-outside.txt", Host("flash/dangling"));
  }
};

struct PathCase {
  std::string path;
  DWORD error; // ERROR_SUCCESS: the path names an existing object
};

// Each path is only looked up, and its error tells how far it got. ERROR_FILE_NOT_FOUND means that
// just the last name is missing, ERROR_PATH_NOT_FOUND that something before it is missing, is no
// folder or has no drive, and ERROR_ACCESS_DENIED that the path leaves its drive. Dots and spaces
// at the end of a name are dropped, so "HMI.INI. " is found, but "..." is refused as a name.
TEST_F(DosPath, ResolvesOrRefusesEachPath) {
  const std::string tooLong = "C:\\" + std::string(300, 'A');
  const PathCase cases[] = {
      {"C:\\HMI.INI", ERROR_SUCCESS},
      {"c:/hmi.ini", ERROR_SUCCESS},
      {"HMI.INI", ERROR_SUCCESS},
      {".\\Hmi.Ini", ERROR_SUCCESS},
      {"C:HMI.INI", ERROR_SUCCESS},
      {"C:\\DATA\\report.txt", ERROR_SUCCESS},
      {"C:\\data\\SUB\\..\\Report.txt", ERROR_SUCCESS},
      {"C:\\\\Data\\.\\./Report.TXT", ERROR_SUCCESS},
      {"C:\\Data\\Sub\\", ERROR_SUCCESS},
      {"C:\\HMI.INI. ", ERROR_SUCCESS},
      {"C:\\Data.\\Report.TXT", ERROR_SUCCESS},
      {"C:\\...\\HMI.INI", ERROR_INVALID_NAME},
      {"C:\\", ERROR_SUCCESS},
      {"d:\\OTHER.TXT", ERROR_SUCCESS},
      {"C:\\IN\\Report.txt", ERROR_SUCCESS},
      {"C:\\NOTHERE.TXT", ERROR_FILE_NOT_FOUND},
      {"C:\\Nowhere\\x.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\Data\\Report.TXT\\x", ERROR_PATH_NOT_FOUND},
      {"C:\\HMI.INI\\", ERROR_PATH_NOT_FOUND},
      {"E:\\X", ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
      {"C:\\..\\secret.txt", ERROR_ACCESS_DENIED},
      {"..\\secret.txt", ERROR_ACCESS_DENIED},
      {"C:\\Data\\..\\..\\secret.txt", ERROR_ACCESS_DENIED},
      {"C:\\OUT\\secret.txt", ERROR_ACCESS_DENIED},
      {"C:\\dangling", ERROR_ACCESS_DENIED},
      {(base_ / "secret.txt").string(), ERROR_PATH_NOT_FOUND},
      {"/etc/passwd", ERROR_PATH_NOT_FOUND},
      {"C:\\*.INI", ERROR_INVALID_NAME},
      {"C:\\a|b", ERROR_INVALID_NAME},
      {"\\\\server\\share\\x", ERROR_INVALID_NAME},
      {tooLong, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const PathCase &c : cases) {
    // Cleared for each path, so that an error left by the one before cannot pass for this one's.
    SetLastError(ERROR_SUCCESS);
    DWORD attributes = GetFileAttributesA(c.path.c_str());
    DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

TEST_F(DosPath, NothingIsCreatedOrReadOutsideTheDrive) {
  // CREATE_ALWAYS through the dangling link would make the file outside the drive if the link were
  // simply followed.
  EXPECT_EQ(CreateFileA("C:\\dangling", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(dos_fopen("C:\\OUT\\secret.txt", "rb"), nullptr);
  EXPECT_EQ(dos_fopen("C:\\..\\made-outside.txt", "w"), nullptr);
  EXPECT_FALSE(CreateDirectoryA("C:\\OUT\\newdir", nullptr));
  EXPECT_FALSE(MoveFileA("C:\\HMI.INI", "C:\\OUT\\hmi.ini"));
  // These look in the temporary directory itself, one level above C:, where a leak through "out"
  // or ".." would land.
  EXPECT_FALSE(Exists("made-outside.txt"));
  EXPECT_FALSE(Exists("newdir"));
  EXPECT_FALSE(Exists("hmi.ini"));
  EXPECT_EQ(Get("secret.txt"), "outside every drive");
}

TEST_F(DosPath, CurrentFolderPerDriveAndCurrentDrive) {
  char text[MAX_PATH];
  // On success the result is the length without the closing zero: "C:\" gives 3 and "C:\Data"
  // gives 7. If the buffer is too small, the result is the size needed with the zero, so 8 for the
  // latter.
  ASSERT_EQ(GetCurrentDirectoryA(sizeof text, text), 3u);
  EXPECT_STREQ(text, "C:\\");
  EXPECT_EQ(_getdrive(), 3);

  ASSERT_TRUE(SetCurrentDirectoryA("data"));
  ASSERT_EQ(GetCurrentDirectoryA(sizeof text, text), 7u);
  EXPECT_STREQ(text, "C:\\Data"); // the name as it is on disk
  EXPECT_NE(GetFileAttributesA("report.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA("..\\hmi.ini"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA("..\\..\\secret.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetCurrentDirectoryA(7, text), 8u) << "too small: the size needed";

  // Drives count from A: = 1, so 4 is D:. It starts in its own root, whatever folder C: is in.
  ASSERT_EQ(_chdrive(4), 0);
  EXPECT_STREQ(_getcwd(text, sizeof text), "D:\\");
  EXPECT_NE(GetFileAttributesA("other.txt"), INVALID_FILE_ATTRIBUTES);
  // A drive letter without a backslash starts from the folder kept for that drive, here C:\Data,
  // although D: is current.
  EXPECT_NE(GetFileAttributesA("C:Report.txt"), INVALID_FILE_ATTRIBUTES) << "C: keeps its folder";
  EXPECT_EQ(_chdrive(5), -1) << "E: is not mapped";

  // A path with a drive letter changes the current drive too, from D: back to C:.
  ASSERT_EQ(_chdir("C:\\Data\\Sub"), 0);
  EXPECT_EQ(_getdrive(), 3);
  EXPECT_STREQ(_getcwd(text, sizeof text), "C:\\Data\\Sub");
  EXPECT_EQ(_getcwd(text, 5), nullptr);
  EXPECT_EQ(errno, ERANGE);

  // A file and a missing folder are both refused, as is the link that leaves the drive, and none
  // of these failed calls may move the current folder.
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\HMI.INI"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Nowhere"));
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\OUT"));
  EXPECT_STREQ(_getcwd(text, sizeof text), "C:\\Data\\Sub");

  EXPECT_FALSE(RemoveDirectoryA("C:\\Data\\Sub")) << "the current folder stays";
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

// Loading the second description replaces the drive map as a whole: C: is a new empty folder and
// is back at its root, and D:, which the description does not name, is gone.
TEST_F(DosPath, ANewMachineDescriptionResetsTheDrives) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Data"));
  std::filesystem::create_directory(Host("other-flash"));
  std::ofstream(Host("machine2.ini")) << "[Drives]\nC=other-flash\n";
  ASSERT_TRUE(host::MachineLoad(Host("machine2.ini").string()));
  char text[MAX_PATH];
  EXPECT_STREQ(_getcwd(text, sizeof text), "C:\\");
  EXPECT_EQ(GetFileAttributesA("C:\\HMI.INI"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(_chdrive(4), -1);
}

// The threads are offset by their number, so in the same round neighbours ask for different
// folders. The checks use full paths and just the drive letter, and so hold whichever folder is
// current at that moment.
TEST_F(DosPath, SeveralThreadsChangeAndUseFolders) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      char text[MAX_PATH];
      for (int i = 0; i < 100; ++i) {
        if (!SetCurrentDirectoryA((i + t) % 2 ? "C:\\Data" : "C:\\"))
          ++failures;
        if (GetFileAttributesA("C:\\Data\\Report.TXT") == INVALID_FILE_ATTRIBUTES)
          ++failures;
        if (GetCurrentDirectoryA(sizeof text, text) == 0 || text[0] != 'C')
          ++failures;
      }
    });
  // The threads use the counter by reference, so they must all have ended before it is read and
  // goes away.
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(failures, 0);
}

} // namespace
