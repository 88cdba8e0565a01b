#pragma once
// The kernel's start-up table: rows that run in order before main. The
// kernel's own rows set up memory (asking the program for its heap regions),
// the file systems and the console (asking the program for its pointing-device
// driver). A program adds rows of its own by defining EtsCustomStartupRows;
// each goes right before the kernel row it names. The host runs the table
// when the library is loaded, before the program's own static initialisation,
// in every program that defines EtsCustomStartupRows; other programs (tests)
// run it with host::KernelStartup when they want it.

#include <string>
#include <vector>

#include "host/kernel/win_types.h"

struct EtsStartupRow {
  DWORD Flags; // 1 in every row of this kernel
  void (*Function)(void);
  const char *Name;
};

// A row a program adds, placed right before the kernel row named Before.
struct EtsStartupInsert {
  const char *Before;
  EtsStartupRow Row;
};

// The kernel's pointing-device driver descriptor; a driver that found a
// device stores its device-type query in the eighth word.
struct EtsMouseDriverDescriptor {
  DWORD Reserved[7];
  int (*GetDeviceType)(void);
};
#if defined(__i386__)
static_assert(sizeof(EtsMouseDriverDescriptor) == 32, "eight words");
#endif

// The kernel function through which a pointing-device driver raises its
// events (records of type 0x8008 and 0x8009).
using EtsRaiseEventFunction = int (*)(void *record);

extern "C" {
// Defined by a program that adds rows: ended by an entry with a null Before.
extern const EtsStartupInsert EtsCustomStartupRows[];
// The program's pointing-device hook, asked once at console initialisation.
int EtsCustomGetMouseDriver(EtsMouseDriverDescriptor *descriptor, EtsRaiseEventFunction raise);
}

namespace host {

// Names of the kernel's own rows, in table order.
extern const char *const kStartupMemoryRow;     // "Memory is initialized."
extern const char *const kStartupFlashDiskRow;  // "Flash disk is initialized."
extern const char *const kStartupFileSystemRow; // "All filesystems are initialized."
extern const char *const kStartupConsoleRow;    // "Console is initialized."

class StartupTable {
public:
  // The kernel's own rows.
  static StartupTable Kernel();

  // Puts the row right before the row named `before`; false when there is
  // no such row or the row has no function.
  bool InsertBefore(const char *before, const EtsStartupRow &row);
  void Run() const;
  const std::vector<EtsStartupRow> &Rows() const { return rows_; }

private:
  std::vector<EtsStartupRow> rows_;
};

// Runs the process's table (the kernel's rows with the program's) once;
// later calls do nothing. Rows of the program that name no kernel row are
// reported on stderr and left out.
void KernelStartup();

// The descriptor the console row handed to the pointing-device hook.
EtsMouseDriverDescriptor MouseDriverDescriptor();

} // namespace host
