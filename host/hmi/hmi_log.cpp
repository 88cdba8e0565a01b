/*
 * Builds each event as one byte string and appends it with an open, write and close of its own, so
 * no descriptor is kept between events. The LogEvent overloads choose the code, Log adds time and
 * thread id, LogRecord lays out the words and Append stores them. A failure comes back as false
 * without a retry.
 */
#include "host/hmi/hmi_log.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace hmi {
namespace {

// Limit for values and text together; the five header words come on top.
constexpr std::size_t kMaxWords = 25;

void PutWord(std::string &bytes, std::uint32_t word) {
  for (int i = 0; i < 4; ++i)
    bytes += static_cast<char>((word >> (8 * i)) & 0xFF);
}

bool Append(const std::string &record) {
  const int file = open(kLogFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0)
    return false;
  // O_APPEND and one write: a record is never split by another writer.
  const bool whole =
      write(file, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  // close stands first so that the descriptor is released even after a short write.
  return close(file) == 0 && whole;
}

bool Log(std::uint32_t code, const std::vector<std::uint32_t> &values, const std::string &text) {
  return Append(LogRecord(static_cast<std::uint32_t>(std::time(nullptr)),
                          static_cast<std::uint32_t>(syscall(SYS_gettid)), code, values, text));
}

} // namespace

std::string LogRecord(std::uint32_t time, std::uint32_t threadId, std::uint32_t code,
                      const std::vector<std::uint32_t> &values, const std::string &text) {
  // The text with its terminator, padded to whole words, cut to the room
  // the values leave.
  const std::size_t room = (kMaxWords - values.size()) * 4 - 1;
  // With one value room is 24 * 4 - 1 = 95 characters. Without a NUL in the text find gives npos,
  // and min falls back to room.
  std::string textBytes = text.substr(0, std::min(room, text.find('\0')));
  textBytes += '\0';
  while (textBytes.size() % 4)
    textBytes += '\0';
  std::string bytes;
  PutWord(bytes, time);
  PutWord(bytes, threadId);
  PutWord(bytes, 0);
  PutWord(bytes, code);
  // "Open" with one value: 4 characters and the NUL pad to 8 bytes, so n is 1 + 2 = 3.
  PutWord(bytes, static_cast<std::uint32_t>(values.size() + textBytes.size() / 4));
  for (std::uint32_t value : values)
    PutWord(bytes, value);
  return bytes + textBytes;
}

bool LogEvent(const std::string &text) {
  return Log(kLogText, {}, text);
}

bool LogEvent(const std::string &text, std::uint32_t value) {
  return Log(kLogTextValue, {value}, text);
}

} // namespace hmi
