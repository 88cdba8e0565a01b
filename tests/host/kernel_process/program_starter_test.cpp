/*
 * Runs real child processes through host::ChildProgram and checks their output, exit status,
 * signal, folder and environment. Cases that need a script go through Shell and wait for the
 * child's end or its first line before they read results. The kill case also follows a grandchild
 * through /proc, which ties it to Linux. The last case starts nothing and only inspects the
 * command line that ProgramCommand builds.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <unistd.h>

#include "host/kernel/emulator.h"
#include "host/kernel/program_starter.h"

namespace {

constexpr unsigned kWatchdogMs = 30000;

// The caller may preset the folder and environment in start; program, arguments and capture are
// overwritten here.
host::ChildProgram Shell(const std::string &script, host::ProgramStart start = {}) {
  start.program = "sh";
  start.arguments = {"-c", script};
  start.captureOutput = true;
  return host::ChildProgram::Start(start);
}

TEST(ProgramStarter, CapturesOutputAndExitCode) {
  host::ChildProgram child = Shell("echo out; echo err >&2; exit 7");
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.Wait(kWatchdogMs));
  EXPECT_TRUE(child.Exited());
  EXPECT_EQ(child.ExitCode(), 7);
  EXPECT_EQ(child.Output(), "out\n");
  EXPECT_EQ(child.Errors(), "err\n");
}

TEST(ProgramStarter, GivesFolderAndEnvironment) {
  char folder[] = "/tmp/starter-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("STARTER_DROPPED", "yes", 1);
  host::ProgramStart start;
  start.folder = folder;
  // An entry with an equals sign sets a variable, a bare name removes an inherited one. The script
  // prints "unset" only if the variable is truly absent, not merely empty.
  start.environment = {"STARTER_VALUE=a b", "STARTER_DROPPED"};
  host::ChildProgram child =
      Shell("pwd; echo \"$STARTER_VALUE\"; echo \"${STARTER_DROPPED-unset}\"", start);
  ASSERT_TRUE(child.Wait(kWatchdogMs));
  EXPECT_EQ(child.Output(), std::string(folder) + "\na b\nunset\n");
  rmdir(folder);
}

// Alive and not a zombie waiting to be reaped.
bool Alive(const std::string &pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string id, name, state;
  // The fields are split at blanks, which works for a name without spaces such as sleep. Once the
  // process is gone the file cannot be read and the result is false.
  return stat >> id >> name >> state && state != "Z";
}

TEST(ProgramStarter, KillEndsTheChildAndWhatItStarted) {
  host::ChildProgram child = Shell("sleep 300 & echo $!; wait");
  ASSERT_TRUE(child.WaitForOutput("\n", kWatchdogMs));
  std::string grandchild = child.Output().substr(0, child.Output().find('\n'));
  EXPECT_TRUE(Alive(grandchild));
  // A wait of zero only polls, so it returns false while the script is still in its own wait.
  EXPECT_FALSE(child.Wait(0));
  EXPECT_TRUE(child.Running());
  child.Kill();
  EXPECT_FALSE(child.Running());
  EXPECT_EQ(child.Signal(), SIGKILL);
  // The grandchild is not a child of this process and cannot be waited for, so its end is polled
  // for about three seconds.
  for (int i = 0; i < 3000 && Alive(grandchild); ++i)
    usleep(1000);
  EXPECT_FALSE(Alive(grandchild)) << "what the child started went with it";
}

TEST(ProgramStarter, MissingProgramEndsWithStatus127) {
  host::ProgramStart start;
  start.program = "/nonexistent/program";
  host::ChildProgram child = host::ChildProgram::Start(start);
  ASSERT_TRUE(child.Wait(kWatchdogMs));
  EXPECT_EQ(child.ExitCode(), 127);
}

TEST(ProgramStarter, OnlyI386ExecutablesGoBehindTheEmulator) {
  std::vector<std::string> prefix = host::EmulatorPrefix();
  std::vector<std::string> shell = host::ProgramCommand("/bin/sh");
  EXPECT_EQ(shell, std::vector<std::string>{"/bin/sh"}) << "a host program starts as it is";
  std::vector<std::string> panel = host::ProgramCommand(PLAIN_CHILD);
  // The prefix may be empty; the command is then the program alone.
  ASSERT_EQ(panel.size(), prefix.size() + 1);
  EXPECT_EQ(panel.back(), PLAIN_CHILD);
}

} // namespace
