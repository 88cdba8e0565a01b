/*
 * Records the serial icon's state and its number of changes in two atomics that tests read without
 * the lock; UpdateSerialStatus looks again under csSysPage, so that two threads asking for the
 * same change count it once.
 */
#include "tests/setup/filetransfer/serial_icon_probe.h"

#include <atomic>

#include "setup/launcher/boot.h"

namespace {
std::atomic<bool> gIconOn{false};
std::atomic<unsigned> gSwitches{0};
} // namespace

void UpdateSerialStatus(bool on) {
  if (gIconOn.load(std::memory_order_relaxed) == on)
    return;
  EnterCriticalSection(&csSysPage);
  if (gIconOn.load(std::memory_order_relaxed) != on) {
    gIconOn.store(on, std::memory_order_relaxed);
    gSwitches.fetch_add(1, std::memory_order_relaxed);
  }
  LeaveCriticalSection(&csSysPage);
}

bool setup::stand_in::SerialIconOn() {
  return gIconOn.load(std::memory_order_relaxed);
}

unsigned setup::stand_in::SerialIconSwitches() {
  return gSwitches.load(std::memory_order_relaxed);
}

void UpdateEthernetStatus(bool) {}
