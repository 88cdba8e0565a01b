#pragma once
// The runtime's event log, .\HMI.LOG in the current folder: records of
// little-endian 32-bit words (t, tid, 0, code, n, then n words), appended,
// each written whole with one write. The runtime logs user text events:
// 0x80000001 a text, 0x80000002 a value and a text, 0x80000003 two values
// and a text; the text is zero-terminated and cut so that a record holds at
// most 25 words.

#include <cstdint>
#include <string>
#include <vector>

namespace hmi {

constexpr std::uint32_t kLogText = 0x80000001u;
constexpr std::uint32_t kLogTextValue = 0x80000002u;
constexpr std::uint32_t kLogTextTwoValues = 0x80000003u;
constexpr const char kLogFile[] = "HMI.LOG";

// The record's bytes: values (0, 1 or 2 of them, by code) then the text.
std::string LogRecord(std::uint32_t time, std::uint32_t threadId, std::uint32_t code,
                      const std::vector<std::uint32_t> &values, const std::string &text);
// Appends one event; false when the file cannot be written.
bool LogEvent(const std::string &text);
bool LogEvent(const std::string &text, std::uint32_t value);

} // namespace hmi
