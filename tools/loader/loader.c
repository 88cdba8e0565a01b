/* LOADER.EXE, the start program of the simulated panel: a freestanding i386
 * PE image entered by setup's hand-over at its entry point, on its own stack,
 * with nothing of a C run-time around it. It reads the start record
 * start.arg in the current folder and starts the program the record names
 * with the record's argument text, through Linux system calls. An i386
 * program is started behind the emulator prefix where the kernel needs one:
 * PANEL_EMULATOR from the process's environment, else the prefix recorded
 * when this image was built. */

#include "loader_config.h"

enum {
  SYS_EXIT_GROUP = 252,
  SYS_READ = 3,
  SYS_WRITE = 4,
  SYS_OPEN = 5,
  SYS_CLOSE = 6,
  SYS_EXECVE = 11,
  SYS_ACCESS = 33,
  SYS_GETDENTS64 = 220,
  O_RDONLY = 0,
  O_DIRECTORY = 0200000,
  X_OK = 1,
};

#define RECORD_TEXT 100
#define MAX_WORDS 64
#define ENV_BYTES 65536
#define MAX_ENV 1024
#define PATH_BYTES 1024

static long Call3(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("int $0x80" : "=a"(result) : "0"(number), "b"(a), "c"(b), "d"(c) : "memory");
  return result;
}

/* The stack the hand-over switches to: it ends where this section ends. */
static char stack[64 * 1024] __attribute__((section(".stack"), used));

static char record[2 * RECORD_TEXT + 1];
static char environment[ENV_BYTES];
static char *envp[MAX_ENV + 1];
static char program[PATH_BYTES];
static char emulator[PATH_BYTES];
static char found[PATH_BYTES];
static char *argv[2 * MAX_WORDS + 2];
static char emulatorText[] = LOADER_EMULATOR;
static char folderEntries[4096];

static unsigned Length(const char *s) {
  unsigned n = 0;
  while (s[n])
    ++n;
  return n;
}

static void Print(int fd, const char *text) {
  Call3(SYS_WRITE, fd, (long)text, Length(text));
}

static void Fail(const char *what, const char *name) {
  Print(2, "LOADER.EXE: ");
  Print(2, what);
  Print(2, name);
  Print(2, "\n");
  Call3(SYS_EXIT_GROUP, 1, 0, 0);
  for (;;)
    ;
}

static char Upper(char c) {
  return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

static int SameWithoutCase(const char *a, const char *b) {
  while (*a && Upper(*a) == Upper(*b))
    ++a, ++b;
  return Upper(*a) == Upper(*b);
}

static int StartsWith(const char *text, const char *prefix) {
  while (*prefix && *text == *prefix)
    ++text, ++prefix;
  return *prefix == 0;
}

/* Appends text to the path at *end (bounded by PATH_BYTES). */
static void Append(char *path, unsigned *end, const char *text, unsigned count) {
  for (unsigned i = 0; i < count && *end + 1 < PATH_BYTES; ++i)
    path[(*end)++] = text[i];
  path[*end] = 0;
}

/* The entry of folder whose name equals name without case (the exact
 * spelling first), copied to found; 0 when there is none. */
static int FindEntry(const char *folder, const char *name) {
  int fd = (int)Call3(SYS_OPEN, (long)folder, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0)
    return 0;
  int match = 0;
  for (;;) {
    long bytes = Call3(SYS_GETDENTS64, fd, (long)folderEntries, sizeof folderEntries);
    if (bytes <= 0)
      break;
    for (long at = 0; at < bytes;) {
      unsigned short size = *(unsigned short *)(folderEntries + at + 16);
      const char *entry = folderEntries + at + 19;
      if (SameWithoutCase(entry, name) && (!match || StartsWith(entry, name))) {
        unsigned end = 0;
        found[0] = 0;
        Append(found, &end, entry, Length(entry));
        match = 1;
      }
      at += size;
    }
  }
  Call3(SYS_CLOSE, fd, 0, 0);
  return match;
}

/* A DOS path from the current folder (".\HMI.EXE", "SUB\X.EXE", "C:X.EXE")
 * as a host path, each name matched without case as the FAT drive does. */
static void HostPath(const char *dos, char *path) {
  unsigned end = 0;
  Append(path, &end, ".", 1);
  if (dos[0] && dos[1] == ':')
    dos += 2;
  if (*dos == '\\' || *dos == '/')
    Fail("only paths from the current folder can be started: ", dos);
  while (*dos) {
    const char *name = dos;
    unsigned count = 0;
    while (name[count] && name[count] != '\\' && name[count] != '/')
      ++count;
    dos = name[count] ? name + count + 1 : name + count;
    if (count == 0 || (count == 1 && name[0] == '.'))
      continue;
    char given[256];
    if (count >= sizeof given)
      Fail("name too long in ", name);
    for (unsigned i = 0; i < count; ++i)
      given[i] = name[i];
    given[count] = 0;
    const char *use = FindEntry(path, given) ? found : given;
    Append(path, &end, "/", 1);
    Append(path, &end, use, Length(use));
  }
}

static int ReadFile(const char *path, char *buffer, unsigned size) {
  int fd = (int)Call3(SYS_OPEN, (long)path, O_RDONLY, 0);
  if (fd < 0)
    return -1;
  int total = 0;
  for (long n; total < (int)size && (n = Call3(SYS_READ, fd, (long)(buffer + total), size - total)) > 0;)
    total += (int)n;
  Call3(SYS_CLOSE, fd, 0, 0);
  return total;
}

static const char *EnvironmentValue(const char *name) {
  for (char **e = envp; *e; ++e) {
    const char *p = *e;
    const char *n = name;
    while (*n && *p == *n)
      ++p, ++n;
    if (*n == 0 && *p == '=')
      return p + 1;
  }
  return 0;
}

static void ReadEnvironment(void) {
  int bytes = ReadFile("/proc/self/environ", environment, sizeof environment - 1);
  unsigned count = 0;
  for (int at = 0; bytes > 0 && at < bytes && count < MAX_ENV;) {
    envp[count++] = environment + at;
    while (at < bytes && environment[at])
      ++at;
    ++at;
  }
  envp[count] = 0;
}

static int IsI386Program(const char *path) {
  unsigned char header[20];
  if (ReadFile(path, (char *)header, sizeof header) != (int)sizeof header)
    return 0;
  return header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F' &&
         header[4] == 1 && header[18] == 3 && header[19] == 0;
}

/* Splits text at blanks into argv from index *count on (text is changed). */
static void Words(char *text, unsigned *count) {
  while (*text && *count < 2 * MAX_WORDS) {
    while (*text == ' ' || *text == '\t')
      *text++ = 0;
    if (!*text)
      break;
    argv[(*count)++] = text;
    while (*text && *text != ' ' && *text != '\t')
      ++text;
  }
}

/* A command name without a slash, looked for along PATH. */
static const char *Command(const char *name) {
  for (const char *c = name; *c; ++c)
    if (*c == '/')
      return name;
  const char *folders = EnvironmentValue("PATH");
  if (!folders)
    folders = "/usr/bin:/bin";
  while (*folders) {
    unsigned end = 0;
    const char *next = folders;
    while (*next && *next != ':')
      ++next;
    emulator[0] = 0;
    Append(emulator, &end, folders, (unsigned)(next - folders));
    Append(emulator, &end, "/", 1);
    Append(emulator, &end, name, Length(name));
    if (Call3(SYS_ACCESS, (long)emulator, X_OK, 0) == 0)
      return emulator;
    folders = *next ? next + 1 : next;
  }
  return name;
}

static void Start(void) {
  ReadEnvironment();
  if (ReadFile("start.arg", record, 2 * RECORD_TEXT) != 2 * RECORD_TEXT)
    Fail("no start record ", "start.arg");
  record[RECORD_TEXT - 1] = 0;
  record[2 * RECORD_TEXT - 1] = 0;
  if (!record[0])
    Fail("the start record names no program", "");
  HostPath(record, program);

  unsigned count = 0;
  const char *prefix = EnvironmentValue("PANEL_EMULATOR");
  if (IsI386Program(program))
    Words(prefix ? (char *)prefix : emulatorText, &count);
  const char *file = program;
  if (count > 0) {
    argv[0] = (char *)Command(argv[0]);
    file = argv[0];
  }
  argv[count++] = program;
  Words(record + RECORD_TEXT, &count);
  argv[count] = 0;

  Print(1, "LOADER.EXE: starting ");
  Print(1, record);
  Print(1, "\n");
  Call3(SYS_EXECVE, (long)file, (long)argv, (long)envp);
  Fail("cannot start ", program);
}

/* The entry point: the hand-over leaves the stack top on the stack and every
 * other register 0. */
void _start(void) {
  Start();
}
