/*
 * Builds the plcclient command line and runs the program to its end; the port overload only forms
 * the TCP options.
 */
#include "tests/plclink/online/plcclient_run.h"

#include "host/kernel/program_starter.h"

namespace plcclient_run {

ClientResult RunClient(const std::vector<std::string> &link, std::vector<std::string> args) {
  args.insert(args.begin(), {"--timeout", "5000"});
  // Inserted last to stand first: link options, then the timeout, then the caller's arguments.
  args.insert(args.begin(), link.begin(), link.end());
  host::ProgramStart start;
  start.program = PLCCLIENT_PATH;
  start.arguments = args;
  return program_run::RunToEnd(start);
}

ClientResult RunClient(unsigned port, std::vector<std::string> args) {
  return RunClient({"--tcp", "127.0.0.1:" + std::to_string(port)}, std::move(args));
}

} // namespace plcclient_run
