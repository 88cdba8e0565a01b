#pragma once
// HMI.EXE's variable-list options:
//   --list ID=SPEC,SPEC,...   define list ID (0 to 255); each SPEC gives one
//                             item per element (its COUNT, from its INDEX on)
//   --read-list ID            read list ID; one value per line, item order
//   --check-list ID           read list ID and print what CheckResultValue
//                             says of its first item (0, or -16 for 0.0)

#include <functional>
#include <memory>
#include <string>

#include "host/hmi/driver_host.h"

namespace hmi {

// A command that runs in command-line order after Open; values it returns
// are printed one per line.
using CommandFn = std::function<RequestResult(HmiDriver &runtime, unsigned timeoutMs)>;

class ListCommands {
public:
  ListCommands();
  // False when option is not a list option. Otherwise run is its command, or
  // error says what is wrong with value.
  bool Parse(const std::string &option, const std::string &value, CommandFn &run,
             std::string &error);

private:
  struct Lists;
  std::shared_ptr<Lists> lists_; // shared by the commands, made when they run
};

} // namespace hmi
