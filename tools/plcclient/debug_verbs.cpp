/*
 * Turns debugging verbs and their arguments into service requests, and the PLC's answers back into
 * text. DebugRequests picks a builder for the verb; the builders share Pou and Position to read
 * positions and Head to start the request in the plain or the Q form. DebugAnswer checks length
 * and status before a function for the verb reads the rest. Both need the same DebugOptions, since
 * the form decides how wide the fields of a request and its answer are. ProgramNames, when loaded,
 * translates POU names to numbers for requests and numbers to names for text.
 */
#include "tools/plcclient/debug_verbs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/plcclient/file_bytes.h"
#include "tools/plcclient/le_bytes.h"

namespace plcclient {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kGroupQ = 81;
constexpr std::size_t kCallStackEntries = 30;
constexpr std::size_t kCapturePointsMax = 100;

// A whole decimal number, or hex behind 0x, up to `max`.
bool Number(const std::string &text, std::uint64_t max, std::uint32_t &value) {
  // strtoull accepts a sign and wraps negative numbers around, so a leading sign is turned away
  // first.
  if (text.empty() || text[0] == '-' || text[0] == '+')
    return false;
  char *end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // The base is given outright so that "010" reads as ten, not as octal. A number too large for
  // strtoull comes back as its greatest value, which the check against max then refuses.
  const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  if (*end || v > max)
    return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// Tries a number first, so a POU whose name is all digits can't be reached by that name. Without a
// loaded program only numbers work.
bool Pou(const std::string &text, const DebugOptions &options, std::uint16_t &pou) {
  std::uint32_t v;
  if (Number(text, 0xFFFF, v))
    return pou = static_cast<std::uint16_t>(v), true;
  return options.program != nullptr && options.program->Find(text, pou);
}

// POU:OFFSET with an offset that fits the form's width.
bool Position(const std::string &text, const DebugOptions &options, std::uint16_t &pou,
              std::uint32_t &offset, std::string &error) {
  // Splits at the last colon, so a name may hold colons itself: "A:B:12" is POU "A:B" at offset
  // 12.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || !Pou(text.substr(0, colon), options, pou) ||
      !Number(text.substr(colon + 1), options.q ? 0xFFFFFFFFu : 0xFFFFu, offset)) {
    error =
        "bad position " + text + " (POU:OFFSET" + (options.q ? "" : ", offset below 65536") + ")";
    return false;
  }
  return true;
}

// Relies on Position or Number having limited the offset to 16 bits in the plain form, so nothing
// is cut off here.
void PutPosition(Bytes &r, std::uint16_t pou, std::uint32_t offset, bool q) {
  Put16(r, pou);
  if (q)
    Put32(r, offset);
  else
    Put16(r, offset);
}

// The head of a request: the service code, or the group and the sub-code.
Bytes Head(std::uint8_t code, bool q) {
  return q ? Bytes{kGroupQ, code} : Bytes{code};
}

// Both forms have two bytes before the position: the code and a zero, or the group and the code.
// The whole request is 6 bytes plain and 8 in the Q form.
bool PositionRequest(std::uint8_t code, const std::vector<std::string> &arguments,
                     const DebugOptions &options, Bytes &r, std::string &error) {
  std::uint16_t pou;
  std::uint32_t offset;
  if (arguments.size() != 1)
    return error = "one position wanted", false;
  if (!Position(arguments[0], options, pou, offset, error))
    return false;
  r = Head(code, options.q);
  if (!options.q)
    r.push_back(0);
  PutPosition(r, pou, offset, options.q);
  return true;
}

bool RunToRequest(std::uint8_t code, const std::vector<std::string> &arguments,
                  const DebugOptions &options, Bytes &r, std::string &error) {
  // The count travels in 16 bits, ahead of the positions. It may be 0, as step-cycle is allowed to
  // come without any.
  if (arguments.size() > 0xFFFF)
    return error = "too many positions", false;
  r = Head(code, options.q);
  if (!options.q)
    r.push_back(0);
  Put16(r, static_cast<std::uint32_t>(arguments.size()));
  for (const std::string &argument : arguments) {
    std::uint16_t pou;
    std::uint32_t offset;
    if (!Position(argument, options, pou, offset, error))
      return false;
    PutPosition(r, pou, offset, options.q);
  }
  return true;
}

// capture POU OFFSET[:real]...
bool CaptureRequest(const std::vector<std::string> &arguments, const DebugOptions &options,
                    Bytes &r, std::string &error) {
  std::uint16_t pou;
  if (arguments.empty() || !Pou(arguments[0], options, pou))
    return error = "capture wants a POU and offsets", false;
  const std::size_t n = arguments.size() - 1;
  if (n > kCapturePointsMax)
    return error = "at most 100 capture points", false;
  // On the wire all offsets come before all REAL flags, so the two are gathered apart and joined
  // at the end. In the plain form "capture 5 10 20:real" gives code 25, count 2, POU 5, offsets 10
  // and 20, then flags 0 and 1.
  Bytes offsets, reals;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string text = arguments[i];
    const bool real = text.size() > 5 && text.compare(text.size() - 5, 5, ":real") == 0;
    if (real)
      text.resize(text.size() - 5);
    std::uint32_t offset;
    if (!Number(text, options.q ? 0xFFFFFFFFu : 0xFFFFu, offset))
      return error = "bad offset " + arguments[i], false;
    if (options.q)
      Put32(offsets, offset);
    else
      Put16(offsets, offset);
    reals.push_back(real ? 1 : 0);
  }
  r = Head(25, options.q);
  // The count takes 16 bits in the Q form but one byte in the plain form, which the limit of 100
  // points fits.
  if (options.q) {
    Put16(r, static_cast<std::uint32_t>(n));
    Put16(r, pou);
    r.insert(r.end(), 10, 0);
  } else {
    r.push_back(static_cast<std::uint8_t>(n));
    Put16(r, pou);
  }
  r.insert(r.end(), offsets.begin(), offsets.end());
  r.insert(r.end(), reals.begin(), reals.end());
  return true;
}

std::string PositionText(const DebugOptions &options, std::uint16_t pou, std::uint32_t offset) {
  const std::string name =
      options.program ? options.program->Name(pou) : std::to_string(static_cast<unsigned>(pou));
  return name + ":" + std::to_string(offset);
}

// The result is false in every case, so that DebugAnswer can return it directly.
bool Refused(unsigned status, std::string &text) {
  char line[48];
  std::snprintf(line, sizeof line, "refused with status %u", status);
  text = line;
  return false;
}

bool CallStackText(const Bytes &answer, const DebugOptions &options, std::string &text) {
  // The stack is a table of fixed size, so an answer needs at least 2 + 30 * 8 = 242 bytes plain,
  // or 4 + 30 * 6 = 184 in the Q form, however few calls it holds.
  const std::size_t head = options.q ? 4 : 2, entry = options.q ? 6 : 8;
  if (answer.size() < head + kCallStackEntries * entry)
    return text = "malformed answer", false;
  text.clear();
  for (std::size_t i = 0; i < kCallStackEntries; ++i) {
    const std::uint8_t *e = &answer[head + i * entry];
    const std::uint16_t pou = Get16(e);
    const std::uint32_t offset = options.q ? Get32(e + 2) : Get32(e + 4);
    // The first entry with both fields zero ends the stack; POU 0 with another offset is still
    // printed.
    if (pou == 0 && offset == 0)
      break;
    text += (text.empty() ? "" : "\n") + PositionText(options, pou, offset);
  }
  if (text.empty())
    text = "empty";
  return true;
}

bool HaltStatusText(const Bytes &answer, const DebugOptions &options, std::string &text) {
  if (answer.size() < 4 + 10)
    return text = "malformed answer", false;
  static const char *const kStates[] = {"run", "stop", "halted", "step in", "step over"};
  // The state is one byte, and the 16-bit fields start two bytes behind it. The offsets here are
  // 16 bits wide even though the verb uses the Q group.
  const std::uint8_t *s = &answer[4];
  text = std::string("state ") + (s[0] < 5 ? kStates[s[0]] : "unknown") + ", halt " +
         PositionText(options, Get16(s + 2), Get16(s + 4)) + ", caller " +
         PositionText(options, Get16(s + 6), Get16(s + 8));
  return true;
}

bool CapturesText(const Bytes &answer, std::string &text) {
  // DebugAnswer has already seen a status of 0, so an answer that ends before the length field
  // means an empty list, not an error.
  if (answer.size() < 4) {
    text = "no capture points";
    return true;
  }
  // Each record is a 32-bit value and a flag byte. A length of 10 is two records and needs an
  // answer of at least 14 bytes.
  const std::size_t bytes = Get16(&answer[2]);
  if (bytes % 5 != 0 || answer.size() < 4 + bytes)
    return text = "malformed answer", false;
  text.clear();
  for (std::size_t i = 0; i < bytes / 5; ++i) {
    const std::uint8_t *r = &answer[4 + 5 * i];
    const std::uint32_t value = Get32(r);
    float real;
    // Copies the bits instead of converting the number, so 0x3f800000 shows as REAL 1.
    std::memcpy(&real, &value, sizeof real);
    char line[96];
    std::snprintf(line, sizeof line, "capture %zu = %u (0x%08x, REAL %g)%s", i, value, value,
                  static_cast<double>(real), r[4] ? "" : " not captured");
    text += (i ? "\n" : "") + std::string(line);
  }
  return true;
}

// Where the text behind `key` starts, searching from `from`.
std::size_t After(const std::string &text, const std::string &key, std::size_t from) {
  // A search from npos finds nothing and gives npos again, so Load can chain lookups and check for
  // failure afterwards.
  const std::size_t at = text.find(key, from);
  return at == std::string::npos ? at : at + key.size();
}

} // namespace

bool ProgramNames::Load(const std::string &path, std::string &error) {
  std::vector<std::uint8_t> bytes;
  ReadFileBytes(path, bytes); // a file that cannot be read has no POUs
  const std::string text(bytes.begin(), bytes.end());
  pous.clear();
  stops.clear();
  // Layout 128 only; its lists end at the first ']' behind them (their
  // objects hold no lists).
  const std::size_t layout = After(text, "\"layout128\"", 0);
  const std::size_t pouList = After(text, "\"pous\": [", layout);
  const std::size_t stopList = After(text, "\"stops\": [", layout);
  if (layout == std::string::npos || pouList == std::string::npos) {
    error = "no POUs in " + path;
    return false;
  }
  const std::size_t pouEnd = text.find(']', pouList);
  // This is a text search, not a JSON parser: within an object, the number has to come before the
  // name. A missing key gives npos, the greatest size_t, which is never below pouEnd and so ends
  // the loop.
  for (std::size_t at = pouList; (at = After(text, "\"number\": ", at)) < pouEnd;) {
    const auto number = static_cast<std::uint16_t>(std::strtoul(text.c_str() + at, nullptr, 10));
    const std::size_t name = After(text, "\"name\": \"", at);
    if (name >= pouEnd)
      break;
    pous[number] = text.substr(name, text.find('"', name) - name);
  }
  // A file without a stop list still loads; stops then stays empty.
  if (stopList != std::string::npos) {
    const std::size_t stopEnd = text.find(']', stopList);
    for (std::size_t at = stopList; (at = After(text, "\"pou\": ", at)) < stopEnd;) {
      const auto pou = static_cast<std::uint16_t>(std::strtoul(text.c_str() + at, nullptr, 10));
      const std::size_t offset = After(text, "\"offset\": ", at);
      if (offset >= stopEnd)
        break;
      stops.push_back(
          {pou, static_cast<std::uint32_t>(std::strtoul(text.c_str() + offset, nullptr, 10))});
    }
  }
  return true;
}

std::string ProgramNames::Name(std::uint16_t pou) const {
  const auto it = pous.find(pou);
  return it == pous.end() ? std::to_string(static_cast<unsigned>(pou)) : it->second;
}

bool ProgramNames::Find(const std::string &name, std::uint16_t &pou) const {
  // The map is walked by rising number, so of two POUs with the same name the lower number is
  // found.
  for (const auto &[number, pouName] : pous)
    if (pouName == name)
      return pou = number, true;
  return false;
}

bool IsDebugVerb(const std::string &verb) {
  // "stops" belongs to the verbs, yet DebugRequests has no request for it and reports it as
  // unknown; its text needs only the loaded program, through StopsText.
  for (const char *v : {"break", "clear", "clear-all", "run-to", "step", "step-cycle", "cycle",
                        "callstack", "halt-status", "capture", "captures", "uncapture", "stops"})
    if (verb == v)
      return true;
  return false;
}

bool DebugRequests(const std::string &verb, const std::vector<std::string> &arguments,
                   const DebugOptions &options, std::vector<Bytes> &requests, std::string &error) {
  requests.assign(1, Bytes{});
  // Refers into the list, so it must not be used once the captures branch has replaced the whole
  // list.
  Bytes &r = requests[0];
  if (verb == "break" || verb == "clear")
    return PositionRequest(verb == "break" ? 12 : 13, arguments, options, r, error);
  if (verb == "run-to" || verb == "step" || verb == "step-cycle") {
    if (arguments.empty() && verb != "step-cycle")
      return error = verb + " wants positions", false;
    return RunToRequest(verb == "run-to" ? 10
                        : verb == "step" ? 35
                                         : 36,
                        arguments, options, r, error);
  }
  if (verb == "capture")
    return CaptureRequest(arguments, options, r, error);
  if (!arguments.empty())
    return error = verb + " takes no arguments", false;
  // Only clear-all and callstack follow options.q here. The status request is always in the Q
  // group, while cycle, uncapture and captures have just the plain form.
  if (verb == "clear-all")
    r = Head(14, options.q);
  else if (verb == "callstack")
    r = Head(23, options.q);
  else if (verb == "halt-status")
    r = Head(16, true);
  else if (verb == "cycle")
    r = {24};
  else if (verb == "uncapture")
    r = {27};
  else if (verb == "captures")
    requests = {{20, 0, 0, 0}, {5}};
  else
    return error = "unknown verb " + verb, false;
  return true;
}

bool DebugAnswer(const std::string &verb, const Bytes &answer, const DebugOptions &options,
                 std::string &text) {
  if (answer.size() < 2)
    return text = "malformed answer", false;
  const unsigned status = Get16(answer.data());
  if (status != 0)
    return Refused(status, text);
  // Has to match DebugRequests, which sends halt-status in the Q group whatever the options say.
  const bool q = options.q || verb == "halt-status";
  if (q && answer.size() < 4)
    return text = "malformed answer", false;
  if (verb == "callstack")
    return CallStackText(answer, options, text);
  if (verb == "halt-status")
    return HaltStatusText(answer, options, text);
  if (verb == "captures")
    return CapturesText(answer, text);
  text = "ok";
  return true;
}

std::string StopsText(const ProgramNames &program) {
  // The form can stay at its default, because PositionText prints all 32 bits of an offset either
  // way.
  DebugOptions options;
  options.program = &program;
  std::string text;
  for (const auto &stop : program.stops)
    text += PositionText(options, stop.pou, stop.offset) + "\n";
  return text;
}

} // namespace plcclient
