#pragma once
// The kernel's event callbacks: the timer tick and the input and exit events.
//
// EtsRegisterCallback(type, callback, parameter, 1) adds a callback to the
// chain of its type; registering a callback that is already in the chain only
// updates its parameter. EtsRegisterCallback(type, callback, parameter, 0)
// removes it and, when it is running on another thread at that moment, waits
// until it has returned, so that its data can be freed right after. Callbacks
// get (record, parameter) and run in registration order.
//
// The tick: one tick per millisecond of the host clock; the tick callbacks
// (type 0x8001) run on the interrupt thread under the interrupt lock, with a
// null record, while PIC line 0 is unmasked. In real time, ticks missed while
// the lock was held or the host was busy are caught up, at most
// kTickCatchUp of them; in manual time every tick runs (host/kernel/clock.h).
//
// The other chains run on the thread that raises the event (RaiseEvent): a
// callback that returns 2 passes the event on to the next one, any other
// result ends the chain there; the exit chain always runs to its end.

#include <cstddef>
#include <cstdint>

#include "host/kernel/win_types.h"

#define ETS_CB_TICK 0x8001u
#define ETS_CB_KEYBOARD 0x8002u
#define ETS_CB_EXIT 0x8003u
#define ETS_CB_POINTER_MOVE 0x8008u
#define ETS_CB_POINTER_BUTTONS 0x8009u

// The result by which a callback passes an event on.
#define ETS_CB_PASS_ON 2

using EtsCallbackFunction = int (*)(void *record, unsigned long parameter);

// The keyboard event record (the key-event layout of the Win32 console input
// record) that the keyboard chain gets.
struct _ETS_KEY_EVENT_RECORD {
  BOOL bKeyDown;
  WORD wRepeatCount;
  WORD wVirtualKeyCode;
  WORD wVirtualScanCode;
  WORD uChar;
  DWORD dwControlKeyState;
};
struct _ETS_INPUT_RECORD {
  WORD EventType; // 1: key event
  WORD reserved;
  _ETS_KEY_EVENT_RECORD KeyEvent;
};
static_assert(sizeof(_ETS_KEY_EVENT_RECORD) == 16, "Win32 key event layout");
static_assert(sizeof(_ETS_INPUT_RECORD) == 20, "Win32 console input record layout");

// The record of the exit chain: {0, exit code}.
struct EtsExitRecord {
  DWORD reserved;
  DWORD exitCode;
};
static_assert(sizeof(EtsExitRecord) == 8, "two words");

namespace host {

constexpr unsigned kTickCatchUp = 100;

// Runs the chain of one event type on the calling thread; returns the result
// of the callback that ended it, or ETS_CB_PASS_ON when every callback passed
// the event on (or none is registered).
int RaiseEvent(WORD type, void *record);

// The kernel's raise-event function for pointer records (the record's first
// u16 is its type, 0x8008 or 0x8009); the pointing-device hook gets it.
int RaisePointerEvent(void *record);

// Runs the exit chain with the record {0, exitCode} (ExitProcess calls it).
void RunExitCallbacks(DWORD exitCode);

// What EtsSetTimerPeriod and EtsSetTimeSlice recorded (defaults 1 and 1).
DWORD TimerPeriod();
DWORD TimeSlice();

// Ticks delivered to the tick chain since the process started.
std::uint64_t TicksDelivered();

// Callbacks registered now in the chain of one event type (tests check that
// what a plug-in registers is gone after it stops).
std::size_t CallbackCount(unsigned type);

} // namespace host

extern "C" {
// Returns 1 on success, 0 for an unknown type, a null callback, or removing a
// callback that is not registered.
int EtsRegisterCallback(unsigned type, EtsCallbackFunction callback, unsigned long parameter,
                        int enable);
// Runs the exit chain with the caller's record.
void EtsCallExitHandlers(void *record);
// Recorded; the tick stays at one per millisecond. Return the previous value.
DWORD EtsSetTimerPeriod(DWORD milliseconds);
DWORD EtsSetTimeSlice(DWORD ticks);
}

// Callbacks come in several shapes (no arguments for the tick, typed records
// for the others); every one is called as (record, parameter) under the cdecl
// convention, where unused arguments are harmless.
template <class R, class... A>
int EtsRegisterCallback(unsigned type, R (*callback)(A...), unsigned long parameter, int enable) {
  // Through void (*)(void), the generic function pointer type, so that the
  // compiler accepts the change of shape.
  auto generic = reinterpret_cast<void (*)(void)>(callback);
  return EtsRegisterCallback(type, reinterpret_cast<EtsCallbackFunction>(generic), parameter,
                             enable);
}
