/*
 * Carries one verb from its arguments to printed results over a link that is already open. The
 * arguments are parsed before anything is sent, so a bad one costs no exchange with the PLC.
 * Symbol names are then resolved by a single lookup, which fills in the segments, offsets and
 * sizes that the later request builders read from the same variables. After that lookup just
 * prints, watch sets up a list and polls it, and the other verbs send one request and report its
 * answer.
 */
#include "tools/plcclient/variable_run.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/plcclient/variable_verbs.h"

namespace plcclient {

namespace {

int Fail(const std::string &reason) {
  std::fprintf(stderr, "plcclient: %s\n", reason.c_str());
  return 1;
}

// Prints the values; 1 when one was invalid or the answer says no.
int PrintValues(bool ok, const std::string &text, bool allValid, const std::string &error) {
  if (!ok)
    return Fail(error);
  std::fputs(text.c_str(), stdout);
  // Flushed each time so that watch shows a round at once even when the output is a pipe.
  std::fflush(stdout);
  return allValid ? 0 : 1;
}

// Sends the variable list once, then polls it with the one-byte request 5. The answers carry
// values without names, so they are decoded against the same variables in the same order.
int Watch(LinkClient &client, const std::vector<Variable> &variables, const WatchPlan &plan) {
  std::vector<std::uint8_t> request, answer;
  std::string error, text;
  if (!MonitorRequest(variables, request, error))
    return Fail(error);
  if (!client.Request(request, answer))
    return Fail(client.Error());
  if (!StatusText(answer, text))
    return Fail("monitoring list " + text);
  int status = 0;
  for (std::uint32_t round = 0; plan.count == 0 || round < plan.count; ++round) {
    if (round)
      std::this_thread::sleep_for(std::chrono::milliseconds(plan.intervalMs));
    if (!client.Request({5}, answer))
      return Fail(client.Error());
    bool allValid = false;
    const bool ok = MonitorAnswerText(answer, variables, text, &allValid, error);
    if (!ok)
      return Fail(error);
    // An invalid value marks the exit status but does not end the rounds; a failed link or a
    // refusal does.
    status |= PrintValues(ok, text, allValid, error);
  }
  return status;
}

} // namespace

bool IsVariableVerb(const std::string &verb) {
  for (const char *v : {"lookup", "read", "write", "watch", "poke", "force", "unforce"})
    if (verb == v)
      return true;
  return false;
}

bool VariableVerbAssigns(const std::string &verb) {
  return verb == "write" || verb == "poke" || verb == "force";
}

int VariableVerbRun(LinkClient &client, const std::string &verb,
                    const std::vector<std::string> &arguments, const WatchPlan &watch) {
  std::vector<Variable> variables(arguments.size());
  std::string error;
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (!VariableParse(arguments[i], VariableVerbAssigns(verb), variables[i], error))
      return Fail(error);
  if ((verb == "unforce") != arguments.empty())
    return Fail(verb == "unforce" ? "unforce takes no variables" : verb + " wants variables");
  std::size_t symbols = 0;
  for (const Variable &v : variables)
    symbols += v.symbol;
  // The lookup request counts its names in one byte, hence 255. Places and absolute addresses do
  // not count towards it, but lookup accepts none of them.
  if (symbols > 255 || (verb == "lookup" && symbols != variables.size()))
    return Fail(verb == "lookup" ? "lookup wants up to 255 symbol names"
                                 : "at most 255 symbol names");

  std::vector<std::uint8_t> answer;
  std::uint32_t projectId = 0;
  const bool named = symbols > 0;
  if (named) {
    if (!client.Request(LookupRequest(variables), answer))
      return Fail(client.Error());
    if (!SymbolsResolve(answer, variables, &projectId, error))
      return Fail(error);
  }
  std::vector<std::uint8_t> request;
  std::string text;
  if (verb == "lookup") {
    std::fputs(LookupText(variables, projectId).c_str(), stdout);
    return 0;
  }
  if (verb == "watch")
    return Watch(client, variables, watch);
  if (verb == "read") {
    // The project id goes along only when symbols were looked up, so that the PLC can refuse
    // addresses that belong to another program.
    if (!client.Request(ReadRequest(variables, named ? &projectId : nullptr), answer))
      return Fail(client.Error());
    bool allValid = false;
    const bool ok = ReadAnswerText(answer, variables, text, &allValid, error);
    return PrintValues(ok, text, allValid, error);
  }
  if (verb == "write") {
    request = WriteRequest(variables);
  } else if (verb == "unforce") {
    request = {33};
  } else if (!WriteListRequest(verb == "force" ? 32 : 6, variables, request, error)) {
    return Fail(error);
  }
  if (!client.Request(request, answer))
    return Fail(client.Error());
  const bool ok = StatusText(answer, text);
  std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "plcclient: ", text.c_str());
  return ok ? 0 : 1;
}

} // namespace plcclient
