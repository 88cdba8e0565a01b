#pragma once
// The boot sequence of setup and the small kernel hooks that belong to
// booting: the start-up row that mounts C:, the process-exit hook, the lookup
// of kernel subsystem records and the pointing-device queries.

#include "host/gui/peg_bitmap.h"
#include "host/kernel/kernel.h"
#include "host/kernel/system_info.h"

class SystemPage;

// The subsystem-data id under which the pointing-device driver publishes
// its record ("dMOU" in memory order).
constexpr DWORD kMouseSubsysId = 0x554F4D64;

// Guards pSystemPage and the main page's status icons.
extern CRITICAL_SECTION csSysPage;
extern SystemPage *pSystemPage;
// "Start Event": set by a page to let the boot sequence go on to the start program.
extern HANDLE eventStart;
// The pointing device: 0 none, 1 to 3 a mouse, 4 a touch controller.
extern int pointerType;
// The logo the pages show: logo.bmp's first image, else the built-in one.
extern PegBitmap *pLogoBitmap;
extern EtsKernelInfo KernelInfo;
extern EtsSystemInfo SystemInfo;

// The data of the first subsystem record with that id, or null.
void *SubSysLocate(DWORD id);
bool PointerEnabled();
bool MouseEnabled();
bool TouchEnabled();

// The start-up row "Fix": mounts drive C:.
void MountDriveC();
// Called by the keyboard handler; does nothing.
void TestRemotePolicy();

// main's boot sequence: brings the panel up, runs the user-interface cycles
// and hands over to the start program; never returns.
[[noreturn]] void BootSequence();
