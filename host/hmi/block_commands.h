#pragma once
// HMI.EXE's commands for block-transfer channels: define a channel's blocks,
// start it, poll it, read its data and its failed block's error values.
// They run in command-line order with the reads and writes.

#include <functional>
#include <string>

#include "host/hmi/driver_host.h"

namespace hmi {

// One parsed command; false when the driver refused it (the reason is on
// stderr).
using BlockCommand = std::function<bool(HmiDriver &driver, unsigned timeoutMs)>;

// True when option names a block-channel command. Then command holds it, or
// stays empty with error saying what is wrong with value.
bool ParseBlockCommand(const std::string &option, const std::string &value, BlockCommand &command,
                       std::string &error);

// The usage lines of the commands.
extern const char kBlockCommandUsage[];

} // namespace hmi
