/*
 * Turns a text script into a list of timed steps. The reader feeds each line of the file to the
 * line parser, which sorts it into step, empty or bad, and gathers the steps in file order; it
 * does not sort them by time. Field limits are checked before a step is built, so a returned step
 * is in range for its buffer kind.
 */
#include "host/hw/canopen/station_script.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace host {
namespace {

bool Number(const std::string &text, unsigned long long limit, unsigned long long *out) {
  // strtoull accepts a sign and turns "-1" into a huge value, so signs are refused first. On
  // overflow it returns the largest value, which fails the limit test below.
  if (text.empty() || text[0] == '-' || text[0] == '+')
    return false;
  char *end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || v > limit)
    return false;
  *out = v;
  return true;
}

} // namespace

StationLine StationScriptLine(std::string_view text, CanStationStep *out) {
  std::istringstream in{std::string(text)};
  std::string at, kind, buffer, element, value, extra;
  if (!(in >> at) || at[0] == '#')
    return StationLine::kEmpty;
  // A sixth word makes the line bad, so a remark cannot follow a step on its line.
  if (!(in >> kind >> buffer >> element >> value) || (in >> extra))
    return StationLine::kBad;
  CanStationStep step;
  const bool word = strcasecmp(kind.c_str(), "word") == 0;
  if (!word && strcasecmp(kind.c_str(), "bit") != 0)
    return StationLine::kBad;
  unsigned long long ms = 0, b = 0, e = 0, v = 0;
  // The limits are inclusive, hence the counts less one; a bit takes only 0 or 1.
  if (!Number(at, UINT32_MAX, &ms) ||
      !Number(buffer, (word ? kStationWordBuffers : kStationBitBuffers) - 1, &b) ||
      !Number(element, kStationElements - 1, &e) || !Number(value, word ? UINT32_MAX : 1, &v))
    return StationLine::kBad;
  step.atMs = ms;
  step.data.word = word;
  step.data.buffer = static_cast<std::uint16_t>(b);
  step.data.element = static_cast<std::uint8_t>(e);
  step.data.value = static_cast<std::uint32_t>(v);
  *out = step;
  return StationLine::kStep;
}

std::vector<CanStationStep> StationScriptRead(const std::string &path) {
  std::vector<CanStationStep> steps;
  std::ifstream in(path);
  // An unreadable file is no hard error: the loop below ends at once and the result is empty.
  if (!in)
    std::fprintf(stderr, "station: script %s cannot be read\n", path.c_str());
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    CanStationStep step;
    const StationLine kind = StationScriptLine(text, &step);
    if (kind == StationLine::kStep)
      steps.push_back(step);
    else if (kind == StationLine::kBad)
      std::fprintf(stderr, "station: %s:%d not understood, skipped\n", path.c_str(), number);
  }
  return steps;
}

} // namespace host
