#include "setup/launcher/event_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/kernel/dos_crt.h"
#include "host/kernel/event_log.h"

namespace {

// Appends to a line of kLogLineSize bytes, cut at its end.
class LineWriter {
public:
  explicit LineWriter(char *line) : line_(line) { line_[0] = '\0'; }

  void Add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (used_ >= kLogLineSize - 1)
      return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line_ + used_, kLogLineSize - used_, format, args);
    va_end(args);
    if (n > 0)
      used_ = n < kLogLineSize - used_ ? used_ + n : kLogLineSize - 1;
  }
  // Makes sure the line ends with "\n", even when the text filled it.
  void EndLine() {
    if (used_ >= kLogLineSize - 1)
      used_ = kLogLineSize - 2;
    line_[used_++] = '\n';
    line_[used_] = '\0';
  }

private:
  char *line_;
  int used_ = 0;
};

std::uint32_t Words(const HmiLogRecord &record) {
  return record.n < kLogMaxParams ? record.n : kLogMaxParams;
}

// The text in the parameter words from word first on: up to the first zero
// byte, never past the record's words.
void CopyText(const HmiLogRecord &record, std::uint32_t first, char *text) {
  const std::uint32_t words = Words(record);
  std::size_t length = 0;
  if (first < words) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(record.params + first);
    const std::size_t size = (words - first) * 4;
    while (length < size && bytes[length] != 0)
      ++length;
    std::memcpy(text, bytes, length);
  }
  text[length] = '\0';
}

void Header(LineWriter &out, const HmiLogRecord &record) {
  out.Add("t=%ld tid=%ld ", static_cast<long>(static_cast<std::int32_t>(record.t)),
          static_cast<long>(static_cast<std::int32_t>(record.tid)));
}

// Words 0 to n - 1 as "1ah, 2h, ffh".
void AddWords(LineWriter &out, const HmiLogRecord &record) {
  const std::uint32_t words = Words(record);
  for (std::uint32_t i = 0; i < words; ++i)
    out.Add(i + 1 < words ? "%lxh, " : "%lxh", static_cast<unsigned long>(record.params[i]));
}

void Deliver(LogLineCallback callback, std::uint32_t context, const char *line) {
  if (callback)
    callback(line, context);
  else
    std::fputs(line, stdout);
}

// Reads one little-endian word; false at the end of the file.
bool ReadWord(FILE *file, std::uint32_t &word) {
  unsigned char b[4];
  if (std::fread(b, 1, 4, file) != 4)
    return false;
  word = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return true;
}

// Skips count words that must all lie in the file; false when they do not.
bool SkipWords(FILE *file, std::uint32_t count, long fileSize) {
  const long position = std::ftell(file);
  if (position < 0)
    return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * 4;
  if (bytes > static_cast<std::uint64_t>(fileSize - position))
    return false;
  return std::fseek(file, static_cast<long>(position + static_cast<long>(bytes)), SEEK_SET) == 0;
}

bool ReadRecord(FILE *file, long fileSize, HmiLogRecord &record) {
  record = HmiLogRecord{};
  if (!ReadWord(file, record.t) || !ReadWord(file, record.tid) ||
      !ReadWord(file, record.reserved) || !ReadWord(file, record.code) || !ReadWord(file, record.n))
    return false;
  const std::uint32_t words = Words(record);
  for (std::uint32_t i = 0; i < words; ++i)
    if (!ReadWord(file, record.params[i]))
      return false;
  return record.n <= kLogMaxParams || SkipWords(file, record.n - kLogMaxParams, fileSize);
}

long FileSize(FILE *file) {
  if (std::fseek(file, 0, SEEK_END) != 0)
    return -1;
  const long size = std::ftell(file);
  return std::fseek(file, 0, SEEK_SET) == 0 ? size : -1;
}

// .\HMI.LOG opened for reading, with its size (-1 when unknown).
class LogFile {
public:
  LogFile() : file_(dos_fopen(".\\HMI.LOG", "rb")), size_(file_ ? FileSize(file_) : -1) {}
  ~LogFile() {
    if (file_)
      std::fclose(file_);
  }
  LogFile(const LogFile &) = delete;
  LogFile &operator=(const LogFile &) = delete;

  bool Open() const { return file_ != nullptr; }
  // The next record; false at the end of the file or of its whole records.
  bool Next(HmiLogRecord &record) { return size_ >= 0 && ReadRecord(file_, size_, record); }
  long Position() const { return std::ftell(file_); }
  bool ReadAt(long position, HmiLogRecord &record) {
    return std::fseek(file_, position, SEEK_SET) == 0 && Next(record);
  }

private:
  FILE *file_;
  long size_;
};

void RecordOfEntry(const DWORD *entry, HmiLogRecord &record) {
  record = HmiLogRecord{};
  std::memcpy(&record, entry, 5 * sizeof(DWORD));
  std::memcpy(record.params, entry + 5, Words(record) * sizeof(DWORD));
}

// Where the newest records of a log are (file positions or kernel log
// entries). Every line holds at least its "\n", so a text of maxChars
// characters never shows more than maxChars records: older ones are
// forgotten as newer ones come.
template <typename Position> class NewestRecords {
public:
  explicit NewestRecords(std::size_t maxChars)
      : maxChars_(maxChars), slots_(maxChars > 0 ? maxChars : 1) {}

  void Add(Position position) { slots_[count_++ % slots_.size()] = position; }

  // The lines kept of these records, formatting them from the newest back
  // only while older text can still be kept; read(position, record) reads
  // a record again.
  template <typename Read> std::string Kept(Read read) const {
    std::vector<std::string> lines; // newest first
    std::size_t size = 0;
    HmiLogRecord record;
    char line[kLogLineSize];
    const std::size_t known = std::min(count_, slots_.size());
    for (std::size_t back = 1; back <= known && size < maxChars_; ++back) {
      if (!read(slots_[(count_ - back) % slots_.size()], record))
        break;
      FormatLogRecord(&record, line);
      lines.emplace_back(line);
      size += lines.back().size();
    }
    std::string text;
    text.reserve(size);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      text += *it;
    if (text.size() <= maxChars_)
      return text;
    // The text starts at the first line that leaves no more than fits.
    std::size_t start = text.size() - maxChars_;
    while (start < text.size() && text[start - 1] != '\n')
      ++start;
    return text.substr(start);
  }

private:
  std::size_t maxChars_;
  std::vector<Position> slots_;
  std::size_t count_ = 0;
};

} // namespace

void FormatUserEvent(const HmiLogRecord *record, char *line) {
  LineWriter out(line);
  char text[kLogMaxParams * 4 + 1];
  Header(out, *record);
  out.Add("User Event: ");
  switch (record->code) {
  case kUserText:
    CopyText(*record, 0, text);
    out.Add("%s", text);
    break;
  case kUserTextValue:
    CopyText(*record, 1, text);
    out.Add("%s [%X]", text, static_cast<unsigned>(record->n >= 1 ? record->params[0] : 0));
    break;
  case kUserTextTwoValues:
    CopyText(*record, 2, text);
    out.Add("%s [%X # %X]", text, static_cast<unsigned>(record->n >= 1 ? record->params[0] : 0),
            static_cast<unsigned>(record->n >= 2 ? record->params[1] : 0));
    break;
  default:
    AddWords(out, *record);
    break;
  }
  out.EndLine();
}

void FormatLogRecord(const HmiLogRecord *record, char *line) {
  if (record->code >= kUserEvent) {
    FormatUserEvent(record, line);
    return;
  }
  // The platform formats system events from the entry's words.
  DWORD entry[5 + kLogMaxParams];
  std::memcpy(entry, record, sizeof entry);
  entry[4] = Words(*record);
  EtsFormatLogEvent(entry, line, kLogLineSize);
  if (line[0] != '\0')
    return;
  LineWriter out(line);
  Header(out, *record);
  out.Add("Event %lxh", static_cast<unsigned long>(record->code));
  if (record->n > 0) {
    out.Add(": ");
    AddWords(out, *record);
  }
  out.EndLine();
}

void LoadLogFile(LogLineCallback callback, std::uint32_t context) {
  LogFile file;
  HmiLogRecord record;
  char line[kLogLineSize];
  while (file.Next(record)) {
    FormatLogRecord(&record, line);
    Deliver(callback, context, line);
  }
}

void LoadLogMem(LogLineCallback callback, std::uint32_t context) {
  const int previous = EtsEnableLog(0);
  HmiLogRecord record;
  char line[kLogLineSize];
  for (const DWORD *entry = EtsEnumLogEntries(nullptr); entry; entry = EtsEnumLogEntries(entry)) {
    RecordOfEntry(entry, record);
    FormatLogRecord(&record, line);
    Deliver(callback, context, line);
  }
  EtsEnableLog(previous);
}

std::string LogFileTail(std::size_t maxChars) {
  LogFile file;
  if (!file.Open())
    return std::string();
  NewestRecords<long> newest(maxChars);
  HmiLogRecord record;
  for (long start = 0; file.Next(record); start = file.Position())
    newest.Add(start);
  return newest.Kept([&](long start, HmiLogRecord &again) { return file.ReadAt(start, again); });
}

std::string LogMemTail(std::size_t maxChars) {
  const int previous = EtsEnableLog(0);
  NewestRecords<const DWORD *> newest(maxChars);
  for (const DWORD *entry = EtsEnumLogEntries(nullptr); entry; entry = EtsEnumLogEntries(entry))
    newest.Add(entry);
  std::string text = newest.Kept([](const DWORD *entry, HmiLogRecord &record) {
    RecordOfEntry(entry, record);
    return true;
  });
  EtsEnableLog(previous);
  return text;
}
