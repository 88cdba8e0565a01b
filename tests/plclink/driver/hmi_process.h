#pragma once
// Runs HMI.EXE as its own process and collects what it printed.

#include <string>
#include <vector>

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs program with args in folder cwd, through the emulator where i386
// programs need one.
ProcessResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &cwd);
