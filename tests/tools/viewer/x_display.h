#pragma once
// The viewer's tests: an X display of their own (Xvfb), and the programs of
// a test (panel, viewer, xdotool) started with their output captured.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/program_starter.h"

namespace viewer_test {

inline bool Exists(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

inline bool HaveXTools() {
  return Exists("/usr/bin/Xvfb") && Exists("/usr/bin/xdotool");
}

inline host::ChildProgram Start(const std::string &program, std::vector<std::string> arguments,
                                std::vector<std::string> environment) {
  host::ProgramStart start;
  start.program = program;
  start.arguments = std::move(arguments);
  start.environment = std::move(environment);
  start.captureOutput = true;
  return host::ChildProgram::Start(start);
}

// Xvfb on the first free display number from one the process id picks,
// 800x600; Ready() once its socket is there.
class XDisplay {
public:
  XDisplay() {
    for (number_ = 100 + getpid() % 500;; ++number_)
      if (!Exists("/tmp/.X" + std::to_string(number_) + "-lock") && !Exists(Socket()))
        break;
    server_ =
        Start("/usr/bin/Xvfb", {Name(), "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {});
  }
  bool Ready(unsigned timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Exists(Socket())) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  std::string Name() const { return ":" + std::to_string(number_); }
  std::string Environment() const { return "DISPLAY=" + Name(); }
  const std::string &Errors() { return server_.Errors(); }

  // Runs xdotool on this display with the arguments and waits for it (at
  // most 30 seconds).
  host::ChildProgram Xdotool(std::vector<std::string> arguments) {
    host::ChildProgram tool = Start("/usr/bin/xdotool", std::move(arguments), {Environment()});
    tool.Wait(30000);
    return tool;
  }

private:
  std::string Socket() const { return "/tmp/.X11-unix/X" + std::to_string(number_); }

  int number_;
  host::ChildProgram server_;
};

} // namespace viewer_test
