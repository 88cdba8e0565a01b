// Dynamic libraries by DOS name, the version record and the file-system
// calls of the kernel.

#include <cstring>

#include "host/kernel/file_system.h"
#include "host/kernel/library.h"
#include "host/kernel/version.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

// Puts two candidates on C:, a copy of the built plug-in and a text file that only has the
// extension of a library, so that loading is judged by content as well as by name.
class Libraries : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::copy_file(TEST_PLUGIN_PATH, Host("flash/prTest.DLL"));
    Put("flash/notes.DLL", "not a library");
  }
};

TEST_F(Libraries, LoadsByDosNameAndFindsExports) {
  HMODULE module = LoadLibraryA("prtest.dll");
  ASSERT_NE(module, nullptr);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "plugin_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(module, "pr_DriverVersion"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  HMODULE again = LoadLibraryA("C:\\PRTEST"); // ".DLL" is added
  // A second load under another spelling returns the same module and counts one more use. Two
  // loads therefore need two FreeLibrary calls: after the first the export is still found, the
  // second ends the module's life, and a third is refused as an invalid handle.
  EXPECT_EQ(again, module);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_NE(GetProcAddress(module, "plugin_answer"), nullptr) << "still loaded once";
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(module, "plugin_answer"), nullptr);
}

TEST_F(Libraries, RefusesWhatIsNoLibrary) {
  EXPECT_EQ(LoadLibraryA("missing.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA("notes.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  // The path leads back to an existing library, yet it is refused because it climbs above the root
  // of C: on the way.
  EXPECT_EQ(LoadLibraryA("C:\\..\\flash\\prTest.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(LoadLibraryA(TEST_PLUGIN_PATH), nullptr) << "host paths are DOS paths on C:";
}

TEST(Version, FixedRecord) {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  // The record is all zero here, so its size field is 0.
  EXPECT_FALSE(GetVersionExA(&info)) << "the size must be set";
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_STREQ(info.szCSDVersion, "Panel host");
  EXPECT_EQ(info.dwBuildNumber, 1000u);
  EXPECT_EQ(info.dwMajorVersion, 1u);
}

TEST_F(Libraries, MountChecksTheDriveMap) {
  // The letter may be in either case and the backslash may be missing, but the drive must be in
  // the machine description.
  EXPECT_TRUE(EtsMountFileSystem("C:\\"));
  EXPECT_TRUE(EtsMountFileSystem("d:"));
  EXPECT_FALSE(EtsMountFileSystem("E:\\"));
  // A lone backslash names no drive.
  EXPECT_FALSE(EtsMountFileSystem("\\"));
  EXPECT_TRUE(EtsSelectFileSystem(0));
  EXPECT_FALSE(EtsSelectFileSystem(1));
}

} // namespace
