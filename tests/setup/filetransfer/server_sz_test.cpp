// The server against sz (lrzsz) on the line: uploads of every size that
// matters, several files and folders in one call, and the serial icon.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/setup/filetransfer/serial_icon_probe.h"
#include "tests/setup/filetransfer/server_fixture.h"

namespace {

// Each test puts its source files under src, runs the real sz with src as its working folder, and
// then checks what the server wrote under flash. The checks read flash only after Wait reports
// that sz has ended, since before that a file may be half written. A test stops at once if sz has
// not ended within kSzMs, and prints sz's own error output if it failed.
constexpr unsigned kSzMs = 120000;

TEST_F(FileTransferServer, SzUploadsArriveByteExactWithTheirTimes) {
  // The sizes cover an empty file, a single byte, both sides of 1024 and a longer run. The size
  // also seeds the pattern and shifts the time, so 1025 expects 1234568915 and a result left from
  // another round would not match.
  const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 100 * 1024};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string name = "up" + std::to_string(size) + ".bin";
    Put("src/" + name, Pattern(size, static_cast<unsigned>(size)));
    SetTime("src/" + name, 1234567890L + static_cast<long>(size));
    host::ChildProgram sz = StartOnLine("sz -q " + name, Host("src").string());
    ASSERT_TRUE(sz.Wait(kSzMs));
    EXPECT_TRUE(sz.Exited() && sz.ExitCode() == 0) << sz.Errors();
    const std::string got = Get("flash/" + name);
    EXPECT_TRUE(got == Pattern(size, static_cast<unsigned>(size)))
        << got.size() << " bytes arrived";
    EXPECT_EQ(Time("flash/" + name), 1234567890L + static_cast<long>(size));
  }
}

TEST_F(FileTransferServer, SzSendsThreeFilesAndFoldersInOneCall) {
  Put("src/a.txt", Pattern(3000, 1));
  Put("src/deep/er/b.txt", Pattern(70, 2));
  Put("src/c.txt", Pattern(0, 3));
  Put("flash/a.txt", "old content"); // replaced
  // The -f option makes sz send the path as given; without it b.txt would arrive without its
  // folders.
  host::ChildProgram sz = StartOnLine("sz -q -f a.txt deep/er/b.txt c.txt", Host("src").string());
  ASSERT_TRUE(sz.Wait(kSzMs));
  EXPECT_TRUE(sz.Exited() && sz.ExitCode() == 0) << sz.Errors();
  EXPECT_EQ(Get("flash/a.txt"), Pattern(3000, 1));
  EXPECT_EQ(Get("flash/deep/er/b.txt"), Pattern(70, 2));
  EXPECT_TRUE(Exists("flash/c.txt"));
  EXPECT_EQ(Get("flash/c.txt"), "");
  // Nothing is left of the temporary names.
  int entries = 0;
  // The count covers the top folder of flash only, and rfind from position 0 matches the prefix
  // just at the start of a name.
  for (const auto &e : std::filesystem::directory_iterator(Host("flash")))
    entries += e.path().filename().string().rfind("~ZM", 0) == 0;
  EXPECT_EQ(entries, 0);
}

TEST_F(FileTransferServer, SerialIconIsOnDuringATransferAndOffWhenIdle) {
  Put("src/big.bin", Pattern(60000));
  host::ChildProgram sz = StartOnLine("sz -q big.bin", Host("src").string());
  bool seenOn = false;
  for (int i = 0; i < 60000 && sz.Running(); ++i) {
    // Once seen, the icon stays noted, so a single sample during the transfer is enough.
    seenOn = seenOn || setup::stand_in::SerialIconOn();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(sz.Wait(kSzMs));
  EXPECT_TRUE(seenOn);
  bool off = false;
  // The icon may outlast sz, so it gets about five seconds to go out.
  for (int i = 0; i < 5000 && !off; ++i) {
    off = !setup::stand_in::SerialIconOn();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(off);
}

} // namespace
