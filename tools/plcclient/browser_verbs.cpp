/*
 * Builds the requests of the PLC browser service, parses its answers and fetches a command's
 * output line by line. BrowserVerbRun takes one command, or reads many from standard input, and
 * hands each to RunCommand, which sends it as a new request and asks for further lines until an
 * answer is marked as the last. One BrowserLine serves the whole loop, because the line number of
 * each answer goes into the request that follows.
 */
#include "tools/plcclient/browser_verbs.h"

#include <cstdio>
#include <iostream>

#include "tools/plcclient/le_bytes.h"

namespace plcclient {

namespace {

constexpr std::uint8_t kLastLine = 4;
constexpr std::size_t kAnswerHead = 7;

void Print(const BrowserLine &line, const BrowserPlan &plan) {
  if (plan.headers)
    std::printf("%u %u|", line.kind, line.line);
  std::printf("%s\n", line.text.c_str());
  std::fflush(stdout);
}

// One request and its line; false (reason on standard error) when it failed.
bool Exchange(LinkClient &client, const std::vector<std::uint8_t> &request, BrowserLine &line) {
  std::vector<std::uint8_t> answer;
  if (!client.Request(request, answer)) {
    std::fprintf(stderr, "plcclient: %s\n", client.Error().c_str());
    return false;
  }
  if (!BrowserAnswer(answer, line)) {
    std::fprintf(stderr, "plcclient: malformed answer\n");
    return false;
  }
  return true;
}

bool RunCommand(LinkClient &client, const std::string &command, const BrowserPlan &plan) {
  BrowserLine line;
  if (!Exchange(client, BrowserRequest(kBrowserNew, 0, command), line))
    return false;
  Print(line, plan);
  // Counts from 1 because the first line is already printed. With abortAfter 2, the abort goes out
  // after the second line, and its own answer is still printed before the loop ends.
  for (std::uint32_t lines = 1; line.kind != kLastLine; ++lines) {
    const bool abort = plan.abortAfter != 0 && lines >= plan.abortAfter;
    if (!Exchange(client, BrowserRequest(abort ? kBrowserAbort : kBrowserNext, line.line), line))
      return false;
    Print(line, plan);
    if (abort)
      break;
  }
  return true;
}

} // namespace

std::vector<std::uint8_t> BrowserRequest(std::uint16_t mode, std::uint16_t line,
                                         const std::string &command) {
  std::vector<std::uint8_t> request{146};
  Put16(request, mode);
  Put16(request, line);
  request.insert(request.end(), command.begin(), command.end());
  request.push_back(0);
  return request;
}

bool BrowserAnswer(const std::vector<std::uint8_t> &answer, BrowserLine &line) {
  if (answer.size() < kAnswerHead + 1 + 3)
    return false;
  line.kind = answer[3];
  line.line = Get16(&answer[5]);
  line.text.clear();
  for (std::size_t i = kAnswerHead; i < answer.size(); ++i) {
    // The first NUL must stand exactly 4 bytes before the end: an empty text has it at index 7 of
    // 11 bytes.
    if (answer[i] == 0)
      return answer.size() == i + 1 + 3;
    line.text += static_cast<char>(answer[i]);
  }
  return false;
}

int BrowserVerbRun(LinkClient &client, const std::string &command, const BrowserPlan &plan) {
  if (!command.empty())
    return RunCommand(client, command, plan) ? 0 : 1;
  for (std::string text; std::getline(std::cin, text);) {
    if (!text.empty() && text.back() == '\r')
      text.pop_back();
    // Blank lines send nothing, and the first failed command ends the reading.
    if (!text.empty() && !RunCommand(client, text, plan))
      return 1;
  }
  return 0;
}

} // namespace plcclient
