#pragma once
// System events: 51 events, each with 5 callback slots that hold a C
// function or a POU of the PLC program, registered at run time and called
// when the event is raised. Callbacks of event 0 run on every event.
//
// Everything here runs in the PLC thread (the program registers from its
// cycle, the kernel raises from the loop thread).

#include <cstdint>

constexpr std::uint16_t kSysEventCount = 51;
constexpr int kSysEventSlots = 5;
constexpr std::uint32_t kSysEventRowFree = 0xFFFFFFFF;

using SysEventFunction = void (*)(std::uint32_t event, std::uint32_t p1, std::uint32_t p2);

struct __attribute__((packed)) SysEventSlot {
  std::uint32_t function; // address of a SysEventFunction, 0 for none
  std::uint16_t pou;
  std::uint8_t used;
  std::uint8_t reserved;
};
static_assert(sizeof(SysEventSlot) == 8);

struct __attribute__((packed)) SysEventRow {
  std::uint32_t id; // kSysEventRowFree, else the event
  SysEventSlot slots[kSysEventSlots];
};
static_assert(sizeof(SysEventRow) == 44);

extern SysEventRow EventCallbackTable[kSysEventCount];

// Every row free, every slot unused.
void SysEventsInit();
// For PLC programs: the POU (1..511) must have code.
bool SysCallbackRegister(std::uint32_t pou, std::uint32_t event);
// True when the pair is registered for the event (already or now); false
// for a bad event or a full row.
bool SysEventRegister(SysEventFunction function, std::uint16_t pou, std::uint32_t event);
// Frees the first slot of the event that holds the POU (1..511).
bool SysCallbackUnregister(std::uint32_t pou, std::uint32_t event);
bool SysEventUnregisterFunction(SysEventFunction function, std::uint32_t event);
// all 1: the whole table is reset; 0: every POU callback goes, C functions
// stay, and a row without one becomes free.
void SysEventsPurge(std::uint8_t all);
// Calls every callback of the event and of event 0; false for an event
// outside 0..50.
bool SysEventRaise(std::uint16_t event, std::uint32_t p1, std::uint32_t p2);
// Calls the POU at `code` with the address of a 16-byte parameter block
// (event, p1, p2, result); returns what the POU returns.
std::uint32_t SysEventCallPou(std::uint32_t code, std::uint32_t event, std::uint32_t p1,
                              std::uint32_t p2);
