#pragma once
// A remote station's script: the remote data it sends, each at a time
// counted from the moment it was first started (NMT start). One step per
// line, numbers in decimal or 0x-hex:
//
//   <ms> word <buffer 0..127> <element 0..15> <value>
//   <ms> bit <buffer 0..255> <element 0..15> <0|1>
//
// Blank lines and lines starting with '#' hold no step.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/hw/canopen/remote_data.h"

namespace host {

struct CanStationStep {
  std::uint64_t atMs = 0;
  RemoteData data;
};

enum class StationLine { kStep, kEmpty, kBad };

StationLine StationScriptLine(std::string_view text, CanStationStep *out);
// The steps of a script file; lines not understood are reported on stderr
// and skipped.
std::vector<CanStationStep> StationScriptRead(const std::string &path);

} // namespace host
