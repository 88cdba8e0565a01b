#pragma once
// The plcclient program run to its end as the programming system's side of
// link A over TCP, for the end-to-end tests (PLCCLIENT_PATH names it).

#include <string>
#include <vector>

#include "tests/host/kernel_process/program_run.h"

namespace plcclient_run {

using ClientResult = program_run::ProgramResult;

// plcclient link... --timeout 5000 args..., where `link` are the options that
// reach the panel ("--tcp host:port" or "--serial device").
ClientResult RunClient(const std::vector<std::string> &link, std::vector<std::string> args);

// plcclient --tcp 127.0.0.1:port --timeout 5000 args...
ClientResult RunClient(unsigned port, std::vector<std::string> args);

} // namespace plcclient_run
