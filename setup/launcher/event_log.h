#pragma once
// The panel's event log as text lines: the records of .\HMI.LOG, which the
// HMI runtime writes, or the kernel's event log in memory. Each record
// becomes one line ending with "\n", handed to a callback (or printed on the
// console without one), oldest first.
//
// .\HMI.LOG is a plain sequence of records, little-endian, no file header:
// t, tid, a reserved word, the event code, n, then n parameter words. The
// reader keeps at most 25 parameter words of a record and skips the rest; a
// record cut short by the end of the file is dropped and ends the reading.

#include <cstddef>
#include <cstdint>
#include <string>

// One record as the reader holds it: the five header words and at most 25
// parameter words.
struct HmiLogRecord {
  std::uint32_t t;
  std::uint32_t tid;
  std::uint32_t reserved;
  std::uint32_t code;
  std::uint32_t n;
  std::uint32_t params[25];
};
static_assert(sizeof(HmiLogRecord) == 120, "five header words and 25 parameter words");

constexpr int kLogLineSize = 1024;
constexpr std::uint32_t kLogMaxParams = 25;
constexpr std::uint32_t kUserEvent = 0x80000000u;
constexpr std::uint32_t kUserText = 0x80000001u;
constexpr std::uint32_t kUserTextValue = 0x80000002u;
constexpr std::uint32_t kUserTextTwoValues = 0x80000003u;

using LogLineCallback = void (*)(const char *line, std::uint32_t context);

// Reads .\HMI.LOG; nothing when it cannot be opened.
void LoadLogFile(LogLineCallback callback, std::uint32_t context);
// Walks the kernel's log with logging held off; the logging state is put
// back afterwards.
void LoadLogMem(LogLineCallback callback, std::uint32_t context);

// What a text of at most maxChars characters keeps of the log when each
// line is added at its end and the oldest whole lines make room (lines are
// shorter than maxChars): the newest lines that fit, oldest first. Only the
// records of those lines are formatted. From .\HMI.LOG ("" when it cannot
// be opened) or the kernel's log, read as LoadLogFile and LoadLogMem do.
std::string LogFileTail(std::size_t maxChars);
std::string LogMemTail(std::size_t maxChars);

// The line of a user event (code from 0x80000000) into line (kLogLineSize
// bytes). Parameter words beyond the record's n (at most 25) read as 0.
void FormatUserEvent(const HmiLogRecord *record, char *line);
// The line of any record: user events as above; a system event with the
// platform's text, or, when that is empty, with its code and words.
void FormatLogRecord(const HmiLogRecord *record, char *line);
