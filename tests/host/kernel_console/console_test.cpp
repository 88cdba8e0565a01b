/*
 * Exercises the host console: output caught from stdio, the kernel's message call and another
 * thread, a console selection held per thread, and message levels taken from a loaded machine
 * description.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "host/kernel/kernel.h"
#include "host/kernel/machine.h"

namespace {

TEST(Console, CaptureSeesEverythingInOrder) {
  host::ConsoleCapture capture;
  std::printf("one %d\n", 1);
  EtsDisplayMessage("FetchImage() failed.%s", "\n");
  host::ConsoleWrite("Accept\n");
  // The join fixes the order, so the thread's line is in the capture before Text() is read.
  std::thread([] { std::printf("from a thread\n"); }).join();
  EXPECT_EQ(capture.Text(), "one 1\nFetchImage() failed.\nAccept\nfrom a thread\n");
  std::string all = capture.Stop();
  std::printf("after\n");
  EXPECT_EQ(all, "one 1\nFetchImage() failed.\nAccept\nfrom a thread\n");
  // Once Stop() has returned the text, the capture itself is empty.
  EXPECT_EQ(capture.Text(), "");
}

TEST(Console, SelectionBelongsToTheThread) {
  // The call returns the previous selection: 0 here, and 1 when it is set back.
  EXPECT_EQ(EtsSelectConsole(1), 0);
  std::thread([] {
    EXPECT_EQ(host::ConsoleSelected(), 0);
    EtsSelectConsole(1);
  }).join();
  EXPECT_EQ(EtsSelectConsole(0), 1);
  EXPECT_EQ(host::ConsoleSelected(), 0);
}

TEST(Console, MessageLevelsComeFromTheMachineDescription) {
  std::string path = testing::TempDir() + "levels.machine";
  std::ofstream(path) << "[MessageLevels]\nLoaderExampleMessageLevel=10\nMouse=0x1E\n";
  ASSERT_TRUE(host::MachineLoad(path));
  EXPECT_EQ(EtsGetMessageLevel("LoaderExampleMessageLevel"), 10u);
  // Names match in either case, and 0x1E is read as hexadecimal, giving 30.
  EXPECT_EQ(EtsGetMessageLevel("mouse"), 30u);
  EXPECT_EQ(EtsGetMessageLevel("Unknown"), 0u);
  EXPECT_EQ(EtsGetMessageLevel(nullptr), 0u);
}

} // namespace
