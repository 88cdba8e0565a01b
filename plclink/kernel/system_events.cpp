/*
 * Finds and runs the callbacks registered for numbered events. Registering and unregistering index
 * the table by event number, while SysEventRaise scans the rows by their id, which lets the row of
 * event 0 match every event. A slot with a function word runs that C function; one with 0 there
 * enters its POU through SysEventCallPou.
 */
#include "plclink/kernel/system_events.h"

#include "host/kernel/trap_plc_call.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/pou_table.h"

SysEventRow EventCallbackTable[kSysEventCount];

namespace {

constexpr std::uint32_t kFirstPou = 1;

bool PouIndexValid(std::uint32_t pou) {
  return pou >= kFirstPou && pou < kPouCount;
}

std::uint32_t FunctionWord(SysEventFunction function) {
  // Slots keep 32 bits, so a function must lie below 4 GiB to be callable from its slot.
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(function));
}

void FreeRowIfEmpty(SysEventRow &row) {
  for (const SysEventSlot &slot : row.slots) {
    if (slot.used)
      return;
  }
  row.id = kSysEventRowFree;
}

// Frees one slot per call and leaves row.id set even when the row is now empty; SysEventRaise
// passes over unused slots.
template <typename Match> bool UnregisterFirst(std::uint32_t event, Match match) {
  if (event >= kSysEventCount)
    return false;
  SysEventRow &row = EventCallbackTable[event];
  for (SysEventSlot &slot : row.slots) {
    if (slot.used && match(slot)) {
      slot = SysEventSlot{};
      return true;
    }
  }
  return false;
}

} // namespace

void SysEventsInit() {
  for (SysEventRow &row : EventCallbackTable) {
    // Written explicitly because 0 is a valid event number: a zeroed id would match every event.
    row.id = kSysEventRowFree;
    for (SysEventSlot &slot : row.slots)
      slot = SysEventSlot{};
  }
}

bool SysCallbackRegister(std::uint32_t pou, std::uint32_t event) {
  // The range test precedes the cast: 0x10001 would otherwise pass as POU 1.
  if (!PouIndexValid(pou) || PouGetAddress(std::uint16_t(pou)) == 0)
    return false;
  return SysEventRegister(nullptr, std::uint16_t(pou), event);
}

bool SysEventRegister(SysEventFunction function, std::uint16_t pou, std::uint32_t event) {
  if (event >= kSysEventCount)
    return false;
  SysEventRow &row = EventCallbackTable[event];
  const std::uint32_t word = FunctionWord(function);
  // The whole row is searched for the pair first, as a freed slot may lie ahead of it and would
  // take a second entry.
  for (const SysEventSlot &slot : row.slots) {
    if (slot.used && slot.function == word && slot.pou == pou)
      return true;
  }
  for (SysEventSlot &slot : row.slots) {
    if (!slot.used) {
      slot = SysEventSlot{word, pou, 1, 0};
      row.id = event;
      return true;
    }
  }
  return false;
}

bool SysCallbackUnregister(std::uint32_t pou, std::uint32_t event) {
  if (!PouIndexValid(pou))
    return false;
  return UnregisterFirst(event, [pou](const SysEventSlot &s) { return s.pou == pou; });
}

bool SysEventUnregisterFunction(SysEventFunction function, std::uint32_t event) {
  const std::uint32_t word = FunctionWord(function);
  return UnregisterFirst(event, [word](const SysEventSlot &s) { return s.function == word; });
}

void SysEventsPurge(std::uint8_t all) {
  if (all == 1) {
    SysEventsInit();
    return;
  }
  for (SysEventRow &row : EventCallbackTable) {
    if (row.id == kSysEventRowFree)
      continue;
    for (SysEventSlot &slot : row.slots) {
      if (slot.used && slot.function == 0)
        slot = SysEventSlot{};
    }
    FreeRowIfEmpty(row);
  }
}

bool SysEventRaise(std::uint16_t event, std::uint32_t p1, std::uint32_t p2) {
  if (event >= kSysEventCount)
    return false;
  // Event 5 runs the callbacks in row 0 and then those in row 5; raising event 0 runs row 0 once.
  for (const SysEventRow &row : EventCallbackTable) {
    if (row.id == kSysEventRowFree || (row.id != event && row.id != 0))
      continue;
    for (const SysEventSlot &slot : row.slots) {
      if (!slot.used)
        continue;
      if (slot.function != 0) {
        reinterpret_cast<SysEventFunction>(std::uintptr_t(slot.function))(event, p1, p2);
      } else if (slot.pou != 0) {
        // A POU that lost its code (a new program without it) is passed
        // over; nothing outside the program memories is entered.
        const std::uint32_t code = PouGetAddress(slot.pou);
        if (PlcEntryCallable(code))
          SysEventCallPou(code, event, p1, p2);
      }
    }
  }
  return true;
}

std::uint32_t SysEventCallPou(std::uint32_t code, std::uint32_t event, std::uint32_t p1,
                              std::uint32_t p2) {
  // The block lives in this stack frame, so its address holds only during the call; the return
  // value comes from result, not from the block's fourth word.
  std::uint32_t block[4] = {event, p1, p2, 0};
  std::uint32_t result = 0;
  host::CallPlcCode(code, {std::uint32_t(reinterpret_cast<std::uintptr_t>(block))}, &result);
  return result;
}
