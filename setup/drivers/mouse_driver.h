#pragma once
// The pointing-device driver: the kernel's pointing-device hook looks for a
// PS/2 mouse (ps2_mouse.h) and then for a serial touch controller (touch.h)
// on the ports RTOS.INI [Mouse] MousePort names. The driver thread turns the
// device's reports into the kernel's pointer events; the move filter, which
// runs first in the kernel's move chain, scales mouse motion, turns touch
// positions into moves and marks double clicks. The driver's state is
// published in the kernel's subsystem-data list under "dMOU".
//
// The hook runs from the kernel's start-up table, before the program's own
// static initialisation: every global of the driver is constant-initialised,
// so that nothing runs over what the hook has set.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/kernel/kernel.h"
#include "host/kernel/startup_table.h"
#include "host/kernel/system_info.h"

// MousePort mask bits.
constexpr std::uint8_t kMousePortCom1 = 0x01;
constexpr std::uint8_t kMousePortPs2 = 0x10;
constexpr std::uint8_t kMousePortAll = 0x1F;

// MouseDeviceType values.
constexpr DWORD kMouseNone = 0;
constexpr DWORD kMousePs2 = 3;
constexpr DWORD kMouseTouch = 4;

// The subsystem-data id of the driver's record ("dMOU" in memory order).
constexpr DWORD kMouseSubsysDataId = 0x554F4D64;
constexpr std::size_t kMouseSubsysEntries = 15;

// The kernel's pointer event record as the driver raises it: type 0x8008
// (move) or 0x8009 (buttons); x and y a relative move, or a touch
// controller's absolute position until the move filter has run; buttons bit 0
// left, bit 1 right, bit 2 middle; flags 1 when x or y is non-zero as raised,
// 2 added for a double click; time in ms.
struct PcMouseEventRecord {
  std::uint16_t type;
  std::uint16_t zero;
  std::int16_t x;
  std::int16_t y;
  std::uint32_t buttons;
  std::uint32_t zero2;
  std::uint32_t flags;
  std::uint32_t time;
};
static_assert(sizeof(PcMouseEventRecord) == 24, "the kernel's pointer event record");
static_assert(offsetof(PcMouseEventRecord, buttons) == 8, "the kernel's pointer event record");
static_assert(offsetof(PcMouseEventRecord, flags) == 16, "the kernel's pointer event record");

// The settings the hook read from RTOS.INI [Mouse], and the device found.
extern std::uint8_t PcMousePortMask;
extern std::uint16_t PcMouseSpeed;
extern std::uint16_t PcMouseDoubleClickInterval;
extern int PcMouseThreadPriority;
extern DWORD PcMouseMessageLevel;
extern DWORD MouseDeviceType;
// The COM port the kernel talks to a host on (never searched), 0 for none.
extern DWORD PcMouseHostCommPort;

// The driver thread and the event that wakes it.
extern HANDLE __PcMouseEventHandle;
extern HANDLE _p_PcMouseThreadHandle;

// Counters kept for inspection: complete packets, packets without the sync
// bit, packets lost because the one before was not yet taken (or, on a touch
// controller, reports that found the ring full).
extern std::uint32_t PcMouseCompletePackets;
extern std::uint32_t PcMouseSyncErrors;
extern std::uint32_t PcMouseLostPackets;

// The last buttons the driver thread raised.
extern std::uint32_t PcMouseLastButtons;

// The 15 pointers published under "dMOU" (see the hook).
extern void *MouseSubsysData[kMouseSubsysEntries];

extern "C" {
// The kernel's hook; always 1, also when no device was found.
int EtsCustomGetMouseDriver(EtsMouseDriverDescriptor *descriptor, EtsRaiseEventFunction raise);
}

// MouseDeviceType: 0 none, 3 PS/2 mouse, 4 touch controller.
int PcMouseGetDeviceType();
// Process-exit callback (0x8003): gives the device back; 1.
int PcMouseOnExit(void *record);
// Move filter (0x8008); 2, so that the move goes on to the kit.
int PcMouseOnMove(void *record);
// The driver thread's procedure.
DWORD __PcMouseISRTask(LPVOID parameter);

// Starts the driver thread ("ETS Mouse Thread" on the event "ETS Mouse
// Interrupt"); without an event no thread starts and reports are processed
// where they arrive. False then.
bool PcMouseStartThread();
// Wakes the driver thread, or without one processes the reports at once.
// Called by the interrupt handler and the serial receivers.
void PcMouseReportReady();
// Raises the pointer events of every report waiting.
void PcMouseProcessPending();

// The last absolute touch position (screen pixels) the move filter saw; the
// busy pointer is placed there. Set by a touch probe to the screen centre.
int GetTouchXPos();
int GetTouchYPos();
void PcMouseSetTouchPosition(int x, int y);

// The port mask of a MousePort text: tokens between "+" signs, characters up
// to blank dropped, matched without case: PS2, COM1 to COM4, ALL. Unknown
// tokens add nothing; an empty mask is PS/2.
std::uint8_t MousePortMask(const char *text);
