/*
 * Keeps the text log of the CAN traffic and translates between frames and log lines.
 * CanLogFrameText and CanLogErrorText make the frame part, CanLogWrite puts time and bus in front
 * of it and appends the line to the open file, and CanLogParseLine takes such a line apart again.
 * There is one log for the process, so CanLogOpen and CanLogWrite hold its lock from start to end;
 * the text functions change no shared state and need none. While no file is open, writes are
 * dropped.
 */
#include "host/hw/can/can_log.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "host/kernel/clock.h"

namespace host {
namespace {

// The CAN tools' error frame: the error flag in the identifier, eight data
// bytes; the bus error class marks it as a bus error.
constexpr std::uint32_t kErrorFlag = 0x20000000;
constexpr std::uint32_t kErrorAck = 0x20;
constexpr std::uint32_t kErrorProtocol = 0x08;
constexpr std::uint32_t kErrorBus = 0x80;
constexpr std::uint8_t kProtocolBit = 0x01;
constexpr std::uint8_t kProtocolForm = 0x02;

struct Log {
  std::mutex lock;
  std::FILE *file = nullptr;
};

Log &TheLog() {
  static Log *log = new Log; // bus threads write until the end
  return *log;
}

const char kHex[] = "0123456789ABCDEF";

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool ParseHex(std::string_view text, std::uint32_t *out) {
  // Eight digits fill the 32 bits exactly, so the shifts below push no digit out.
  if (text.empty() || text.size() > 8)
    return false;
  std::uint32_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0)
      return false;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  *out = v;
  return true;
}

// "(seconds.microseconds)" with a six-digit fraction.
bool ParseTime(std::string_view text, std::uint64_t *us) {
  // The shortest form, "(0.000000)", has ten characters. Testing the size first also keeps front()
  // and back() off an empty view.
  if (text.size() < 10 || text.front() != '(' || text.back() != ')')
    return false;
  text = text.substr(1, text.size() - 2);
  std::size_t dot = text.find('.');
  // At most 12 digits of seconds and 6 of fraction keep the number below 10^18, which fits 64
  // bits.
  if (dot == std::string_view::npos || dot == 0 || dot > 12 || text.size() - dot - 1 != 6)
    return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == dot)
      continue;
    if (text[i] < '0' || text[i] > '9')
      return false;
    // Passing over the dot gives microseconds directly: "1.250000" becomes 1250000.
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  *us = v;
  return true;
}

} // namespace

bool CanLogOpen(const std::string &path) {
  Log &log = TheLog();
  std::lock_guard<std::mutex> guard(log.lock);
  // The old file is closed before the new one is opened, so the same path may be given again. If
  // opening fails, the log is off.
  if (log.file)
    std::fclose(log.file);
  log.file = nullptr;
  if (path.empty())
    return true;
  log.file = std::fopen(path.c_str(), "w");
  return log.file != nullptr;
}

void CanLogWrite(unsigned bus, std::uint64_t atNs, const std::string &frameText) {
  Log &log = TheLog();
  std::lock_guard<std::mutex> guard(log.lock);
  if (!log.file)
    return;
  // Bus time counts from the clock's zero; the log shows wall-clock time.
  const std::uint64_t wallZeroUs =
      static_cast<std::uint64_t>(ClockWallMs() - static_cast<std::int64_t>(ClockNowMs())) * 1000;
  // With the wall clock at 100000 ms and the host clock at 4000 ms, zero lies at 96000000 us; a
  // frame at 4000250000 ns is then logged as "(0000000100.000250)".
  const std::uint64_t us = wallZeroUs + atNs / 1000;
  std::fprintf(log.file, "(%010" PRIu64 ".%06" PRIu64 ") can%u %s\n", us / 1000000, us % 1000000,
               bus, frameText.c_str());
  // Flushed line by line, so lines already logged are in the file even if the process ends without
  // closing it.
  std::fflush(log.file);
}

std::string CanLogFrameText(const CanBusFrame &frame) {
  std::string text = {kHex[frame.id >> 8 & 7], kHex[frame.id >> 4 & 15], kHex[frame.id & 15], '#'};
  if (frame.remote) {
    text += 'R';
    // A length above 8 is written as 8, the highest CanLogParseLine takes.
    if (frame.dlc != 0)
      text += kHex[frame.dlc > 8 ? 8 : frame.dlc];
    return text;
  }
  // The length code itself is not written: a frame with dlc 12 shows 8 bytes and reads back with
  // dlc 8.
  for (unsigned i = 0; i < frame.DataBytes(); ++i) {
    text += kHex[frame.data[i] >> 4];
    text += kHex[frame.data[i] & 15];
  }
  return text;
}

std::string CanLogErrorText(CanError error) {
  std::uint32_t id = kErrorFlag | kErrorBus;
  std::uint8_t data[8] = {};
  switch (error) {
  case CanError::kNoAcknowledge:
    id |= kErrorAck;
    break;
  case CanError::kBit:
    id |= kErrorProtocol;
    data[2] = kProtocolBit;
    break;
  case CanError::kForm:
    id |= kErrorProtocol;
    data[2] = kProtocolForm;
    break;
  }
  char text[32];
  // A disturbed frame, for example, gives "20000088#0000010000000000".
  std::snprintf(text, sizeof text, "%08" PRIX32 "#", id);
  std::string out = text;
  for (std::uint8_t b : data) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool CanLogParseLine(std::string_view line, CanLogLine *out) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.remove_suffix(1);
  std::size_t space1 = line.find(' ');
  if (space1 == std::string_view::npos)
    return false;
  std::size_t space2 = line.find(' ', space1 + 1);
  if (space2 == std::string_view::npos || line.find(' ', space2 + 1) != std::string_view::npos)
    return false;
  // Filled apart from *out, so a refused line leaves the caller's struct as it was.
  CanLogLine parsed;
  if (!ParseTime(line.substr(0, space1), &parsed.timeUs))
    return false;
  parsed.interface = std::string(line.substr(space1 + 1, space2 - space1 - 1));
  if (parsed.interface.empty())
    return false;
  std::string_view frame = line.substr(space2 + 1);
  std::size_t hash = frame.find('#');
  std::uint32_t id = 0;
  if (hash == std::string_view::npos || !ParseHex(frame.substr(0, hash), &id))
    return false;
  std::string_view body = frame.substr(hash + 1);
  if (hash == 8) {
    // Only error frames have 8-digit identifiers here (no extended frames).
    if (!(id & kErrorFlag) || body.size() > 16 || body.size() % 2 != 0)
      return false;
    for (char c : body)
      if (HexDigit(c) < 0)
        return false;
    parsed.error = true;
    *out = parsed;
    return true;
  }
  // Three hex digits reach FFF but 11 bits end at 7FF, so "800#" is refused.
  if (hash != 3 || id > 0x7FF)
    return false;
  parsed.frame.id = static_cast<std::uint16_t>(id);
  if (!body.empty() && (body[0] == 'R' || body[0] == 'r')) {
    parsed.frame.remote = true;
    if (body.size() > 2)
      return false;
    if (body.size() == 2) {
      int d = HexDigit(body[1]);
      if (d < 0 || d > 8)
        return false;
      parsed.frame.dlc = static_cast<std::uint8_t>(d);
    }
    *out = parsed;
    return true;
  }
  // No digits at all is a data frame of length 0. The limit of 16 keeps i / 2 below within the 8
  // data bytes.
  if (body.size() > 16 || body.size() % 2 != 0)
    return false;
  for (std::size_t i = 0; i < body.size(); i += 2) {
    int hi = HexDigit(body[i]), lo = HexDigit(body[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    parsed.frame.data[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  parsed.frame.dlc = static_cast<std::uint8_t>(body.size() / 2);
  *out = parsed;
  return true;
}

} // namespace host
