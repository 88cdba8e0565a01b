/* prPlcLink.DLL as an HMI runtime built by another compiler sees it: loaded
   with dlopen, its driver object called by slot number, and handed a
   completion object that is a plain struct whose first word points at a table
   of one function. Nothing here comes from the project's headers: the slot
   order and the records are declared from the interface tables, so a driver
   that only works with callers sharing its C++ object model (type
   information, sanitizer checks of dynamic types) fails.

   With the extension plug-ins named, the check also loads extVar.DLL and
   extArg.DLL the same way: they take the tag functions from this program,
   which keeps its own tags, and are called through function pointers
   declared here; a greeting of the PLC goes into a tag and a tag's text
   into the PLC.

   hmi_interface_check PLUGIN PROGRAM_DIR [EXTVAR EXTARG]
   PLUGIN is the prPlcLink.DLL to load; PROGRAM_DIR holds the DEFAULT.PRG and
   DEFAULT.CHK of a boot project that leaves M bytes 0 to 3 alone (with the
   extension plug-ins, that of ext_strings). The check runs on a panel drive
   of its own in a temporary folder. Exit status 0 when every check
   passed. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <ftw.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* ---- the interface, from its tables */

typedef struct {
  uint8_t major;
  uint8_t minor;
  uint16_t build;
  uint32_t driverType;
  char name[100]; /* the caller provides the room */
} DriverVersionRecord;
_Static_assert(offsetof(DriverVersionRecord, build) == 2, "build at 2");
_Static_assert(offsetof(DriverVersionRecord, driverType) == 4, "driver type at 4");
_Static_assert(offsetof(DriverVersionRecord, name) == 8, "name at 8");

typedef struct {
  uint16_t group;
  uint16_t area;
  uint16_t format;
  uint16_t unused;
  uint32_t offset;
  uint32_t bit;
} VarDescriptor;
_Static_assert(sizeof(VarDescriptor) == 16, "VarDescriptor is 16 bytes");

enum { kAreaQ = 1, kAreaM = 2, kFormatByte = 1, kFormatWord = 3, kFormatDWord = 5 };

/* The configuration record: the driver reads bytes 259 to 283. */
enum { kConfigSize = 284, kConfigDriverId = 259, kConfigAreas = 260, kConfigComPort = 265 };

enum {
  kSlotOpen = 0,
  kSlotClose = 1,
  kSlotStartRead = 4,
  kSlotGetReadValues = 5,
  kSlotGetErrorValues = 6,
  kSlotGetErrorText = 7,
  kSlotStartWrite = 10,
  kSlotGetDriverVersion = 21,
  kSlotGetStatusText = 22
};

typedef int16_t (*OpenFn)(void *self, uint8_t *config, uint32_t blockChannels,
                          uint32_t printConfig);
typedef int16_t (*CloseFn)(void *self);
typedef uint16_t (*StartReadFn)(void *self, VarDescriptor *var, uint16_t index, uint16_t count,
                                uint8_t tag, void *notifier);
typedef int16_t (*FetchFn)(void *self, uint8_t pack, double *values, uint16_t max);
typedef int16_t (*ErrorTextFn)(void *self, double errorValue, char *text, uint16_t size);
typedef uint16_t (*StartWriteFn)(void *self, double *values, uint16_t count, VarDescriptor *var,
                                 uint16_t index, uint8_t tag, void *notifier);
typedef int16_t (*VersionFn)(void *self, DriverVersionRecord *record);
typedef char *(*StatusTextFn)(void *self);
typedef void *(*CreateProtocolFn)(void);
typedef int16_t (*DriverVersionFn)(DriverVersionRecord *record);

/* The extension plug-ins' routines: arguments on the stack, the double
   result in ST(0). */
typedef const char *(*VersionTextFn)(void);
typedef double (*ConvFn)(double value, uint16_t selector, uint16_t tag, int16_t *status);
typedef double (*ArgSetFn)(double value, uint16_t selector, uint32_t unused1, uint32_t unused2,
                           int16_t *status);

/* Slot n of the object's table: the object's first word is the table. */
static void *Slot(void *object, int n) {
  return (*(void ***)object)[n];
}

/* ---- the runtime's tags, which extension plug-ins reach through the tag
   functions this program exports */

typedef struct {
  const char *name;
  int isText;
  double value;
  char text[256];
} Tag;

enum { kNoTag = 0xFFFF, kTagGreeting = 1, kTagGreetingAt = 2, kTagTextAt = 3 };

static Tag tags[] = {{"Zero", 1, 0, ""},   {"Greeting", 1, 0, ""},    {"GreetingAt", 0, 0, ""},
                     {"TextAt", 0, 0, ""}, {"Input", 1, 0, "from C"}, {"Empty", 1, 0, ""}};
enum { kTagCount = sizeof tags / sizeof tags[0] };

/* extVar.INI on the drive: GreetingAt's text goes to Greeting (extVar),
   Input's text to where TextAt points (extArg). */
static const char kExtVarIni[] = "[String]\nCount=2\nString00=GreetingAt,Greeting,Empty\n"
                                 "String01=TextAt,Zero,Input\n";

#define EXPORTED __attribute__((visibility("default")))

EXPORTED uint16_t db_getIndex(const char *name) {
  for (uint16_t i = 0; name && i < kTagCount; ++i)
    if (strcmp(tags[i].name, name) == 0)
      return i;
  return kNoTag;
}

EXPORTED int db_setString(uint16_t tag, char *text) {
  if (tag >= kTagCount || !tags[tag].isText || !text)
    return -1;
  snprintf(tags[tag].text, sizeof tags[tag].text, "%s", text);
  return 0;
}

EXPORTED int db_getString(uint16_t tag, char *buffer, uint8_t max) {
  if (tag >= kTagCount || !tags[tag].isText)
    return -1;
  snprintf(buffer, (size_t)max + 1, "%s", tags[tag].text);
  return 0;
}

EXPORTED int db_getValue(uint16_t tag, double *value) {
  if (tag >= kTagCount || tags[tag].isText)
    return -1;
  *value = tags[tag].value;
  return 0;
}

/* ---- the completion object */

typedef struct Notifier Notifier;
typedef void (*RequestDoneFn)(Notifier *self, uint32_t pack, uint32_t tag, int32_t status);

struct Notifier {
  const RequestDoneFn *table;
  void *driver;
  pthread_mutex_t lock;
  pthread_cond_t changed;
  int calls;
  uint32_t pack;
  uint32_t tag;
  int32_t status;
  char thread[16];
  double values[8];
  int16_t fetched; /* values or error values fetched inside the call */
};

/* Fetches the pack's values inside the call, as a runtime may. */
static void RequestDone(Notifier *self, uint32_t pack, uint32_t tag, int32_t status) {
  pthread_mutex_lock(&self->lock);
  self->pack = pack;
  self->tag = tag;
  self->status = status;
  pthread_getname_np(pthread_self(), self->thread, sizeof self->thread);
  const int slot = status == 0 ? kSlotGetReadValues : kSlotGetErrorValues;
  self->fetched = ((FetchFn)Slot(self->driver, slot))(self->driver, (uint8_t)pack, self->values, 8);
  ++self->calls;
  pthread_cond_broadcast(&self->changed);
  pthread_mutex_unlock(&self->lock);
}

static const RequestDoneFn kNotifierTable[1] = {RequestDone};

static void NotifierInit(Notifier *n, void *driver) {
  memset(n, 0, sizeof *n);
  n->table = kNotifierTable;
  n->driver = driver;
  pthread_mutex_init(&n->lock, NULL);
  pthread_cond_init(&n->changed, NULL);
}

static void NotifierDestroy(Notifier *n) {
  pthread_mutex_destroy(&n->lock);
  pthread_cond_destroy(&n->changed);
}

/* Waits (bounded, generously) for the call after `calls` completion calls. */
static int AwaitCall(Notifier *n, int calls) {
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 60;
  pthread_mutex_lock(&n->lock);
  int err = 0;
  while (n->calls <= calls && err != ETIMEDOUT)
    err = pthread_cond_timedwait(&n->changed, &n->lock, &deadline);
  const int arrived = n->calls > calls;
  pthread_mutex_unlock(&n->lock);
  return arrived;
}

/* Reads count values of var and waits for them; the number fetched. */
static int16_t ReadValues(void *driver, Notifier *n, VarDescriptor var, uint16_t count) {
  const int calls = n->calls;
  ((StartReadFn)Slot(driver, kSlotStartRead))(driver, &var, 0, count, 0, n);
  return AwaitCall(n, calls) && n->status == 0 ? n->fetched : -1;
}

/* ---- reporting */

static int failures;

static void Check(int ok, const char *what) {
  if (!ok) {
    ++failures;
    fprintf(stderr, "hmi_interface_check: FAILED: %s\n", what);
  }
}

/* ---- the process's threads */

static int ThreadsNamed(const char *const names[], int count) {
  int found = 0;
  DIR *tasks = opendir("/proc/self/task");
  struct dirent *entry;
  while (tasks && (entry = readdir(tasks)) != NULL) {
    if (entry->d_name[0] == '.')
      continue;
    char path[300], name[64] = "";
    snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
    FILE *comm = fopen(path, "r");
    if (!comm)
      continue;
    if (fgets(name, sizeof name, comm))
      name[strcspn(name, "\n")] = 0;
    fclose(comm);
    for (int i = 0; i < count; ++i)
      found += strcmp(name, names[i]) == 0;
  }
  if (tasks)
    closedir(tasks);
  return found;
}

static const char *const kDriverThreads[] = {"Driver: Task TX", "Driver: Task RX"};
static const char *const kPlcThreads[] = {"Driver: Task TX", "Driver: Task RX", "Morvane loop",
                                          "Task Motion"};

/* ---- the panel drive */

static int WriteFile(const char *path, const char *text) {
  FILE *f = fopen(path, "w");
  if (!f)
    return 0;
  const int ok = fputs(text, f) >= 0;
  return fclose(f) == 0 && ok;
}

static int CopyFile(const char *from, const char *to) {
  FILE *in = fopen(from, "rb"), *out = fopen(to, "wb");
  int ok = in && out;
  char buffer[4096];
  size_t n;
  while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0)
    ok = fwrite(buffer, 1, n, out) == n;
  if (in)
    fclose(in);
  if (out)
    ok = fclose(out) == 0 && ok;
  return ok;
}

static int RemoveEntry(const char *path, const struct stat *info, int flag, struct FTW *ftw) {
  (void)info, (void)flag, (void)ftw;
  return remove(path);
}

/* A folder that is drive C: and the current folder, with the boot project
   and a link on a free TCP port. */
static int MakeDrive(char *folder, const char *programDir) {
  const char *tmp = getenv("TMPDIR");
  snprintf(folder, 256, "%s/hmi-interface-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(folder) || chdir(folder) != 0)
    return 0;
  char from[4200];
  snprintf(from, sizeof from, "%s/DEFAULT.PRG", programDir);
  int ok = CopyFile(from, "DEFAULT.PRG");
  snprintf(from, sizeof from, "%s/DEFAULT.CHK", programDir);
  ok = ok && CopyFile(from, "DEFAULT.CHK");
  ok = ok && WriteFile("machine.ini", "[Drives]\nC=.\n[PortMap]\n1200=0\n");
  ok = ok && WriteFile("SERVICE.INI", "[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=1\n");
  ok = ok && WriteFile("extVar.INI", kExtVarIni);
  char machine[300];
  snprintf(machine, sizeof machine, "%s/machine.ini", folder);
  return ok && setenv("PANEL_MACHINE", machine, 1) == 0;
}

/* ---- the checks */

static void FillConfig(uint8_t *config, uint8_t driverId) {
  memset(config, 0, kConfigSize);
  config[kConfigDriverId] = driverId;
  memset(config + kConfigAreas, 1, 5);
  config[kConfigComPort] = 1;
}

static void CheckVersion(const DriverVersionRecord *r, const char *who) {
  char what[100];
  snprintf(what, sizeof what, "%s writes 4, 9, 3, 9 and \"Morvane Driver\"", who);
  Check(r->major == 4 && r->minor == 9 && r->build == 3 && r->driverType == 9 &&
            strcmp(r->name, "Morvane Driver") == 0,
        what);
}

static void CheckRequests(void *driver) {
  Notifier n;
  NotifierInit(&n, driver);
  VarDescriptor words = {0, kAreaM, kFormatWord, 0, 0, 0};
  double written[2] = {1234, 65535};

  const uint16_t writePack =
      ((StartWriteFn)Slot(driver, kSlotStartWrite))(driver, written, 2, &words, 0, 7, &n);
  Check(writePack == 1, "the first pack after Open is number 1");
  Check(AwaitCall(&n, 0), "a write is completed");
  Check(n.pack == writePack && n.tag == 7 && n.status == 0 && n.fetched == 0,
        "the write's completion names its pack and tag, done, no values");

  const uint16_t readPack =
      ((StartReadFn)Slot(driver, kSlotStartRead))(driver, &words, 0, 2, 0xA5, &n);
  Check(readPack == writePack + 1, "packs are numbered in order");
  Check(AwaitCall(&n, 1), "a single read is completed");
  Check(n.pack == readPack && n.tag == 0xA5 && n.status == 0,
        "the read's completion names its pack and tag, done");
  Check(strcmp(n.thread, "Driver: Task TX") == 0, "RequestDone arrives on \"Driver: Task TX\"");
  Check(n.fetched == 2 && n.values[0] == 1234 && n.values[1] == 65535,
        "the read fetched inside RequestDone gives the written words");

  /* The last word of Q reaches past the segment. */
  VarDescriptor pastQ = {0, kAreaQ, kFormatWord, 0, 4095, 0};
  const uint16_t failedPack =
      ((StartReadFn)Slot(driver, kSlotStartRead))(driver, &pastQ, 0, 1, 3, &n);
  Check(AwaitCall(&n, 2), "a failing read is completed");
  Check(n.pack == failedPack && n.tag == 3 && n.status == -12 && n.fetched == 1,
        "a failed read reports -12 and one error value");
  char text[256];
  memset(text, 'x', sizeof text);
  Check(((ErrorTextFn)Slot(driver, kSlotGetErrorText))(driver, n.values[0], text, sizeof text) == 1,
        "GetErrorText answers 1");
  Check(strcmp(text,
               "Protocol error\n Area:Q          Format:Word           Addr:4095 (0xFFF)\n") == 0,
        "the error text names the error, area, format and address");
  NotifierDestroy(&n);
}

/* ext_strings writes the addresses of its greeting (MD4) and of its text
   (MD8) on its first cycle, and copies the text into Q on every cycle. */
static void CheckExtensionCalls(void *driver, void *extVar, void *extArg) {
  VersionTextFn verPlc = (VersionTextFn)dlsym(extVar, "VerPlcRoutine");
  ConvFn varToInt = (ConvFn)dlsym(extVar, "ExtVarToIntConv");
  VersionTextFn verPar = (VersionTextFn)dlsym(extArg, "VerParRoutine");
  ArgSetFn argSet = (ArgSetFn)dlsym(extArg, "ExtArgSet");
  if (!verPlc || !varToInt || !verPar || !argSet) {
    Check(0, "the extension plug-ins export their routines");
    return;
  }
  Check(strcmp(verPlc(), "3.0.0") == 0 && strcmp(verPar(), "2.0.0") == 0,
        "VerPlcRoutine and VerParRoutine give 3.0.0 and 2.0.0");
  Notifier n;
  NotifierInit(&n, driver);
  const VarDescriptor addresses = {0, kAreaM, kFormatDWord, 0, 4, 0};
  double greetingAt = 0, textAt = 0;
  for (int i = 0; i < 1000 && (greetingAt == 0 || textAt == 0); ++i) {
    if (ReadValues(driver, &n, addresses, 2) == 2) {
      greetingAt = n.values[0];
      textAt = n.values[1];
    }
    if (greetingAt == 0 || textAt == 0)
      usleep(10000);
  }
  int16_t status = -1;
  Check(varToInt(greetingAt, 10, kTagGreetingAt, &status) == greetingAt && status == 0,
        "ExtVarToIntConv returns the value and status 0");
  Check(strcmp(tags[kTagGreeting].text, "hello") == 0,
        "the greeting at MD4 is mirrored into the paired tag");

  tags[kTagTextAt].value = textAt;
  status = -1;
  Check(argSet(0.5, 0xFFFF, 0, 0, &status) == 0.5 && status == 0, "ExtArgSet loads the pairs");
  status = -1;
  Check(argSet(0.5, 1, 0, 0, &status) == 0.5 && status == 0, "ExtArgSet copies");
  static const char kCopied[] = "from C";
  const VarDescriptor q = {0, kAreaQ, kFormatByte, 0, 0, 0};
  int copied = 0;
  for (int i = 0; i < 1000 && !copied; ++i) {
    copied = ReadValues(driver, &n, q, sizeof kCopied) == (int16_t)sizeof kCopied;
    for (size_t k = 0; copied && k < sizeof kCopied; ++k)
      copied = n.values[k] == (unsigned char)kCopied[k];
    if (!copied)
      usleep(10000);
  }
  Check(copied, "the tag's text reaches the PLC, which copies it into Q");
  NotifierDestroy(&n);
}

static void CheckExtensions(void *driver, const char *extVarPath, const char *extArgPath) {
  void *extVar = dlopen(extVarPath, RTLD_NOW | RTLD_LOCAL);
  void *extArg = dlopen(extArgPath, RTLD_NOW | RTLD_LOCAL);
  if (extVar && extArg)
    CheckExtensionCalls(driver, extVar, extArg);
  else
    Check(0, dlerror());
  Check((!extArg || dlclose(extArg) == 0) && (!extVar || dlclose(extVar) == 0),
        "the extension plug-ins unload");
}

static void Run(const char *pluginPath, const char *extVarPath, const char *extArgPath) {
  void *plugin = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
  if (!plugin) {
    Check(0, dlerror());
    return;
  }
  DriverVersionFn version = (DriverVersionFn)dlsym(plugin, "pr_DriverVersion");
  CreateProtocolFn create = (CreateProtocolFn)dlsym(plugin, "pr_CreateProtocol");
  if (!version || !create) {
    Check(0, "the plug-in exports pr_DriverVersion and pr_CreateProtocol");
    return;
  }
  DriverVersionRecord record;
  memset(&record, 0xEE, sizeof record);
  Check(version(NULL) == -7, "pr_DriverVersion(null) answers -7");
  Check(version(&record) == 0, "pr_DriverVersion answers 0");
  CheckVersion(&record, "pr_DriverVersion");

  void *driver = create();
  if (!driver) {
    Check(0, "pr_CreateProtocol gives an object");
    return;
  }
  memset(&record, 0xEE, sizeof record);
  Check(((VersionFn)Slot(driver, kSlotGetDriverVersion))(driver, &record) == 0,
        "GetDriverVersion answers 0");
  CheckVersion(&record, "GetDriverVersion");
  const char *status = ((StatusTextFn)Slot(driver, kSlotGetStatusText))(driver);
  Check(status && status[0] == 0, "the status text is empty");

  uint8_t config[kConfigSize];
  FillConfig(config, 25);
  Check(((OpenFn)Slot(driver, kSlotOpen))(driver, config, 0, 0) == -14,
        "Open with driver id 25 answers -14");
  Check(ThreadsNamed(kDriverThreads, 2) == 0, "a refused Open starts no thread");
  FillConfig(config, 26);
  if (((OpenFn)Slot(driver, kSlotOpen))(driver, config, 0, 0) != 0) {
    Check(0, "Open with driver id 26 answers 0");
    return;
  }
  CheckRequests(driver);
  if (extVarPath)
    CheckExtensions(driver, extVarPath, extArgPath);

  Check(((CloseFn)Slot(driver, kSlotClose))(driver) == 0, "Close answers 0");
  /* Close returns once the driver's threads have ended; the PLC's own ones
     are given a moment. */
  for (int i = 0; i < 500 && ThreadsNamed(kPlcThreads, 4) > 0; ++i)
    usleep(10000);
  Check(ThreadsNamed(kPlcThreads, 4) == 0, "no driver or PLC thread is left after Close");
  Check(dlclose(plugin) == 0, "the plug-in unloads");
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 5) {
    fprintf(stderr, "usage: hmi_interface_check PLUGIN PROGRAM_DIR [EXTVAR EXTARG]\n");
    return 2;
  }
  char plugin[4096], programDir[4096], extVar[4096], extArg[4096];
  if (!realpath(argv[1], plugin) || !realpath(argv[2], programDir) ||
      (argc == 5 && (!realpath(argv[3], extVar) || !realpath(argv[4], extArg)))) {
    fprintf(stderr, "hmi_interface_check: a file or folder named is missing\n");
    return 2;
  }
  char folder[256];
  if (!MakeDrive(folder, programDir)) {
    fprintf(stderr, "hmi_interface_check: cannot lay out the panel drive\n");
    return 2;
  }
  Run(plugin, argc == 5 ? extVar : NULL, argc == 5 ? extArg : NULL);
  if (chdir("/") == 0)
    nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  if (failures == 0)
    printf("hmi_interface_check: %s passes\n", argv[1]);
  return failures == 0 ? 0 : 1;
}
