// The Win32 file calls: handles and transfers, renames, attributes, folders,
// and the device names that reach the registered opener.

#include <sys/stat.h>

#include <cstring>

#include "host/kernel/handles.h"
#include "host/kernel/win32_files.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

using Win32Files = TempDrives;

// Opens with fixed sharing and attributes, so that the tests vary just the access and the
// disposition. The caller closes the handle.
HANDLE Open(const char *name, DWORD access, DWORD disposition) {
  return CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

TEST_F(Win32Files, WritesSeeksAndReads) {
  // Compared again after CloseHandle, to show that the file's handle was given back.
  const std::size_t handles = host::HandleCount();
  HANDLE file = Open("C:\\NEW.BIN", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A file made anew leaves ERROR_SUCCESS, whereas replacing an existing one leaves
  // ERROR_ALREADY_EXISTS, as CreationRules checks.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);
  EXPECT_EQ(GetFileSize(file, nullptr), 11u);
  // The file holds 11 bytes, so from 6 on a read of 16 can deliver only the 5 bytes of "world".
  // The zeroed buffer supplies the closing zero.
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  char text[16] = {};
  ASSERT_TRUE(ReadFile(file, text, sizeof text, &done, nullptr));
  EXPECT_EQ(done, 5u);
  EXPECT_STREQ(text, "world");
  // At the end of the file a read succeeds with a count of 0, so a reading loop must look at the
  // count and not just at the result.
  ASSERT_TRUE(ReadFile(file, text, sizeof text, &done, nullptr)) << "the end is no error";
  EXPECT_EQ(done, 0u);
  // Five back from the end at 11 gives 6; seven back from there would be -1, which is refused.
  EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(file, -7, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LONG high = 0;
  // With a pointer given, the upper half of the position goes in and comes back through it, and
  // stays 0 for so small a file.
  EXPECT_EQ(SetFilePointer(file, 2, &high, FILE_BEGIN), 2u);
  EXPECT_EQ(high, 0);
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(Get("flash/NEW.BIN"), "hello world");
  EXPECT_EQ(host::HandleCount(), handles);
  // The closed handle must be refused and not reach the file any more.
  EXPECT_FALSE(ReadFile(file, text, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32Files, CreationRules) {
  Put("flash/old.txt", "old");
  // The open succeeds and still sets ERROR_ALREADY_EXISTS. This is how a caller learns whether the
  // file was there before, so the last error alone is no sign of failure.
  HANDLE file = Open("C:\\OLD.TXT", GENERIC_READ, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(file);
  EXPECT_EQ(Open("C:\\OLD.TXT", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(Open("C:\\MISSING.TXT", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("C:\\NoDir\\x.txt", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The dispositions run from 1 to 5, so 6 is refused as a parameter even though the file exists.
  EXPECT_EQ(Open("C:\\OLD.TXT", GENERIC_READ | GENERIC_WRITE, 6), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::filesystem::create_directory(Host("flash/Folder"));
  // A folder exists but cannot be opened as a file, so the error is one of access and not of a
  // missing name.
  EXPECT_EQ(Open("C:\\Folder", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // CREATE_ALWAYS empties the existing file under its old spelling and does not make a second one
  // beside it that differs only in case.
  file = Open("C:\\old.TXT", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  DWORD done;
  EXPECT_FALSE(ReadFile(file, &done, 1, &done, nullptr)) << "opened for writing only";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(file);
  EXPECT_EQ(Get("flash/old.txt"), "") << "emptied, and its name kept";
}

// A host rename would silently replace the target, so the layer has to refuse first. The target is
// also found when it is spelled in another case.
TEST_F(Win32Files, MoveFileRefusesAnExistingTargetAndKeepsBoth) {
  Put("flash/hmi.ini", "first");
  Put("flash/Other.INI", "second");
  EXPECT_FALSE(MoveFileA("C:\\HMI.INI", "C:\\other.ini"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Get("flash/hmi.ini"), "first");
  EXPECT_EQ(Get("flash/Other.INI"), "second");

  EXPECT_FALSE(MoveFileA("C:\\missing.ini", "C:\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Both drives are folders in the same temporary directory, so the host could do the move; the
  // refusal goes by the DOS drives.
  EXPECT_FALSE(MoveFileA("C:\\hmi.ini", "D:\\hmi.ini"));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);

  // Ignoring case, the target is the source itself, and this must not count as an existing target.
  ASSERT_TRUE(MoveFileA("C:\\hmi.ini", "C:\\HMI.INI")) << "only the spelling changes";
  EXPECT_TRUE(Exists("flash/HMI.INI"));
  EXPECT_FALSE(Exists("flash/hmi.ini"));

  std::filesystem::create_directory(Host("flash/Dir"));
  ASSERT_TRUE(MoveFileA("C:\\HMI.INI", "C:\\dir\\moved.ini"));
  EXPECT_EQ(Get("flash/Dir/moved.ini"), "first");
  // A folder moves with what is in it.
  ASSERT_TRUE(MoveFileA("C:\\DIR", "C:\\Renamed"));
  EXPECT_EQ(Get("flash/Renamed/moved.ini"), "first");
}

TEST_F(Win32Files, ReadOnlyComesFromTheWriteBitAndHolds) {
  Put("flash/locked.txt", "keep");
  ASSERT_TRUE(SetFileAttributesA("C:\\LOCKED.TXT", FILE_ATTRIBUTE_READONLY));
  struct stat status;
  // Looks past the layer at the host file: the read-only attribute is held as the owner's missing
  // write permission.
  ASSERT_EQ(stat(Host("flash/locked.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & S_IWUSR, 0u);
  // Just the read-only bit is left, because setting attributes replaces the archive bit as well.
  EXPECT_EQ(GetFileAttributesA("C:\\LOCKED.TXT"), FILE_ATTRIBUTE_READONLY);

  EXPECT_EQ(Open("C:\\LOCKED.TXT", GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Only reading is asked for, but CREATE_ALWAYS would empty the file, so the attribute has to
  // stop this too.
  EXPECT_EQ(Open("C:\\LOCKED.TXT", GENERIC_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileA("C:\\LOCKED.TXT"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get("flash/locked.txt"), "keep");

  HANDLE file = Open("C:\\LOCKED.TXT", GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // FILE_ATTRIBUTE_NORMAL clears the set and gives the write permission back, which the deletion
  // below needs. It is also what a file with no attribute bits reports.
  ASSERT_TRUE(SetFileAttributesA("C:\\LOCKED.TXT", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA("C:\\LOCKED.TXT"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileA("C:\\LOCKED.TXT"));
  EXPECT_FALSE(Exists("flash/locked.txt"));
}

TEST_F(Win32Files, HiddenSystemAndArchiveFollowTheFile) {
  HANDLE file = CreateFileA("C:\\LOG001.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_HIDDEN, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // A new file gets the archive bit in addition to the attributes asked for at its creation.
  EXPECT_EQ(GetFileAttributesA("C:\\LOG001.TXT"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  // Setting replaces the hidden and archive bits. The move must then carry the system bit to the
  // new name without adding any other.
  ASSERT_TRUE(SetFileAttributesA("C:\\LOG001.TXT", FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(MoveFileA("C:\\LOG001.TXT", "C:\\LOG002.TXT"));
  EXPECT_EQ(GetFileAttributesA("C:\\LOG002.TXT"), FILE_ATTRIBUTE_SYSTEM);
  // Opening for writing and closing again is enough to bring the archive bit back; no byte is
  // written here.
  file = Open("C:\\LOG002.TXT", GENERIC_WRITE, OPEN_EXISTING);
  CloseHandle(file);
  EXPECT_EQ(GetFileAttributesA("C:\\LOG002.TXT"), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE)
      << "writing sets the archive bit";

  // This file is made on the host, past the layer, so no attributes were ever set for it, and it
  // reports the archive bit by default.
  Put("flash/plain.txt", "x");
  EXPECT_EQ(GetFileAttributesA("C:\\plain.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesA("C:\\"), FILE_ATTRIBUTE_DIRECTORY);
}

// A file removed behind the layer's back frees its inode, and ext4 hands it
// to the next file or folder made in that folder at once, even within the
// same tick of the file system's clock (so the same birth time too).
TEST_F(Win32Files, WhatTakesTheInodeOfARemovedFileStartsPlain) {
  // The same object under its host path and its DOS path, with the attributes it must show when
  // nothing was set for it.
  struct Newcomer {
    const char *host, *dos;
    DWORD attributes;
  };
  const Newcomer newcomers[] = {{"flash/NEW.TXT", "C:\\NEW.TXT", FILE_ATTRIBUTE_ARCHIVE},
                                {"flash/NEWDIR", "C:\\NEWDIR", FILE_ATTRIBUTE_DIRECTORY}};
  // Each pass frees the inode again at its end, so the file and the folder take turns over several
  // rounds at being the next to get it.
  for (int round = 0; round < 3; ++round)
    for (const Newcomer &newcomer : newcomers) {
      SCOPED_TRACE(newcomer.dos);
      Put("flash/ACCESS.INI", "x");
      ASSERT_TRUE(
          SetFileAttributesA("C:\\ACCESS.INI", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
      // Removed through the host and not through DeleteFileA, so the layer is not told that the
      // file with the attributes is gone.
      std::filesystem::remove(Host("flash/ACCESS.INI"));
      if (newcomer.attributes & FILE_ATTRIBUTE_DIRECTORY)
        std::filesystem::create_directory(Host(newcomer.host));
      else
        Put(newcomer.host, "y");
      // Attributes still tied to the old file would show up here as hidden and system.
      EXPECT_EQ(GetFileAttributesA(newcomer.dos), newcomer.attributes);
      std::filesystem::remove(Host(newcomer.host));
    }
}

TEST_F(Win32Files, FoldersAndDeletion) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Logs", nullptr));
  EXPECT_FALSE(CreateDirectoryA("C:\\LOGS", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last folder of a path is created; the missing parent A is an error.
  EXPECT_FALSE(CreateDirectoryA("C:\\A\\B", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  Put("flash/Logs/one.log", "1");
  // The folder must be empty, so this fails until one.log is deleted, and then the same call
  // succeeds.
  EXPECT_FALSE(RemoveDirectoryA("C:\\logs"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(DeleteFileA("C:\\logs")) << "a folder is no file";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The two removal calls do not stand in for each other: a folder given to DeleteFileA is denied,
  // and a file given here is reported as no folder.
  EXPECT_FALSE(RemoveDirectoryA("C:\\logs\\one.log"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(DeleteFileA("c:\\LOGS\\ONE.LOG"));
  EXPECT_FALSE(DeleteFileA("c:\\LOGS\\ONE.LOG"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectoryA("C:\\logs"));
  // The root of a drive stays, even though C: is empty by now.
  EXPECT_FALSE(RemoveDirectoryA("C:\\"));
  EXPECT_FALSE(Exists("flash/Logs"));
}

TEST_F(Win32Files, FileTimesAreUtc) {
  Put("flash/stamp.txt", "x");
  struct stat status;
  ASSERT_EQ(stat(Host("flash/stamp.txt").c_str(), &status), 0);
  HANDLE file = Open("C:\\STAMP.TXT", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME creation, access, write;
  ASSERT_TRUE(GetFileTime(file, &creation, &access, &write));
  CloseHandle(file);
  // Joins the two 32-bit halves into one count of 100 ns ticks.
  std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(write.dwHighDateTime) << 32) | write.dwLowDateTime);
  // Subtracting the ticks between 1601 and 1970 and dividing by 10,000,000 gives Unix seconds. The
  // fraction is cut off, since st_mtime holds whole seconds.
  EXPECT_EQ((ticks - 116444736000000000LL) / 10000000LL, status.st_mtime);
  std::int64_t born = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime);
  // The creation time is only checked to lie after 1970, as struct stat gives no birth time to
  // compare it with.
  EXPECT_GT(born, 116444736000000000LL);
}

// A device that echoes what is written to it.
class Loopback : public host::StreamObject {
public:
  // Hands out at most size bytes from the front and then drops them, so each byte is read once.
  // With nothing waiting it succeeds with a count of 0 and does not block.
  DWORD Read(void *buffer, DWORD size, DWORD &done) override {
    done = static_cast<DWORD>(std::min<std::size_t>(size, data_.size()));
    std::memcpy(buffer, data_.data(), done);
    data_.erase(0, done);
    return ERROR_SUCCESS;
  }
  // Takes everything at once, so there is no partial write.
  DWORD Write(const void *buffer, DWORD size, DWORD &done) override {
    data_.append(static_cast<const char *>(buffer), size);
    done = size;
    return ERROR_SUCCESS;
  }

private:
  // What was written and not yet read, oldest first.
  std::string data_;
};

TEST_F(Win32Files, DeviceNamesGoToTheRegisteredOpener) {
  // A null opener brings back the default, so this test starts from a known state whatever was
  // registered before.
  host::RegisterDeviceOpener(nullptr); // the serial ports' opener is the default
  EXPECT_EQ(Open("COM1", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  std::vector<std::string> asked;
  // The opener holds references to this test's locals, so it has to be unregistered before the
  // test ends. It reports failure through an empty pointer, and the error it sets becomes the last
  // error of the failed open.
  host::RegisterDeviceOpener([&](const std::string &device, DWORD access, DWORD &error) {
    asked.push_back(device);
    EXPECT_EQ(access, GENERIC_READ | GENERIC_WRITE);
    if (device != "COM3") {
      error = ERROR_ACCESS_DENIED;
      return std::shared_ptr<host::StreamObject>();
    }
    // Each open gets a Loopback of its own, so nothing is left over from the handle before.
    return std::shared_ptr<host::StreamObject>(std::make_shared<Loopback>());
  });
  // The plain name, the lower-case one with a colon and the device path all reach the opener as
  // "COM3".
  for (const char *name : {"COM3", "com3:", "\\\\.\\COM3"}) {
    HANDLE port = Open(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << name;
    DWORD done = 0;
    char text[8] = {};
    EXPECT_TRUE(WriteFile(port, "ping", 4, &done, nullptr));
    EXPECT_TRUE(ReadFile(port, text, sizeof text, &done, nullptr));
    EXPECT_STREQ(text, "ping");
    // A device is a stream without a position, so seeking fails.
    EXPECT_EQ(SetFilePointer(port, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(CloseHandle(port));
  }
  EXPECT_EQ(Open("COM2", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // COM0 is no device name, so the opener is not asked for it.
  EXPECT_EQ(Open("COM0", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open("C:\\COM3", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE)
      << "a file of that name, not the device";
  host::RegisterDeviceOpener(nullptr);
  // Three opens of COM3 and the refused COM2 reached the opener; COM0 and the file path C:\COM3
  // did not.
  EXPECT_EQ(asked, (std::vector<std::string>{"COM3", "COM3", "COM3", "COM2"}));
}

} // namespace
