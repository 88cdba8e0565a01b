#include "host/kernel/startup_table.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/hw/backlight.h"
#include "host/hw/can/can_machine.h"
#include "host/hw/nvram.h"
#include "host/hw/pic_ports.h"
#include "host/hw/ps2_controller.h"
#include "host/hw/speaker.h"
#include "host/hw/touch_panel.h"
#include "host/kernel/memory_pool.h"
#include "host/kernel/ticks.h"

extern "C" const EtsStartupInsert EtsCustomStartupRows[] __attribute__((weak));
extern "C" int EtsCustomGetMouseDriver(EtsMouseDriverDescriptor *descriptor,
                                       EtsRaiseEventFunction raise) __attribute__((weak));

namespace host {

const char *const kStartupMemoryRow = "Memory is initialized.";
const char *const kStartupFlashDiskRow = "Flash disk is initialized.";
const char *const kStartupFileSystemRow = "All filesystems are initialized.";
const char *const kStartupConsoleRow = "Console is initialized.";

namespace {

struct Console {
  std::mutex lock;
  EtsMouseDriverDescriptor mouse{};
};

Console &TheConsole() {
  static Console *console = new Console;
  return *console;
}

// Drives are mapped by the file layer when they are first used, so the file
// system rows only mark the place where a program's own file system rows go.
void FileSystemsReady() {}

void ConsoleSetUp() {
  if (!EtsCustomGetMouseDriver)
    return;
  EtsMouseDriverDescriptor descriptor{};
  EtsCustomGetMouseDriver(&descriptor, &RaisePointerEvent);
  Console &c = TheConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  c.mouse = descriptor;
}

} // namespace

StartupTable StartupTable::Kernel() {
  StartupTable t;
  t.rows_ = {{1, &MemorySetUp, kStartupMemoryRow},
             {1, &FileSystemsReady, kStartupFlashDiskRow},
             {1, &FileSystemsReady, kStartupFileSystemRow},
             {1, &ConsoleSetUp, kStartupConsoleRow}};
  return t;
}

bool StartupTable::InsertBefore(const char *before, const EtsStartupRow &row) {
  if (!before || !row.Function)
    return false;
  for (auto it = rows_.begin(); it != rows_.end(); ++it)
    if (it->Name && std::strcmp(it->Name, before) == 0) {
      rows_.insert(it, row);
      return true;
    }
  return false;
}

void StartupTable::Run() const {
  for (const EtsStartupRow &row : rows_)
    row.Function();
}

void KernelStartup() {
  static std::once_flag once;
  std::call_once(once, [] {
    StartupTable table = StartupTable::Kernel();
    if (EtsCustomStartupRows)
      for (const EtsStartupInsert *insert = EtsCustomStartupRows; insert->Before; ++insert)
        if (!table.InsertBefore(insert->Before, insert->Row))
          std::fprintf(stderr, "kernel: start-up row \"%s\" has no place before \"%s\"\n",
                       insert->Row.Name ? insert->Row.Name : "", insert->Before);
    table.Run();
  });
}

EtsMouseDriverDescriptor MouseDriverDescriptor() {
  Console &c = TheConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.mouse;
}

namespace {

// Power-on: the non-volatile window, the interrupt controllers' ports, the
// backlight port, the speaker, the keyboard controller, the touch panel and
// the CAN boards the machine description names are there before any code
// runs, as on the panel; a program that adds start-up rows is a kernel image
// and has its table run before its own static initialisation and main.
__attribute__((constructor)) void PowerOn() {
  NvAddress();
  PicPortsAttach();
  BacklightAttach();
  SpeakerAttach();
  Ps2Attach();
  TouchPanelStartFromMachine();
  CanMachineAttach();
  if (EtsCustomStartupRows)
    KernelStartup();
}

} // namespace
} // namespace host
