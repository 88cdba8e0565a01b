#pragma once
// Runs a variable verb of plcclient on an open link: the lookup of the
// symbol names first, then the verb's requests; the results on standard
// output, the reasons of failures on standard error.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plcclient/link_client.h"

namespace plcclient {

// lookup, read, write, watch, poke, force, unforce.
bool IsVariableVerb(const std::string &verb);
// Whether the verb's arguments are VAR=VALUE.
bool VariableVerbAssigns(const std::string &verb);

struct WatchPlan {
  std::uint32_t intervalMs = 500;
  std::uint32_t count = 0; // 0: until interrupted
};

// The exit status: 0, or 1 when the PLC refused, a name was unknown, a
// value was invalid or the link failed.
int VariableVerbRun(LinkClient &client, const std::string &verb,
                    const std::vector<std::string> &arguments, const WatchPlan &watch);

} // namespace plcclient
