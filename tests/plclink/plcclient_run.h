#pragma once
// plcclient as a child program against the link of a soft PLC that HMI.EXE
// runs in a panel folder: the TCP port the plug-in publishes there, and one
// verb run to its end.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/kernel/program_starter.h"

namespace plcclientrun {

struct Run {
  bool ended;
  int code; // -1 unless it exited
  std::string output, errors;
};

// The port of link A that the plug-in published in `folder` (its machine
// description maps 1200); "" when none came within a minute (a watchdog).
inline std::string PublishedPort(const std::filesystem::path &folder) {
  using namespace std::chrono_literals;
  std::string port;
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  while (port.empty() && std::chrono::steady_clock::now() < giveUp) {
    std::ifstream(folder / "port-tcp-1200") >> port;
    if (port.empty())
      std::this_thread::sleep_for(10ms);
  }
  return port;
}

// Runs `plcclient` over TCP to 127.0.0.1:port with the words of `verb`.
inline Run Plcclient(const std::string &program, const std::string &port, const std::string &verb) {
  host::ProgramStart start;
  start.program = program;
  start.arguments = {"--tcp", "127.0.0.1:" + port, "--timeout", "10000"};
  std::istringstream words(verb);
  for (std::string word; words >> word;)
    start.arguments.push_back(word);
  start.captureOutput = true;
  host::ChildProgram child = host::ChildProgram::Start(start);
  const bool ended = child.Wait(60000); // a watchdog
  return Run{ended, child.Exited() ? child.ExitCode() : -1, child.Output(), child.Errors()};
}

} // namespace plcclientrun
