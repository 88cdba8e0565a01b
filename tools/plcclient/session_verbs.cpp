/*
 * Turns the session verbs into request bytes and their answers into text, without touching a link.
 * The caller asks LoginRequest or SessionRequest for bytes, sends them, and passes the answer to
 * LoginAccepted or to SessionAnswer under the same verb. Numbers on the wire are little-endian,
 * and an answer's length is checked before its bytes are read.
 */
#include "tools/plcclient/session_verbs.h"

#include <cstdio>

#include "tools/plcclient/le_bytes.h"

namespace plcclient {

namespace {

// The NUL-terminated text from `at`, or false when the NUL is missing.
bool TextAt(const std::vector<std::uint8_t> &b, std::size_t at, std::string &text) {
  text.clear();
  for (std::size_t i = at; i < b.size(); ++i) {
    if (b[i] == 0)
      return true;
    text += static_cast<char>(b[i]);
  }
  return false;
}

const char *StateName(std::uint8_t state) {
  static const char *const kNames[] = {"run", "stop", "halted", "step in", "step over"};
  return state < 5 ? kNames[state] : "unknown";
}

} // namespace

std::vector<std::uint8_t> LoginRequest(const std::string &password) {
  if (password.empty())
    return {1};
  // A nine-byte head comes first, then the password's length in four bytes, lowest first, its
  // characters and a NUL that the length leaves out: abc gives 3, 0, 0, 0, a, b, c, 0.
  std::vector<std::uint8_t> r = {1, 0, 0, 0, 0, 6, 0, 0, 0};
  std::uint32_t n = static_cast<std::uint32_t>(password.size());
  for (int i = 0; i < 4; ++i)
    r.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  r.insert(r.end(), password.begin(), password.end());
  r.push_back(0);
  return r;
}

bool LoginAccepted(const std::vector<std::uint8_t> &answer) {
  // Acceptance is 1000, not the 0 that SessionAnswer looks for; it arrives as the bytes 232 and 3,
  // since 3 * 256 + 232 = 1000.
  return answer.size() >= 2 && (answer[0] | answer[1] << 8) == 1000;
}

bool SessionRequest(const std::string &verb, const std::string &argument,
                    std::vector<std::uint8_t> &request) {
  if (verb == "reset") {
    static const char *const kKinds[] = {"warm", "cold", "original"};
    for (std::uint8_t kind = 0; kind < 3; ++kind)
      if (argument == kKinds[kind] || (argument.empty() && kind == 0)) {
        request = {19, kind};
        return true;
      }
    return false;
  }
  static const struct {
    const char *verb;
    std::uint8_t code;
  } kVerbs[] = {{"logout", 2}, {"start", 3}, {"stop", 4}, {"status", 16}, {"lasterror", 144}};
  for (const auto &v : kVerbs)
    if (verb == v.verb && argument.empty()) {
      request = {v.code};
      return true;
    }
  return false;
}

bool SessionAnswer(const std::string &verb, const std::vector<std::uint8_t> &answer,
                   std::string &text) {
  char line[160];
  std::string message;
  if (verb == "lasterror") {
    // This answer has no status word, so it is handled before the status test. Twelve bytes
    // precede the text, which makes 13 the shortest valid answer: an empty text is still one NUL.
    if (answer.size() < 13 || !TextAt(answer, 12, message))
      return text = "malformed answer", false;
    std::snprintf(line, sizeof line, "last error %u at %u ms: ", Get32(&answer[0]),
                  Get32(&answer[4]));
    text = line + message;
    return true;
  }
  if (answer.size() < 2)
    return text = "malformed answer", false;
  unsigned status = answer[0] | answer[1] << 8;
  if (status != 0) {
    std::snprintf(line, sizeof line, "refused with status %u", status);
    return text = line, false;
  }
  if (verb != "status") {
    text = "ok";
    return true;
  }
  // The text starts at 17, right after the four-byte error number at 13, and needs at least its
  // NUL.
  if (answer.size() < 18 || !TextAt(answer, 17, message))
    return text = "malformed answer", false;
  std::snprintf(line, sizeof line, "state %s, forcing %s%s, last error %u", StateName(answer[2]),
                answer[3] ? "on" : "off", answer[12] == 2 ? ", online change" : "",
                Get32(&answer[13]));
  text = line;
  if (!message.empty())
    text += ": " + message;
  return true;
}

} // namespace plcclient
