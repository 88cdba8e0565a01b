/*
 * Collects a changed program in the backup memory while the old one keeps running. New addresses
 * gather in a shadow table, and the live POU table stays untouched until every old POU has been
 * copied; then addresses, memories and entries change together under the writer lock.
 * CodeStateWord gates the steps, so begin must come first and a step outside a change does
 * nothing.
 */
#include "plclink/kernel/online_change.h"

#include <cstring>

#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/target_hooks.h"
#include "plclink/kernel/target_settings.h"

namespace {

// Starts as a copy of the live table; only entries of copied POUs differ from it.
std::uint32_t shadow[kPouCount];
std::uint32_t copyTarget;
// Every POU below this index is finished: copied, empty or already outside the code memory.
std::uint16_t cursor;

bool AnyValidPouIn(bool (*inside)(std::uint32_t, std::uint32_t)) {
  for (std::uint16_t pou = 0; pou < kPouCount; ++pou)
    if (PouValid(pou) && inside(PouGetAddress(pou), 1))
      return true;
  return false;
}

// The entries are refreshed only after the exchange and the table attach, since they must describe
// the new layout. Debugging is told last, when the code it checks for breakpoint words is in
// place.
void Switch() {
  CodeLockWriter lock;
  TargetCodeChangedHook();
  for (std::uint16_t pou = 0; pou < kPouCount; ++pou)
    PouSetAddress(pou, shadow[pou]);
  CodeMemExchange();
  PouTableAttach();
  CodeStateCommit();
  PlcRefreshEntries();
  DebugCodeSwitched();
}

} // namespace

bool OnlineChangeAllowed() {
  return CodeStateWord != kCodeOnlineChange && !AnyValidPouIn(BackupMemContains);
}

void OnlineChangeBegin(std::uint32_t target) {
  CodeStateWord = kCodeOnlineChange;
  copyTarget = target;
  cursor = 0;
  for (std::uint16_t pou = 0; pou < kPouCount; ++pou)
    shadow[pou] = PouGetAddress(pou);
}

void OnlineChangeStep() {
  if (CodeStateWord != kCodeOnlineChange)
    return;
  // Skipping costs no cycle. If only POUs 0 and 3 are old, the first step copies 0, the second
  // copies 3 and the third switches.
  while (cursor < kPouCount &&
         !(PouGetAddress(cursor) != 0 && CodeMemContains(PouGetAddress(cursor), 1)))
    ++cursor;
  if (cursor >= kPouCount) {
    Switch();
    return;
  }
  const std::uint32_t from = PouGetAddress(cursor);
  const std::uint32_t size = PouGetSize(cursor);
  if (!CodeMemContains(from, size) || !BackupMemContains(copyTarget, size)) {
    // Nothing is exchanged; the table stays as the download left it.
    CodeStateWord = kCodeConsistent;
    PlcSetLastError(kErrorOnlineChangeTooBig, kTextOnlineChangeTooBig);
    return;
  }
  std::memcpy(PlcPointer(copyTarget), PlcPointer(from), size);
  shadow[cursor] = copyTarget;
  copyTarget += size;
  ++cursor;
}

void OnlineChangeCopyWord(std::uint16_t pou, std::uint32_t offset, std::uint16_t word) {
  // A POU not yet copied needs nothing here, because its later copy picks up the changed word. As
  // cursor never exceeds kPouCount, this also rejects indexes beyond the table.
  if (CodeStateWord != kCodeOnlineChange || pou >= cursor)
    return;
  // Only old POUs were copied; a new one's entry is its own address.
  const std::uint32_t copy = shadow[pou];
  if (copy == PouGetAddress(pou) || !BackupMemContains(copy + offset, 2))
    return;
  std::memcpy(PlcPointer(copy + offset), &word, sizeof word);
}

void CodeStateCommit() {
  CodeStateWord = kCodeConsistent;
}

bool CodeBackupCopyEnabled() {
  return false;
}

void CodeAreasSwap() {
  CodeLockWriter lock;
  // The unsigned difference also works when the backup lies lower: from 0x2000 to 0x1000 it is
  // 0xFFFFF000, and 0x2100 plus that wraps to 0x1100.
  const std::uint32_t distance = BackupMemBase() - CodeMemBase();
  for (std::uint16_t pou = 0; pou < kPouCount; ++pou) {
    const std::uint32_t address = PouGetAddress(pou);
    if (address != 0 && CodeMemContains(address, 1))
      PouSetAddress(pou, address + distance);
  }
  CodeMemExchange();
  PouTableAttach();
  PlcRefreshEntries();
  TargetCodeChangedHook();
}
