#include "tests/plclink/online/plcclient_run.h"

#include <gtest/gtest.h>

#include "host/kernel/program_starter.h"

namespace plcclient_run {

ClientResult RunClient(unsigned port, std::vector<std::string> args) {
  args.insert(args.begin(), {"--tcp", "127.0.0.1:" + std::to_string(port), "--timeout", "5000"});
  host::ProgramStart start;
  start.program = PLCCLIENT_PATH;
  start.arguments = args;
  start.captureOutput = true;
  host::ChildProgram child = host::ChildProgram::Start(start);
  ClientResult result;
  EXPECT_TRUE(child.Started());
  EXPECT_TRUE(child.Wait(120000)); // a watchdog, not a timing goal
  result.exitCode = child.Exited() ? child.ExitCode() : -1;
  result.out = child.Output();
  result.err = child.Errors();
  return result;
}

} // namespace plcclient_run
