/*
 * Turns the --block options into commands that run later against an HmiDriver. ParseBlockCommand
 * picks the parser for an option, which checks the text and stores a closure holding its own
 * copies of the values; no driver call happens while parsing. When run, a command writes its
 * answers to stdout and refusals to stderr, and returns whether it succeeded. Transfers are polled
 * repeatedly until the driver gives a final code or the time is up.
 */
#include "host/hmi/block_commands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "host/hmi/value_text.h"
#include "host/hmi/var_spec.h"

namespace hmi {

const char kBlockCommandUsage[] =
    "       [--block-read CH,SPEC,SIZE,MODE] [--block-write CH,SPEC,SIZE] [--block-start CH]\n"
    "       [--block-restart CH] [--block-poll CH] [--block-data CH,FIRST,SECOND]\n"
    "       [--block-result CH] [--block-complete CH]\n";

namespace {

// The one driver result treated as not final yet; PollUntilServed keeps asking while it sees this
// code.
constexpr std::int16_t kQueued = -13;
// Passed to the driver as a 16-bit count, so it must stay below 65536.
constexpr std::size_t kMaxResultValues = 256;

// An empty field in the middle is kept but one after a trailing comma is not: "1,,2" gives three
// fields, "1,2," gives two. Empty text gives none.
std::vector<std::string> Fields(const std::string &text) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(text);
  while (std::getline(stream, field, ','))
    fields.push_back(field);
  return fields;
}

// Accepts decimal, hexadecimal and octal, so "16", "0x10" and "020" all give 16. A leading minus
// is refused because strtoull would wrap it to a large value. Overflow yields the largest 64-bit
// value, which exceeds the limit and fails too. On failure value is left unset.
bool Number(const std::string &text, std::uint32_t limit, std::uint32_t &value) {
  if (text.empty() || text[0] == '-' || text[0] == '+')
    return false;
  char *end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || parsed > limit)
    return false;
  value = std::uint32_t(parsed);
  return true;
}

// The result is false in every case, so a caller can report and fail in one expression.
bool Refused(const std::string &what, int code) {
  std::fprintf(stderr, "HMI.EXE: %s failed (%d)\n", what.c_str(), code);
  return false;
}

// Polls until the answer is final or the time is up; -13 when it never was.
std::int16_t PollUntilServed(ProtocolDriver *driver, std::uint32_t channel, unsigned timeoutMs,
                             std::int16_t (ProtocolDriver::*operation)(std::uint32_t)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The operation runs before the clock is checked, so even a timeout of 0 asks once, and a
    // final answer that arrives late is still returned.
    const std::int16_t result = (driver->*operation)(channel);
    if (result != kQueued || std::chrono::steady_clock::now() >= deadline)
      return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Prints "<name> CH: <code>"; only a poll that never ends fails the run.
BlockCommand PollCommand(const std::string &name, std::uint32_t channel,
                         std::int16_t (ProtocolDriver::*operation)(std::uint32_t)) {
  // Captured by value, because the command runs after the parser's arguments are gone.
  return [=](HmiDriver &hmi, unsigned timeoutMs) {
    const std::int16_t result = PollUntilServed(hmi.driver(), channel, timeoutMs, operation);
    std::printf("%s %u: %d\n", name.c_str(), channel, int(result));
    std::fflush(stdout);
    if (result == kQueued)
      return Refused(name + " " + std::to_string(channel) + " (no answer in time)", result);
    return true;
  };
}

bool ParseDefine(const std::string &option, const std::string &value, BlockCommand &command,
                 std::string &error) {
  const bool first = option == "--block-read";
  const std::vector<std::string> fields = Fields(value);
  // The message is stored before the checks and stays there on success too. A null command, not a
  // non-empty error, is what marks bad input.
  error = first ? "not CH,SPEC,SIZE,MODE: " + value : "not CH,SPEC,SIZE: " + value;
  std::uint32_t channel, size, mode = 0;
  VarSpec spec;
  std::string specError;
  // The field count is tested first because the later tests index into the list. SIZE is held to
  // 0xFFFF so that the cast to 16 bits below loses nothing.
  if (fields.size() != (first ? 4u : 3u) || !Number(fields[0], UINT32_MAX, channel) ||
      !ParseVarSpec(fields[1], spec, specError) || !Number(fields[2], 0xFFFF, size) ||
      (first && !Number(fields[3], UINT32_MAX, mode)))
    return true;
  const VarDescriptor var = spec.var;
  const std::string what = option.substr(2) + " " + value;
  command = [=](HmiDriver &hmi, unsigned) {
    // Captured values are const inside the lambda, so the driver gets a writable copy, and each
    // run starts again from the descriptor as parsed.
    VarDescriptor copy = var;
    const std::int16_t result =
        first ? hmi.driver()->DefineBlockRead(channel, &copy, std::uint16_t(size), mode)
              : hmi.driver()->DefineBlockWrite(channel, &copy, std::uint16_t(size));
    return result == 0 || Refused(what, result);
  };
  return true;
}

bool ParseData(const std::string &value, BlockCommand &command, std::string &error) {
  const std::vector<std::string> fields = Fields(value);
  error = "not CH,FIRST,SECOND: " + value;
  std::uint32_t channel, first, second;
  // Limits beyond what a channel can hand out would only size the buffer.
  constexpr std::uint32_t kMaxLimit = 1 << 16;
  // Holding both limits to 65536 also keeps their sum, the buffer size, at no more than 131072
  // bytes.
  if (fields.size() != 3 || !Number(fields[0], UINT32_MAX, channel) ||
      !Number(fields[1], kMaxLimit, first) || !Number(fields[2], kMaxLimit, second))
    return true;
  command = [=](HmiDriver &hmi, unsigned) {
    // 255 marks what the driver left alone: unpacked bits and bit pairs
    // never reach it.
    std::vector<std::uint8_t> buffer(first + second, 0xFF);
    // Only a negative result is a failure. Otherwise the whole buffer is printed, not just what
    // the driver wrote: limits 2 and 1 always print three numbers.
    const std::int16_t result = hmi.driver()->ReadBlockData(channel, buffer.data(), first, second);
    if (result < 0)
      return Refused("block-data " + value, result);
    std::printf("data %u (%d):", channel, int(result));
    for (std::uint8_t byte : buffer)
      std::printf(" %u", unsigned(byte));
    std::printf("\n");
    std::fflush(stdout);
    return true;
  };
  return true;
}

// Prints the error values and, on stderr, their texts (latest first, as the
// driver releases them).
BlockCommand ResultCommand(std::uint32_t channel) {
  return [=](HmiDriver &hmi, unsigned) {
    ProtocolDriver *driver = hmi.driver();
    std::vector<double> values(kMaxResultValues);
    // A result of zero or more is the number of values filled in, and a negative one is an error
    // code.
    const std::int16_t count =
        driver->GetBlockWriteResult(channel, values.data(), std::uint16_t(values.size()));
    if (count < 0)
      return Refused("block-result " + std::to_string(channel), count);
    std::printf("result %u:", channel);
    for (int i = 0; i < count; ++i)
      std::printf(" %s", FormatValue(values[std::size_t(i)]).c_str());
    std::printf("\n");
    std::fflush(stdout);
    // Values are printed in array order but their texts from the last to the first.
    for (int i = count - 1; i >= 0; --i) {
      // Starts empty so that nothing is printed if the driver supplies no text.
      char text[256] = "";
      driver->GetErrorText(values[std::size_t(i)], text, sizeof text);
      std::fputs(text, stderr);
    }
    return true;
  };
}

} // namespace

// False means the option is not one of these and may belong to another parser. True means it was
// recognised: command is then set, or null with the reason in error.
bool ParseBlockCommand(const std::string &option, const std::string &value, BlockCommand &command,
                       std::string &error) {
  // Cleared first so that a command left from an earlier option cannot be mistaken for this one's.
  command = nullptr;
  if (option == "--block-read" || option == "--block-write")
    return ParseDefine(option, value, command, error);
  if (option == "--block-data")
    return ParseData(value, command, error);
  const bool known = option == "--block-start" || option == "--block-restart" ||
                     option == "--block-poll" || option == "--block-complete" ||
                     option == "--block-result";
  if (!known)
    return false;
  std::uint32_t channel;
  if (!Number(value, UINT32_MAX, channel)) {
    error = "not a channel number: " + value;
    return true;
  }
  if (option == "--block-poll") {
    command = PollCommand("poll", channel, &ProtocolDriver::PollBlockTransfer);
  } else if (option == "--block-complete") {
    command = PollCommand("complete", channel, &ProtocolDriver::CompleteBlockTransfer);
  } else if (option == "--block-result") {
    command = ResultCommand(channel);
  } else {
    // Start and restart differ only in the driver call. Here any code but 0 fails the run, unlike
    // the polls, which print the final code and succeed.
    const bool restart = option == "--block-restart";
    command = [=](HmiDriver &hmi, unsigned) {
      const std::int16_t result = restart
                                      ? std::int16_t(hmi.driver()->RestartBlockTransfer(channel))
                                      : hmi.driver()->StartBlockTransfer(channel);
      return result == 0 || Refused(option.substr(2) + " " + std::to_string(channel), result);
    };
  }
  return true;
}

} // namespace hmi
