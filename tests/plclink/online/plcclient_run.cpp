#include "tests/plclink/online/plcclient_run.h"

#include "host/kernel/program_starter.h"

namespace plcclient_run {

ClientResult RunClient(unsigned port, std::vector<std::string> args) {
  args.insert(args.begin(), {"--tcp", "127.0.0.1:" + std::to_string(port), "--timeout", "5000"});
  host::ProgramStart start;
  start.program = PLCCLIENT_PATH;
  start.arguments = args;
  return program_run::RunToEnd(start);
}

} // namespace plcclient_run
