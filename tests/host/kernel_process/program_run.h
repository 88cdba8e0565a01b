#pragma once
// A program of the panel run to its end from a test, its output captured:
// the end-to-end tests that drive HMI.EXE, plcclient and the like.

#include <gtest/gtest.h>

#include <string>

#include "host/kernel/program_starter.h"

namespace program_run {

struct ProgramResult {
  int exitCode = -1; // -1 when it did not exit
  std::string out;
  std::string err;
};

// Waits for a started child to end; the wait is a watchdog, not a timing goal.
inline ProgramResult WaitToEnd(host::ChildProgram &child) {
  ProgramResult result;
  EXPECT_TRUE(child.Started());
  EXPECT_TRUE(child.Wait(120000));
  result.exitCode = child.Exited() ? child.ExitCode() : -1;
  result.out = child.Output();
  result.err = child.Errors();
  return result;
}

// Starts the program with its output captured and waits for its end.
inline ProgramResult RunToEnd(host::ProgramStart start) {
  start.captureOutput = true;
  host::ChildProgram child = host::ChildProgram::Start(start);
  return WaitToEnd(child);
}

} // namespace program_run
