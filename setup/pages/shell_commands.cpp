/*
 * Parses and runs the commands of the maintenance shell. ParseCommand splits a typed line into a
 * COMMAND, and ExecuteCommand looks its first word up in the hash table and calls the handler
 * found there. AddShellCommands has to fill that table beforehand. The handlers share the path
 * helpers and the current drive and folder of the process, so a CD decides where later relative
 * names point. They return 1 on success, and 0 after printing an error on the terminal.
 */
#include "setup/pages/shell_commands.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/kernel/dos_crt.h"
#include "setup/launcher/device_names.h"

CommandSlot commandTable[kCommandSlots];
bool commandTableFilled = false;

namespace {

// One byte more than the longest token, so any parsed argument fits a path buffer with its
// terminator.
constexpr int kPathSize = kTokenMax + 1;

void Print(PegTerminalWin *term, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Print(PegTerminalWin *term, const char *format, ...) {
  // Room for two full paths and 64 bytes of wording; vsnprintf cuts anything longer.
  char text[2 * kPathSize + 64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  term->Append(text, false);
}

// dir + tail into out (kPathSize bytes); false when it does not fit.
bool JoinPath(char *out, const char *dir, const char *tail) {
  const int n = std::snprintf(out, kPathSize, "%s%s", dir, tail);
  return n >= 0 && n < kPathSize;
}

bool Exists(const char *path) {
  return _access(path, 0) == 0;
}

// The current directory with its drive; "C:\" when it cannot be read.
void CurrentDir(char *out) {
  if (!_getcwd(out, kPathSize))
    std::snprintf(out, kPathSize, "C:\\");
}

// The folder part of a pattern: everything up to its last "\", "/" or ":".
std::size_t FolderLength(const char *pattern) {
  std::size_t length = 0;
  for (std::size_t i = 0; pattern[i]; ++i)
    if (pattern[i] == '\\' || pattern[i] == '/' || pattern[i] == ':')
      length = i + 1;
  return length;
}

// RAII for a run-time directory search.
class FindHandle {
public:
  FindHandle(const char *pattern, _finddata_t *data) : handle_(_findfirst(pattern, data)) {}
  ~FindHandle() {
    // -1 means the search never started, so there is nothing to close.
    if (handle_ != -1)
      _findclose(handle_);
  }
  FindHandle(const FindHandle &) = delete;
  FindHandle &operator=(const FindHandle &) = delete;
  bool Found() const { return handle_ != -1; }
  bool Next(_finddata_t *data) { return _findnext(handle_, data) == 0; }

private:
  intptr_t handle_;
};

// RAII for a run-time stream.
struct StreamCloser {
  // A reference, so a stream may be opened after its closer is made, as CopyOneFile does with its
  // source, and the caller's pointer becomes null on closing.
  FILE *&file;
  ~StreamCloser() {
    if (file)
      std::fclose(file);
    file = nullptr;
  }
};

} // namespace

// Weights the characters by 1, 10, 100 and so on in wrapping 16-bit arithmetic. CD gives 67 + 680
// = 747, slot 12; HELP gives 88362, wrapped to 22826, slot 11.
std::uint16_t HashCommand(const char *name) {
  std::uint16_t sum = 0, power = 1;
  for (const char *c = name; *c; ++c) {
    sum = static_cast<std::uint16_t>(sum + static_cast<std::int8_t>(*c) * power);
    power = static_cast<std::uint16_t>(power * 10);
  }
  return static_cast<std::uint16_t>(sum % kCommandSlots);
}

// Collisions move on to the next slot, past the end back to 0; returning to the start means the
// table is full. COPY hashes to 11, finds HELP, CD and DIR in 11 to 13 and settles in 14.
bool AddCommand(const char *name, CommandHandler handler, std::uint16_t maxArgs) {
  const int start = HashCommand(name);
  int slot = start;
  while (commandTable[slot].name[0] != '\0') {
    if (std::strcmp(commandTable[slot].name, name) == 0) {
      std::printf("SHELL: Command already exists.\n");
      return false;
    }
    slot = (slot + 1) % kCommandSlots;
    if (slot == start) {
      std::printf("SHELL: Command table if full.\n");
      return false;
    }
  }
  std::snprintf(commandTable[slot].name, sizeof commandTable[slot].name, "%s", name);
  commandTable[slot].handler = handler;
  commandTable[slot].maxArgs = maxArgs;
  return true;
}

// The command word must not be empty: it would match the empty name of a free slot, which has no
// handler. The caller tests for this. Free slots do not end the search, so an unknown word is
// compared with all 15 names.
int ExecuteCommand(COMMAND *cmd, PegTerminalWin *term) {
  int slot = HashCommand(cmd->command);
  for (int tried = 0; tried < kCommandSlots; ++tried, slot = (slot + 1) % kCommandSlots) {
    const CommandSlot &entry = commandTable[slot];
    if (std::strcmp(entry.name, cmd->command) != 0)
      continue;
    // DIR A B stops here, as 2 exceeds its limit of 1. A fourth word is never counted, because
    // ParseCommand reads only three tokens.
    if (CountArgs(cmd) > entry.maxArgs) {
      std::printf("%s: Too many arguments.\n", cmd->command);
      return 0;
    }
    return entry.handler(cmd, term);
  }
  std::printf("Invalid Command, %s.\n", cmd->command);
  return 0;
}

// dst needs kTokenMax + 1 bytes. For "  COPY A" the result is 6, two spaces and four letters,
// which leaves the caller's pointer at the space before A.
std::uint16_t GetToken(const char *src, char *dst) {
  std::size_t i = 0, copied = 0;
  while (src[i] == ' ')
    ++i;
  for (; src[i] != '\0' && src[i] != ' '; ++i)
    if (copied < kTokenMax)
      dst[copied++] = src[i];
  dst[copied] = '\0';
  return static_cast<std::uint16_t>(i);
}

bool ParseCommand(char *line, COMMAND *cmd) {
  cmd->command[0] = cmd->arg1[0] = cmd->arg2[0] = '\0';
  // The cast to unsigned char matters: toupper is undefined for negative values other than EOF.
  for (char *c = line; *c; ++c)
    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  if (line[0] == '\0')
    return false;
  const char *src = line;
  for (char *token : {cmd->command, cmd->arg1, cmd->arg2}) {
    const std::uint16_t used = GetToken(src, token);
    std::size_t skipped = 0;
    while (src[skipped] == ' ')
      ++skipped;
    // used includes the leading spaces, so they are taken off before the test. Two spaces and 261
    // characters give 263 - 2 = 261, one too many, and the line is refused.
    if (used - skipped > static_cast<std::size_t>(kTokenMax)) {
      cmd->command[0] = cmd->arg1[0] = cmd->arg2[0] = '\0';
      return false;
    }
    src += used;
  }
  // A line of spaces alone also ends here, with an empty command word.
  return true;
}

int CountArgs(const COMMAND *cmd) {
  if (cmd->arg2[0] != '\0')
    return 2;
  return cmd->arg1[0] != '\0' ? 1 : 0;
}

bool SetWorkingDir(char *path) {
  for (char *c = path; *c; ++c)
    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  if (path[0] == '\0' || path[1] != ':')
    return false;
  // _chdrive counts from 1 for A, so 'C' becomes 3. The drive has to change first, because the
  // path handed to _chdir no longer carries its letter.
  if (path[0] < 'A' || path[0] > 'Z' || _chdrive(path[0] - 'A' + 1) != 0)
    return false;
  return _chdir(path + 2) == 0;
}

bool IsDirectory(char *path) {
  const std::size_t length = std::strlen(path);
  // A root ("\" or "X:\") keeps its "\": without it, it would name the
  // current folder instead.
  const bool root = (length == 1 && path[0] == '\\') || (length == 3 && path[1] == ':');
  const bool strip = length > 0 && path[length - 1] == '\\' && !root;
  if (strip)
    path[length - 1] = '\0';
  struct _stat status;
  const bool directory = _stat(path, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
  // The caller's text is restored, as Dir looks at its last character afterwards. The path must
  // therefore be writable, even for a mere test.
  if (strip)
    path[length - 1] = '\\';
  return directory;
}

bool ValidFileName(const char *name) {
  return name[0] != '\0' && !std::strchr(name, '*') && !std::strchr(name, '?');
}

void PrintDirEntry(const _finddata_t *entry, PegTerminalWin *term) {
  char line[400];
  int used = std::snprintf(line, sizeof line, "%-13s%s%12lu", entry->name,
                           (entry->attrib & _A_SUBDIR) ? " <DIR>" : "      ", entry->size);
  const time_t written = entry->time_write;
  struct tm local {};
  localtime_r(&written, &local);
  // tm_year counts from 1900, so 99 stays 99 and 124 is shown as 24. The hour is turned to a
  // 12-hour clock below: 0 becomes 12a and 13 becomes 1p.
  int year = local.tm_year;
  if (year > 99)
    year -= 100;
  int hour = local.tm_hour % 12;
  if (hour == 0)
    hour = 12;
  used += std::snprintf(
      line + used, sizeof line - used, " %02d-%02d-%02d  %2d:%02d%c %c%c%c%c%s\n", local.tm_mon + 1,
      local.tm_mday, year, hour, local.tm_min, local.tm_hour < 12 ? 'a' : 'p',
      (entry->attrib & _A_RDONLY) ? 'R' : '-', (entry->attrib & _A_ARCH) ? 'A' : '-',
      (entry->attrib & _A_HIDDEN) ? 'H' : '-', (entry->attrib & _A_SYSTEM) ? 'S' : '-',
      (entry->attrib & 0x08) ? "<VOLUME> " : "");
  term->Append(line, false);
}

int Dir(COMMAND *cmd, PegTerminalWin *term) {
  char remembered[kPathSize];
  CurrentDir(remembered);
  char pattern[kPathSize];
  bool fits = true;
  if (cmd->arg1[0] == '\0') {
    std::snprintf(pattern, sizeof pattern, "*.*");
  } else if (IsDirectory(cmd->arg1)) {
    const std::size_t length = std::strlen(cmd->arg1);
    fits = JoinPath(pattern, cmd->arg1, cmd->arg1[length - 1] == '\\' ? "*.*" : "\\*.*");
  } else {
    std::snprintf(pattern, sizeof pattern, "%s", cmd->arg1);
  }

  _finddata_t entry;
  int result = 0;
  if (fits) {
    FindHandle search(pattern, &entry);
    if (search.Found()) {
      char current[kPathSize];
      CurrentDir(current);
      Print(term, "Directory of %s\n\n", current);
      std::uint16_t count = 0;
      unsigned long total = 0;
      // The constructor of search has already filled entry with the first match, so it is printed
      // before Next overwrites it.
      do {
        PrintDirEntry(&entry, term);
        ++count;
        total += entry.size;
      } while (search.Next(&entry));
      Print(term, "%9hu file(s)   %12lu bytes\n", count, total);
      _diskfree_t space{};
      _getdiskfree(0, &space);
      // Widened before multiplying: 2,000,000 clusters of 8 sectors of 512 bytes are 8,192,000,000
      // bytes, more than 32 bits hold.
      const unsigned long long freeBytes = static_cast<unsigned long long>(space.avail_clusters) *
                                           space.sectors_per_cluster * space.bytes_per_sector;
      Print(term, "                    %12llu bytes free\n", freeBytes);
      result = 1;
    }
  }
  if (result == 0)
    Print(term, "Directory of %s\n\nFile not found\n\n", remembered);
  SetWorkingDir(remembered);
  return result;
}

int Cd(COMMAND *cmd, PegTerminalWin *term) {
  char current[kPathSize];
  if (cmd->arg1[0] == '\0') {
    CurrentDir(current);
    Print(term, "%s\n", current);
    return 1;
  }
  if (_chdir(cmd->arg1) != 0) {
    Print(term, "The system cannot find the path specified.\n");
    return 0;
  }
  // The folder is read back instead of using arg1, so that the prompt shows a full path after
  // something like CD .. as well.
  CurrentDir(current);
  SetWorkingDir(current);
  char prompt[kPathSize + 1];
  std::snprintf(prompt, sizeof prompt, "%s%s", current, ">");
  term->SetPrompt(prompt);
  return 1;
}

int Del(COMMAND *cmd, PegTerminalWin *term) {
  if (cmd->arg1[0] == '\0') {
    Print(term, "File not found\n");
    return 0;
  }
  char folder[kPathSize];
  // A search yields bare names, so the folder part of the pattern has to be put before each one.
  // For C:\TMP\*.LOG that is the first seven characters.
  std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(FolderLength(cmd->arg1)),
                cmd->arg1);
  // Folders (with "." and ".." in a sub-folder) match a pattern as files
  // do, but are none: they are passed over untouched, and a pattern that
  // matches nothing else has found no file.
  bool failed = false, anyFile = false;
  _finddata_t entry;
  FindHandle search(cmd->arg1, &entry);
  for (bool more = search.Found(); more; more = search.Next(&entry)) {
    if (entry.attrib & _A_SUBDIR)
      continue;
    anyFile = true;
    char path[kPathSize];
    struct _stat status;
    if (!JoinPath(path, folder, entry.name)) {
      // A failure does not end the loop; the remaining matches are still tried, and the command
      // reports an error at the end.
      failed = true;
    } else if (_stat(path, &status) == 0) {
      // Read-only files go without a question, as the operator asked for
      // them by name or pattern; the question would have no answer on this
      // terminal.
      if ((status.st_mode & _S_IWRITE) == 0)
        _chmod(path, _S_IREAD | _S_IWRITE);
      if (dos_remove(path) != 0)
        failed = true;
    }
  }
  if (!anyFile) {
    Print(term, "Syntax error or file not found.\n");
    return 0;
  }
  Print(term, failed ? "Error deleting file(s).\n" : "File(s) deleted.\n");
  return failed ? 0 : 1;
}

int Cls(COMMAND *, PegTerminalWin *term) {
  term->Clear();
  return 1;
}

int Help(COMMAND *, PegTerminalWin *term) {
  term->Append("\nValid commands:\n\n"
               "   cd       [drive:][path]>\n"
               "   dir      [drive:][path][filename]\n"
               "   del      <path name>\n"
               "   ren      filename1 filename2\n"
               "   copy     source destination\n"
               "   ?\n"
               "   help\n",
               false);
  return 1;
}

int Ren(COMMAND *cmd, PegTerminalWin *term) {
  if (!ValidFileName(cmd->arg1) || !ValidFileName(cmd->arg2)) {
    Print(term, "Invalid file name.\n");
    return 0;
  }
  if (NamesDosDevice(cmd->arg2) || dos_rename(cmd->arg1, cmd->arg2) != 0) {
    Print(term, "Error\n");
    return 0;
  }
  return 1;
}

int Copy(COMMAND *cmd, PegTerminalWin *term) {
  if (!ValidFileName(cmd->arg1) || !ValidFileName(cmd->arg2)) {
    Print(term, "Invalid file name.\n");
    return 0;
  }
  // CopyOneFile refuses an existing target as well, but without saying why, so the test here
  // provides the message.
  if (Exists(cmd->arg2)) {
    Print(term, "File exists.\n");
    return 0;
  }
  if (!CopyOneFile(cmd->arg1, cmd->arg2, term)) {
    Print(term, "Error\n");
    return 0;
  }
  Print(term, "File copied.\n");
  return 1;
}

bool CopyOneFile(const char *src, const char *dst, PegTerminalWin *term) {
  // Shared by all calls, so two copies must not run at the same time.
  static char buffer[8192];
  char target[kPathSize];
  // IsDirectory may write to its argument for a moment, and dst is const, so it gets a copy.
  std::snprintf(target, sizeof target, "%s", dst);
  // A device name would give a file the panel could never open as one.
  if (IsDirectory(target) || Exists(dst) || NamesDosDevice(dst))
    return false;
  // "x": a file that appeared meanwhile is refused, never overwritten.
  FILE *out = dos_fopen(dst, "wbx");
  FILE *in = nullptr;
  bool ok = false;
  {
    // The block ends before the clean-up, so both streams are closed by the time dos_remove works
    // on dst.
    StreamCloser closeOut{out}, closeIn{in};
    if (!out) {
      Print(term, "Error: Unable to open file %s.\n", dst);
      // Leaves without the clean-up below: this call created nothing, and a file already under
      // that name must stay.
      return false;
    }
    in = dos_fopen(src, "rb");
    // The target has been created by now; ok stays false, so the empty file is removed below.
    if (!in) {
      Print(term, "Error: Unable to open file %s.\n", src);
    } else {
      for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, in);
        if (got < sizeof buffer && std::ferror(in))
          break;
        if (got > 0 && std::fwrite(buffer, 1, got, out) != got) {
          Print(term, "\nError: Error writing %s.\n", dst);
          break;
        }
        // A short read without an error is the end of the source. 10000 bytes come as 8192 and
        // 1808; exactly 8192 bytes need a second read that gives 0.
        if (got < sizeof buffer) {
          ok = true;
          break;
        }
      }
    }
    // The last bytes may still be in the stream's buffer. Flushing shows a write error while the
    // copy can still be marked as failed, since the closer ignores the result of fclose.
    if (ok && std::fflush(out) != 0) {
      Print(term, "\nError: Error writing %s.\n", dst);
      ok = false;
    }
  }
  // The copy we created goes when it failed: no partial file stays.
  if (!ok) {
    dos_remove(dst);
    return false;
  }
  Print(term, "done\n");
  return true;
}

bool AddShellCommands() {
  struct Entry {
    const char *name;
    CommandHandler handler;
    std::uint16_t maxArgs;
  };
  // Names must be in upper case, as ParseCommand converts the typed line and the lookup compares
  // exactly. A second run would stop at DIR, which is then a duplicate.
  static const Entry kCommands[] = {{"DIR", Dir, 1}, {"CD", Cd, 1},     {"DEL", Del, 1},
                                    {"CLS", Cls, 0}, {"HELP", Help, 0}, {"?", Help, 0},
                                    {"REN", Ren, 2}, {"COPY", Copy, 2}};
  for (const Entry &entry : kCommands)
    if (!AddCommand(entry.name, entry.handler, entry.maxArgs))
      return false;
  return true;
}
