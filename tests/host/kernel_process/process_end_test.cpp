// The start and the end of panel processes, seen from outside: each case
// starts a child program through the program starter.
#include <gtest/gtest.h>

#include "host/kernel/process.h"
#include "host/kernel/program_starter.h"

namespace {

// Bounds the wait for a child that hangs; it is no expected running time.
constexpr unsigned kWatchdogMs = 60000;

// What the kernel image's start-up rows and hooks print before main.
const std::string kStartup = "row Early\n"
                             "pool 0\npool 1\npool 2\n"
                             "row Fix\n"
                             "mouse raise\n";

// Starts the child with its output captured and returns it after waiting for its end. The checks
// are EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value;
// after a failure the caller's own checks still run.
host::ChildProgram RunChild(const char *program, std::vector<std::string> arguments) {
  host::ProgramStart start;
  start.program = program;
  start.arguments = std::move(arguments);
  start.captureOutput = true;
  host::ChildProgram child = host::ChildProgram::Start(start);
  EXPECT_TRUE(child.Started());
  EXPECT_TRUE(child.Wait(kWatchdogMs));
  return child;
}

// The image's pool hook starts pool 1 at 0x200000 bytes past the extended memory base 0x100000.
// The skipped range is what the child reports as kept, and it writes to the first and last byte
// there to prove the range usable.
TEST(ProcessStart, InsertedRowsRunInPlaceBeforeMain) {
  host::ChildProgram child = RunChild(KERNEL_IMAGE_CHILD, {"main"});
  EXPECT_EQ(child.ExitCode(), 0) << child.Errors();
  EXPECT_EQ(child.Output(), kStartup + "main\n"
                                       "kept 0x100000 0x200000\n"
                                       "mouse type 3\n"
                                       "descriptor 3\n");
}

TEST(ProcessStart, PlainProgramRunsNoHooksAndKeepsNoMemoryFree) {
  host::ChildProgram child = RunChild(PLAIN_CHILD, {"main"});
  EXPECT_EQ(child.ExitCode(), 0) << child.Errors();
  EXPECT_EQ(child.Output(), "main\nkept 0 0\nmouse type 0\ndescriptor 0\n");
}

// The hook calls the exit handlers itself, so the callback lines fall between its own two lines,
// in order of registration.
TEST(ProcessEnd, ExitProcessGivesTheHookTheEndAndEndsWithTheCode) {
  host::ChildProgram child = RunChild(KERNEL_IMAGE_CHILD, {"exit", "7"});
  EXPECT_EQ(child.ExitCode(), 7) << child.Errors();
  EXPECT_EQ(child.Output(),
            kStartup + "exit\nhook 7\ncallback 1 code 7\ncallback 2 code 7\nhook returns\n");
}

TEST(ProcessEnd, ExitProcessWithoutHookRunsTheExitCallbacks) {
  host::ChildProgram child = RunChild(PLAIN_CHILD, {"exit", "3"});
  EXPECT_EQ(child.ExitCode(), 3) << child.Errors();
  EXPECT_EQ(child.Output(), "exit\ncallback 1 code 3\ncallback 2 code 3\n");
}

// The first callback calls ExitProcess(9) while ExitProcess(4) is still under way. The inner call
// wins: the status is 9 and the second callback never prints.
TEST(ProcessEnd, ExitProcessFromAnExitCallbackEndsAtOnce) {
  host::ChildProgram child = RunChild(PLAIN_CHILD, {"exit-again"});
  EXPECT_EQ(child.ExitCode(), 9) << child.Errors();
  EXPECT_EQ(child.Output(), "exit again\n");
}

// The child flushes its output before the reset and then prints one more word without a flush.
// That word must be absent here.
TEST(ProcessEnd, ResetEndsAtOnceWithTheResetStatus) {
  host::ChildProgram child = RunChild(KERNEL_IMAGE_CHILD, {"reset"});
  ASSERT_TRUE(child.Exited());
  EXPECT_EQ(child.ExitCode(), host::kResetExitStatus);
  EXPECT_EQ(child.Output(), kStartup + "before reset\n") << "nothing is flushed";
}

} // namespace
