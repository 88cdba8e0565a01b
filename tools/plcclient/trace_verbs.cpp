/*
 * Carries out the trace sub-verbs: define, start, stop, status and upload. TraceVerbRun parses the
 * words, resolves symbol names with one lookup, sends the sub-verb's request and turns the answer
 * into text. The upload answer is the whole ring with no list of variables or sample count, so
 * upload has to be given the variables and --samples of the definition, in the same order.
 * TraceSampleSize and TraceSamples serve both define and upload, which keeps the two sides of that
 * layout in step.
 */
#include "tools/plcclient/trace_verbs.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/plcclient/le_bytes.h"

namespace plcclient {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kVariablesMax = 20;
constexpr std::uint16_t kNoTrigger = 0xFFFF;
constexpr std::uint8_t kEdgeRising = 1;
constexpr std::uint8_t kEdgeNone = 3;
// The 'Q' 16 answer: a 4-byte head, then the trace's state and progress at
// bytes 54 and 55 of the status.
constexpr std::size_t kQTraceState = 4 + 54;

// A bit has size 0 but fills a whole byte of a sample, so a bit, a word and a 4-byte value
// together take 1 + 2 + 4 = 7 bytes.
std::uint32_t ValueBytes(const Variable &v) {
  return v.size ? v.size : 1;
}

// The programming system's type numbers by the trigger's size.
std::uint16_t TypeBySize(std::uint32_t size) {
  switch (size) {
  case 0:
    return 0; // BOOL
  case 1:
    return 2; // BYTE
  case 2:
    return 3; // WORD
  case 4:
    return 4; // DINT
  case 8:
    return 22; // LREAL
  default:
    return 8; // no trigger test
  }
}

// Appends ten bytes: area, offset and size, with a bit's size left at 0. On failure earlier
// entries stay in b, so the caller must drop the request.
bool Entry(Bytes &b, const Variable &v, bool trigger, std::string &error) {
  std::uint32_t area = 0, offset = 0;
  if (!VariableAreaPlace(v, area, offset) || (trigger && v.absolute)) {
    error = VariableName(v) + " cannot be named in a trace";
    return false;
  }
  Put16(b, area);
  Put32(b, offset);
  Put32(b, v.size);
  return true;
}

// Refuses a leading minus because strtoul would wrap the number to a large one. errno is cleared
// first, as strtoul sets it on overflow but does not reset it.
bool Unsigned(const std::string &text, unsigned long max, std::uint32_t &value) {
  char *end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || *end || errno || v > max)
    return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// Accepts the name or its index, so rising and 1 both give 1, the value sent in the request.
bool EdgeParse(const std::string &text, int &edge) {
  static const char *const kNames[] = {"falling", "rising", "both", "none"};
  for (int i = 0; i < 4; ++i)
    if (text == kNames[i] || text == std::to_string(i))
      return edge = i, true;
  return false;
}

int Fail(const std::string &reason) {
  std::fprintf(stderr, "plcclient: %s\n", reason.c_str());
  return 1;
}

// Options and variables of a sub-verb; false (reason in `error`) for a
// word it does not take.
bool PlanParse(const std::string &verb, const std::vector<std::string> &words, TracePlan &plan,
               std::vector<std::string> &names, std::string &error) {
  const bool defines = verb == "define";
  // Starts past the sub-verb itself. For start, stop and status no branch matches, so a further
  // word is an error.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string &w = words[i];
    const bool hasValue = i + 1 < words.size();
    std::uint32_t number = 0;
    if (w == "--samples" && hasValue && (defines || verb == "upload")) {
      if (!Unsigned(words[++i], 0xFFFF, plan.samples))
        return error = "--samples wants 1 to 65535", false;
    } else if ((w == "--interval" || w == "--after") && hasValue && defines) {
      if (!Unsigned(words[++i], 0xFFFF, w == "--after" ? plan.after : plan.intervalMs))
        return error = w + " wants 0 to 65535", false;
    } else if (w == "--edge" && hasValue && defines) {
      if (!EdgeParse(words[++i], plan.edge))
        return error = "--edge wants falling, rising, both or none", false;
    } else if (w == "--trigger" && hasValue && defines) {
      plan.hasTrigger = true;
      plan.trigger = words[++i];
    } else if (w == "--level" && hasValue && defines) {
      char *end = nullptr;
      plan.level = std::strtod(words[++i].c_str(), &end);
      if (words[i].empty() || *end)
        return error = "--level wants a number", false;
    } else if (w == "--type" && hasValue && defines) {
      if (!Unsigned(words[++i], 0xFFFF, number))
        return error = "--type wants a type number", false;
      plan.type = static_cast<int>(number);
    } else if (w[0] != '-' && (defines || verb == "upload")) {
      names.push_back(w);
    } else {
      return error = "trace " + verb + " does not take " + w, false;
    }
  }
  // The trigger is not counted here, since it went to plan.trigger and not to names.
  if ((defines || verb == "upload") && (names.empty() || names.size() > kVariablesMax))
    return error = "trace " + verb + " wants 1 to 20 variables", false;
  return true;
}

} // namespace

std::uint32_t TraceSampleSize(const std::vector<Variable> &traced) {
  std::uint32_t size = 0;
  for (const Variable &v : traced)
    size += ValueBytes(v);
  return size;
}

std::uint32_t TraceSamples(const TracePlan &plan, const std::vector<Variable> &traced) {
  const std::uint32_t size = TraceSampleSize(traced);
  if (plan.samples || size == 0)
    return plan.samples;
  // With no count given the ring is filled: the division rounds down to whole samples, and the cap
  // is there because the count travels in 16 bits.
  const std::uint32_t fit = kTraceRing / size;
  return fit < 0xFFFF ? fit : 0xFFFF;
}

bool TraceDefineRequest(const TracePlan &plan, const Variable *trigger,
                        const std::vector<Variable> &traced, Bytes &request, std::string &error) {
  const std::uint32_t sampleSize = TraceSampleSize(traced);
  if (traced.size() > kVariablesMax || sampleSize > 0xFFFF)
    return error = "a trace holds up to 20 variables", false;
  // A negative edge stands for not given: a trigger then defaults to rising, no trigger to none.
  const int edge = plan.edge >= 0 ? plan.edge : trigger ? kEdgeRising : kEdgeNone;
  // The entry count includes the trigger's slot, so three traced variables give 4.
  request = {28, static_cast<std::uint8_t>(edge), static_cast<std::uint8_t>(traced.size() + 1)};
  Put16(request, TraceSamples(plan, traced));
  Put16(request, sampleSize);
  Put16(request, plan.intervalMs);
  Put16(request, plan.after);
  if (trigger) {
    if (!Entry(request, *trigger, true, error))
      return false;
  } else {
    // The trigger's slot is sent even when unused, with the same ten bytes as a real entry, so the
    // traced entries start at byte 21 either way.
    Put16(request, kNoTrigger);
    Put32(request, 0);
    Put32(request, 0);
  }
  for (const Variable &v : traced)
    if (!Entry(request, v, false, error))
      return false;
  Put16(request, 0);
  std::uint64_t level = 0;
  // Copies the level's bits unchanged; the low half is sent first.
  std::memcpy(&level, &plan.level, sizeof level);
  Put32(request, static_cast<std::uint32_t>(level));
  Put32(request, static_cast<std::uint32_t>(level >> 32));
  Put16(request, plan.type >= 0 ? plan.type : TypeBySize(trigger ? trigger->size : 0));
  return true;
}

// Results 101 and 105 count as success only for upload, code 30, where the samples are still
// printed after the message; for the other requests they are refusals.
bool TraceResultText(std::uint8_t code, std::uint16_t result, std::string &text) {
  switch (result) {
  case 0:
    text = code == 30 ? "complete" : "ok";
    return true;
  case 50:
    text = "definition refused (status 50)";
    return false;
  case 100:
    text = "no trace defined (status 100)";
    return false;
  case 101:
    text = "recording";
    return code == 30;
  case 103:
    text = "trace not running (status 103)";
    return false;
  case 104:
    text = "a variable's segment has no address (status 104)";
    return false;
  case 105:
    text = "ring full, waiting for the trigger";
    return code == 30;
  default:
    text = "refused with status " + std::to_string(result);
    return false;
  }
}

bool TraceUploadText(const Bytes &answer, const std::vector<Variable> &traced,
                     std::uint32_t samples, std::string &text) {
  const std::uint32_t sampleSize = TraceSampleSize(traced);
  // The product is taken in 64 bits so that a large count cannot wrap past the test, which keeps
  // the reads below inside the ring.
  if (answer.size() != 2 + kTraceRing || std::uint64_t(samples) * sampleSize > kTraceRing)
    return false;
  text.clear();
  std::uint32_t offset = 0;
  for (const Variable &v : traced) {
    text += VariableName(v) + ":";
    // Samples lie one after another in the ring, while the text runs by variable. With 7-byte
    // samples, sample 2 of a variable at offset 3 is read from 2 + 14 + 3 = 19.
    for (std::uint32_t s = 0; s < samples; ++s)
      text += " " + VariableValueText(v, &answer[2 + s * sampleSize + offset]);
    text += "\n";
    offset += ValueBytes(v);
  }
  return true;
}

bool TraceStatusText(const Bytes &answer, std::string &text) {
  // State and progress are bytes 58 and 59, so the answer needs at least 60.
  if (answer.size() < kQTraceState + 2)
    return false;
  text = "state " + std::to_string(answer[kQTraceState]) + ", progress " +
         std::to_string(answer[kQTraceState + 1]) + "%";
  return true;
}

int TraceVerbRun(LinkClient &client, const std::vector<std::string> &words) {
  static const struct {
    const char *verb;
    std::uint8_t code;
  } kVerbs[] = {{"define", 28}, {"start", 29}, {"upload", 30}, {"stop", 31}, {"status", 'Q'}};
  const std::string verb = words.empty() ? "" : words[0];
  std::uint8_t code = 0;
  for (const auto &v : kVerbs)
    if (verb == v.verb)
      code = v.code;
  if (!code)
    return Fail("trace wants define, start, stop, status or upload");
  TracePlan plan;
  std::vector<std::string> names;
  std::string error;
  if (!PlanParse(verb, words, plan, names, error))
    return Fail(error);
  // The trigger goes in front so that the same lookup resolves it; it is split off again below.
  if (plan.hasTrigger)
    names.insert(names.begin(), plan.trigger);
  std::vector<Variable> variables(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!VariableParse(names[i], false, variables[i], error))
      return Fail(error);
  Bytes answer;
  if (AnySymbol(variables)) {
    std::uint32_t projectId = 0;
    if (!client.Request(LookupRequest(variables), answer))
      return Fail(client.Error());
    if (!SymbolsResolve(answer, variables, &projectId, error))
      return Fail(error);
  }
  // trigger points into variables, which must not grow from here on; traced is a copy without it.
  const Variable *trigger = plan.hasTrigger ? &variables[0] : nullptr;
  const std::vector<Variable> traced(variables.begin() + (trigger ? 1 : 0), variables.end());
  Bytes request{code};
  if (code == 'Q')
    request.push_back(16);
  if (code == 28 && !TraceDefineRequest(plan, trigger, traced, request, error))
    return Fail(error);
  if (!client.Request(request, answer))
    return Fail(client.Error());
  std::string text;
  if (code == 'Q') {
    if (!TraceStatusText(answer, text))
      return Fail("malformed answer");
    std::printf("%s\n", text.c_str());
    return 0;
  }
  if (answer.size() < 2)
    return Fail("malformed answer");
  const bool ok = TraceResultText(code, Get16(answer.data()), text);
  std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "plcclient: ", text.c_str());
  if (!ok)
    return 1;
  if (code == 30) {
    std::string samples;
    if (!TraceUploadText(answer, traced, TraceSamples(plan, traced), samples))
      return Fail("the upload does not hold these samples");
    std::fputs(samples.c_str(), stdout);
  }
  return 0;
}

} // namespace plcclient
