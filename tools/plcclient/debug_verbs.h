#pragma once
// The debugging verbs of plcclient: breakpoints, run-to and stepping, the
// call stack, the halt position and capture points. The requests each verb
// sends and how the answers read, written from the wire format; positions
// are POU:OFFSET, the POU by number or, with a builder's program.json, by
// name.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plcclient {

// What a builder's program.json tells of the program (layout 128): the POU
// names and the stop places.
struct ProgramNames {
  std::map<std::uint16_t, std::string> pous;
  struct Stop {
    std::uint16_t pou;
    std::uint32_t offset;
  };
  std::vector<Stop> stops;

  // False (and the reason) when the file cannot be read or holds no POUs.
  bool Load(const std::string &path, std::string &error);
  // The POU's name, the number when it has none: what a position names.
  std::string Name(std::uint16_t pou) const;
  bool Find(const std::string &name, std::uint16_t &pou) const;
};

struct DebugOptions {
  bool q = false; // the 'Q' forms, offsets of 32 bits
  const ProgramNames *program = nullptr;
};

// break, clear, clear-all, run-to, step, step-cycle, cycle, callstack,
// halt-status, capture, captures, uncapture, stops.
bool IsDebugVerb(const std::string &verb);

// The requests of a verb in the order they are sent (captures: the empty
// monitoring list, then its read). False and the reason for bad arguments.
bool DebugRequests(const std::string &verb, const std::vector<std::string> &arguments,
                   const DebugOptions &options, std::vector<std::vector<std::uint8_t>> &requests,
                   std::string &error);
// The answer of the verb's last request as text for people; false (and the
// reason in `text`) when the PLC refused or the answer is malformed.
bool DebugAnswer(const std::string &verb, const std::vector<std::uint8_t> &answer,
                 const DebugOptions &options, std::string &text);
// The stop places of the program, one "POU:OFFSET" line each.
std::string StopsText(const ProgramNames &program);

} // namespace plcclient
