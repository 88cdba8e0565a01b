#pragma once
// The trace verbs of plcclient: define (28), start (29), upload (30), stop
// (31) and the trace's state and progress of the 'Q' 16 status, written
// from the wire format. Variables are named as for the variable verbs
// (variable_verbs.h); in a trace definition a symbol or a place
// SEG:OFFSET:SIZE, or an absolute address from 0x80000000 on.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plcclient/link_client.h"
#include "tools/plcclient/variable_verbs.h"

namespace plcclient {

constexpr std::uint32_t kTraceRing = 4990;

struct TracePlan {
  int edge = -1;             // 0 falling, 1 rising, 2 both, 3 none; -1: rising with a trigger
  std::uint32_t samples = 0; // 0: as many as the ring holds
  std::uint32_t intervalMs = 0;
  std::uint32_t after = 0; // samples after the trigger
  bool hasTrigger = false;
  std::string trigger;
  double level = 0;
  int type = -1; // the trigger type; -1: by the trigger's size
};

// Bytes one sample of the variables takes (a bit one).
std::uint32_t TraceSampleSize(const std::vector<Variable> &traced);
// The samples the ring holds: the plan's, else as many as fit.
std::uint32_t TraceSamples(const TracePlan &plan, const std::vector<Variable> &traced);

// Service 28. False (reason in `error`) for what the request cannot carry.
bool TraceDefineRequest(const TracePlan &plan, const Variable *trigger,
                        const std::vector<Variable> &traced, std::vector<std::uint8_t> &request,
                        std::string &error);
// The result of 28, 29, 30 or 31 as text ("ok" or its meaning); false
// unless it is 0, or for 30 also 101 or 105 (recording).
bool TraceResultText(std::uint8_t code, std::uint16_t result, std::string &text);
// The upload's samples, oldest first, one line per variable: "NAME: V V
// ...". False when the answer is malformed.
bool TraceUploadText(const std::vector<std::uint8_t> &answer, const std::vector<Variable> &traced,
                     std::uint32_t samples, std::string &text);
// "state S, progress P%" of a 'Q' 16 answer; false when malformed.
bool TraceStatusText(const std::vector<std::uint8_t> &answer, std::string &text);

// Runs "trace SUBVERB [options] VAR..." (the words after "trace"); the exit
// status: 0, or 1 when the link failed or the PLC refused.
int TraceVerbRun(LinkClient &client, const std::vector<std::string> &words);

} // namespace plcclient
