// The C run-time calls on DOS paths: streams in text and binary mode,
// existence and status, folders, renames, temporary names, descriptors.

#include <cerrno>
#include <cstring>

#include "host/kernel/dos_crt.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

using DosRuntime = TempDrives;

// Reads from the current position until fread returns 0, so the result is what the stream's mode
// delivers, after any CR LF translation. The caller still has to close the stream.
std::string ReadAll(FILE *stream) {
  std::string text;
  char block[1000];
  for (std::size_t got; (got = fread(block, 1, sizeof block, stream)) > 0;)
    text.append(block, got);
  return text;
}

TEST_F(DosRuntime, TextModeWritesCrLfAndReadsLf) {
  FILE *out = dos_fopen("C:\\HMI.INI", "w");
  ASSERT_NE(out, nullptr);
  fprintf(out, "[OPTION]\nlocal=0\n");
  fclose(out);
  // Get reads the host file in binary, so it shows the bytes on disk and not the translated text.
  EXPECT_EQ(Get("flash/HMI.INI"), "[OPTION]\r\nlocal=0\r\n");

  FILE *in = dos_fopen("c:\\hmi.ini", "r");
  ASSERT_NE(in, nullptr);
  char line[64];
  ASSERT_NE(fgets(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "[OPTION]\n");
  fclose(in);

  in = dos_fopen("HMI.INI", "rb");
  ASSERT_NE(in, nullptr);
  // Binary mode hands the CR through. The bare name is found because the current folder is the
  // root of C:.
  EXPECT_EQ(ReadAll(in), "[OPTION]\r\nlocal=0\r\n");
  fclose(in);
}

TEST_F(DosRuntime, TextModeReadsAcrossBlockEdges) {
  // CR LF pairs and lone CRs around the stream's block edges.
  std::string raw, expected;
  // The two strings grow together: raw is what lies on disk, expected what text mode must return.
  // For i = 0, raw gets "a\r\n\r" and expected gets "a\n\r".
  for (int i = 0; i < 20000; ++i) {
    char c = static_cast<char>('a' + i % 26);
    raw += c;
    expected += c;
    if (i % 97 == 0 || (i > 4090 && i < 4100) || (i > 8185 && i < 8195)) {
      raw += "\r\n";
      expected += "\n";
    }
    if (i % 1013 == 0) {
      // The next byte is a letter, so this CR is no part of a line end and must survive the
      // translation.
      raw += "\r";
      expected += "\r";
    }
  }
  Put("flash/long.txt", raw);
  FILE *in = dos_fopen("C:\\LONG.TXT", "rt");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadAll(in), expected);
  fclose(in);
}

TEST_F(DosRuntime, UpdateModeRewritesInPlace) {
  // As the boot sequence treats its start record: read, seek back, rewrite.
  std::string record(200, '\0');
  // Bytes 100 to 103 hold "skip"; clearing byte 100 later leaves "kip" from 101 on.
  record.replace(100, 4, "skip");
  Put("flash/start.arg", record);
  FILE *file = dos_fopen(".\\start.arg", "r+");
  ASSERT_NE(file, nullptr);
  char buffer[200];
  ASSERT_EQ(fread(buffer, 1, sizeof buffer, file), 200u);
  buffer[100] = 0;
  // The read leaves the position at 200. C asks for a positioning call between reading and writing
  // on an update stream, and without it the record would not be rewritten from its start.
  ASSERT_EQ(fseek(file, 0, SEEK_SET), 0);
  ASSERT_EQ(fwrite(buffer, 1, sizeof buffer, file), 200u);
  fclose(file);
  // The length is still 200, so the write replaced the record and added nothing.
  EXPECT_EQ(Get("flash/start.arg"), std::string(200, '\0').replace(101, 3, "kip"));
}

TEST_F(DosRuntime, OpenModes) {
  Put("flash/log.txt", "one");
  FILE *file = dos_fopen("C:\\LOG.TXT", "ab");
  ASSERT_NE(file, nullptr);
  fputs("two", file);
  fclose(file);
  file = dos_fopen("C:\\LOG.TXT", "a");
  ASSERT_NE(file, nullptr);
  // Append in text mode turns the LF into CR LF, while the binary append before it added its bytes
  // unchanged.
  fputs("3\n", file);
  fclose(file);
  EXPECT_EQ(Get("flash/log.txt"), "onetwo3\r\n");

  // With "x" an existing file is an error, so the log is neither opened nor emptied.
  EXPECT_EQ(dos_fopen("C:\\LOG.TXT", "wx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dos_fopen("C:\\MISSING.TXT", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dos_fopen("C:\\LOG.TXT", "q"), nullptr);
  EXPECT_EQ(errno, EINVAL);

  // With the write permission gone, each mode that could write is refused and plain reading still
  // works. The last check of the content shows that the refused "w" did not empty the file first.
  ASSERT_EQ(_chmod("C:\\LOG.TXT", _S_IREAD), 0);
  EXPECT_EQ(dos_fopen("C:\\LOG.TXT", "w"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(dos_fopen("C:\\LOG.TXT", "a+"), nullptr);
  file = dos_fopen("C:\\LOG.TXT", "rb");
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_EQ(Get("flash/log.txt"), "onetwo3\r\n");
}

TEST_F(DosRuntime, AccessStatAndChmod) {
  Put("flash/HMI.EXE", "MZ");
  std::filesystem::create_directory(Host("flash/Dir"));
  EXPECT_EQ(_access(".\\HMI.EXE", 0), 0);
  // Mode 6 asks for reading (4) and writing (2) together.
  EXPECT_EQ(_access(".\\hmi.exe", 6), 0);
  EXPECT_EQ(_access("C:\\Dir", 0), 0);
  EXPECT_EQ(_access("calib", 0), -1);
  EXPECT_EQ(errno, ENOENT);
  // Mode 1 is not one of the run-time's modes 0, 2, 4 and 6, so it is a bad argument and not a
  // missing right.
  EXPECT_EQ(_access("HMI.EXE", 1), -1);
  EXPECT_EQ(errno, EINVAL);

  ASSERT_EQ(_chmod("HMI.EXE", _S_IREAD), 0);
  EXPECT_EQ(_access("HMI.EXE", 2), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_access("HMI.EXE", 4), 0);

  struct _stat status;
  ASSERT_EQ(_stat("C:\\HMI.EXE", &status), 0);
  EXPECT_EQ(status.st_mode & _S_IFMT, unsigned(_S_IFREG));
  EXPECT_EQ(status.st_mode & _S_IWRITE, 0u);
  EXPECT_NE(status.st_mode & _S_IREAD, 0u);
  EXPECT_EQ(status.st_size, 2);
  // st_dev counts drives from A: = 0, so C: is 2, whereas _getdrive counts from 1 and gives 3 for
  // C:.
  EXPECT_EQ(status.st_dev, 2u) << "drive C:";
  ASSERT_EQ(_chmod("HMI.EXE", _S_IREAD | _S_IWRITE), 0);
  ASSERT_EQ(_stat("C:\\HMI.EXE", &status), 0);
  EXPECT_NE(status.st_mode & _S_IWRITE, 0u);
  // A folder may be named with a trailing backslash, and in any case.
  ASSERT_EQ(_stat("C:\\dir\\", &status), 0);
  EXPECT_EQ(status.st_mode & _S_IFMT, unsigned(_S_IFDIR));
  EXPECT_EQ(_stat("C:\\none", &status), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(DosRuntime, FoldersRemoveAndRename) {
  ASSERT_EQ(_mkdir("C:\\A"), 0);
  // The name differs only in case, so it is the same folder.
  EXPECT_EQ(_mkdir("c:\\a"), -1);
  EXPECT_EQ(errno, EEXIST);
  ASSERT_EQ(_mkdir("C:\\A\\B"), 0);
  // A folder must be empty to be removed, so B has to go before A.
  EXPECT_EQ(_rmdir("C:\\A"), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_EQ(_rmdir("C:\\A\\B"), 0);
  EXPECT_EQ(_rmdir("C:\\A"), 0);

  Put("flash/one.txt", "1");
  Put("flash/two.txt", "2");
  // Unlike the POSIX rename, this one does not replace an existing target; both files must keep
  // their content.
  EXPECT_EQ(dos_rename("C:\\ONE.TXT", "C:\\TWO.TXT"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(Get("flash/one.txt"), "1");
  EXPECT_EQ(Get("flash/two.txt"), "2");
  EXPECT_EQ(dos_remove("two.txt"), 0);
  EXPECT_EQ(dos_rename("ONE.TXT", "TWO.TXT"), 0);
  EXPECT_EQ(Get("flash/TWO.TXT"), "1");
  EXPECT_EQ(_unlink("two.txt"), 0);
  EXPECT_EQ(_unlink("two.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(DosRuntime, TemporaryNamesAreFreeInTheCurrentFolder) {
  char first[DOS_L_TMPNAM], second[DOS_L_TMPNAM];
  ASSERT_NE(dos_tmpnam(first), nullptr);
  // The first name is put to use before the second is asked for, so the second call has to step
  // past an existing file.
  FILE *file = dos_fopen(first, "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  ASSERT_NE(dos_tmpnam(second), nullptr);
  EXPECT_STRNE(first, second);
  EXPECT_EQ(_access(second, 0), -1);
  // The name comes without a drive or folder, so it lands in the current folder, which is the root
  // of C:.
  EXPECT_TRUE(Exists(std::string("flash/") + first));
}

TEST_F(DosRuntime, DescriptorsTimesAndFreeSpace) {
  Put("flash/DEFAULT.PRG", std::string(1234, 'x'));
  int descriptor = _open("C:\\default.prg", _O_RDONLY | _O_BINARY);
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(_filelength(descriptor), 1234);
  EXPECT_EQ(_close(descriptor), 0);
  EXPECT_EQ(_open("C:\\none.prg", _O_RDONLY), -1);
  descriptor = _open("C:\\new.prg", _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
  ASSERT_GE(descriptor, 0);
  _close(descriptor);
  // _O_EXCL together with _O_CREAT fails once the file exists, here from the open just above.
  EXPECT_EQ(_open("C:\\new.prg", _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE), -1);

  // The access time comes first and the modification time second, so the two differ by a day to
  // show if they were swapped.
  _utimbuf times = {86400, 2 * 86400};
  ASSERT_EQ(_utime("C:\\DEFAULT.PRG", &times), 0);
  struct _stat status;
  ASSERT_EQ(_stat("C:\\DEFAULT.PRG", &status), 0);
  EXPECT_EQ(status.st_mtime, 2 * 86400);
  EXPECT_EQ(status.st_atime, 86400);

  _diskfree_t space;
  // Drive 0 means the current drive; other numbers count from A: = 1, so 5 is E:.
  ASSERT_EQ(_getdiskfree(0, &space), 0u);
  EXPECT_EQ(space.bytes_per_sector, 512u);
  EXPECT_GE(space.sectors_per_cluster, 1u);
  EXPECT_GE(space.total_clusters, space.avail_clusters);
  EXPECT_NE(_getdiskfree(5, &space), 0u) << "E: is not mapped";
}

} // namespace
