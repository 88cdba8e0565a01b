#pragma once
// The one way a panel program starts another program. An i386 program run by
// the user-mode emulator cannot start another i386 program by itself, so an
// i386 executable is started behind the emulator prefix when the kernel needs
// one (host/kernel/emulator.h); anything else (scripts, host tools) starts as
// it is. The child runs in its own process group, so that killing it also
// ends whatever it started.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace host {

struct ProgramStart {
  std::string program;                  // host path of the program
  std::vector<std::string> arguments;   // after the program name
  std::string folder;                   // working folder; empty: the caller's
  std::vector<std::string> environment; // "NAME=value" set or replaced, "NAME" removed
  bool captureOutput = false;           // stdout and stderr to the child object, else inherited
};

class ChildProgram {
public:
  ChildProgram() = default;
  ChildProgram(ChildProgram &&other) noexcept;
  ChildProgram &operator=(ChildProgram &&other) noexcept;
  ChildProgram(const ChildProgram &) = delete;
  ChildProgram &operator=(const ChildProgram &) = delete;
  // A child still running is killed and reaped.
  ~ChildProgram();

  // Starts the program; Started() is false when it could not be started.
  static ChildProgram Start(const ProgramStart &start);

  bool Started() const { return pid_ > 0; }
  pid_t Id() const { return pid_; }

  // Waits up to timeoutMs (real time) for the child to end; true when it has.
  bool Wait(unsigned timeoutMs);
  bool Running();
  // Kills the child's process group (SIGKILL) and reaps the child.
  void Kill();

  // How it ended (valid once Wait returned true): by exit with a code, or by
  // a signal.
  bool Exited() const { return ended_ && exitedNormally_; }
  int ExitCode() const { return exitCode_; }
  int Signal() const { return ended_ && !exitedNormally_ ? signal_ : 0; }

  // What the child printed so far (captured output only).
  const std::string &Output();
  const std::string &Errors();
  // Waits up to timeoutMs until the captured standard output holds text;
  // false when it does not by then or the child ended without it.
  bool WaitForOutput(const std::string &text, unsigned timeoutMs);

private:
  void Pump(int timeoutMs);
  bool Reap(bool block);
  void CloseStreams();

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string output_, errors_;
  bool ended_ = false, exitedNormally_ = false;
  int exitCode_ = -1, signal_ = 0;
};

// The command line that starts program: the emulator prefix first when the
// program is an i386 executable and the kernel needs one.
std::vector<std::string> ProgramCommand(const std::string &program);

} // namespace host
