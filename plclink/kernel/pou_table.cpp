/*
 * Keeps track of two tables, indexed by POU number, that hold each POU's code address and size.
 * The tables lie in the program memories, so their place is taken from PlcProgramInterface and
 * accepted only when the whole table fits in one of them. Lookups, the reading and patching of
 * code words and the search by address go through them, and a missing table makes a lookup answer
 * 0. PouTableClear empties them and leaves no program.
 */
#include "plclink/kernel/pou_table.h"

#include <cstring>

#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/online_change.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/target_hooks.h"

namespace {

constexpr std::uint32_t kTableBytes = 4 * kPouCount;
constexpr std::uint32_t kDefaultGap = 2048; // size table behind the address table

std::uint32_t addressTable;
std::uint32_t sizeTable;

bool TableInside(std::uint32_t table) {
  return table != 0 &&
         (DataMemContains(table, kTableBytes) || CodeMemContains(table, kTableBytes) ||
          BackupMemContains(table, kTableBytes));
}

// Uses memcpy because a table address from the program need not be aligned. Entries take 4 bytes,
// so POU 3 is at table + 12.
std::uint32_t Load(std::uint32_t table, std::uint16_t pou) {
  std::uint32_t v;
  std::memcpy(&v, PlcPointer(table + 4u * pou), sizeof v);
  return v;
}

void Store(std::uint32_t table, std::uint16_t pou, std::uint32_t v) {
  std::memcpy(PlcPointer(table + 4u * pou), &v, sizeof v);
}

bool TablesExist() {
  return addressTable != 0 && sizeTable != 0;
}

// The POU's address when it is valid and its code holds [offset, offset + 2).
bool WordPlace(std::uint16_t pou, std::uint32_t offset, std::uint32_t *address) {
  if (pou >= kPouCount || !PouValid(pou))
    return false;
  const std::uint32_t size = PouGetSize(pou);
  // Testing offset first keeps size - offset from wrapping. A POU of 10 bytes takes a word at
  // offset 8 and refuses 9.
  if (offset >= size || size - offset < 2)
    return false;
  *address = PouGetAddress(pou) + offset;
  return true;
}

} // namespace

void PouTableAttach() {
  addressTable =
      TableInside(PlcProgramInterface.pouAddressTable) ? PlcProgramInterface.pouAddressTable : 0;
  sizeTable = TableInside(PlcProgramInterface.pouSizeTable) ? PlcProgramInterface.pouSizeTable : 0;
}

void PouTableRefresh() {
  PouTableAttach();
}

// Clearing the record too keeps a later PouTableAttach from finding the tables again.
void PouTableDetach() {
  addressTable = sizeTable = 0;
  PlcProgramInterface.pouAddressTable = PlcProgramInterface.pouSizeTable = 0;
}

void PouTableDefault() {
  const std::uint32_t base = DataMemBase();
  const std::uint32_t size = DataMemSize();
  // Inside the data memory and below its last 4096 bytes.
  auto fits = [&](std::uint32_t table) {
    // Checking size > 4096 first keeps the subtraction from wrapping. With base 0x10000 and size
    // 0x8000 a table must start below 0x17000.
    return table >= base && size > 4096 && table - base < size - 4096 &&
           DataMemContains(table, kTableBytes);
  };
  // An address table that already fits stays where it is; otherwise both go to the start of the
  // data memory, or to 0 without room.
  if (fits(addressTable)) {
    if (!fits(sizeTable))
      sizeTable = addressTable + kDefaultGap;
  } else if (base != 0 && DataMemContains(base, kDefaultGap + kTableBytes)) {
    addressTable = base;
    sizeTable = base + kDefaultGap;
  } else {
    addressTable = sizeTable = 0;
  }
  PlcProgramInterface.pouAddressTable = addressTable;
  PlcProgramInterface.pouSizeTable = sizeTable;
}

void PouTableClear() {
  PouTableAttach();
  // Tables found in code memory are given up here for places in the data memory, so the zeros
  // below do not overwrite code.
  PouTableDefault();
  if (TablesExist()) {
    for (std::uint16_t pou = 0; pou < kPouCount; ++pou) {
      Store(addressTable, pou, 0);
      Store(sizeTable, pou, 0);
    }
  }
  CodeStateWord = kCodeNoProgram;
}

std::uint32_t PouAddressTable() {
  return addressTable;
}

std::uint32_t PouSizeTable() {
  return sizeTable;
}

std::uint16_t PouCount() {
  return kPouCount;
}

std::uint32_t PouGetAddress(std::uint16_t pou) {
  return addressTable && pou < kPouCount ? Load(addressTable, pou) : 0;
}

std::uint32_t PouGetSize(std::uint16_t pou) {
  return sizeTable && pou < kPouCount ? Load(sizeTable, pou) : 0;
}

std::uint32_t PouSetAddress(std::uint16_t pou, std::uint32_t address) {
  if (!addressTable || pou >= kPouCount)
    return 0;
  const std::uint32_t old = Load(addressTable, pou);
  Store(addressTable, pou, address);
  return old;
}

void PouSetSize(std::uint16_t pou, std::uint32_t size) {
  if (sizeTable && pou < kPouCount)
    Store(sizeTable, pou, size);
}

// POU 0 covers the image from its base up to the lowest-numbered other POU with an address: base
// 0x10000 and first 0x10400 give size 0x400. With no such POU the size is 0 and PouValid refuses
// POU 0.
void PouEnterImage(std::uint32_t base) {
  std::uint32_t first = 0;
  for (std::uint16_t pou = 1; pou < kPouCount && first == 0; ++pou)
    first = PouGetAddress(pou);
  PouSetAddress(0, base);
  PouSetSize(0, first > base ? first - base : 0);
}

std::uint32_t PouCodeAddress(std::uint16_t pou, std::uint32_t offset) {
  return PouGetAddress(pou) + offset;
}

bool PouValid(std::uint16_t pou) {
  return TablesExist() && pou < kPouCount && PouGetAddress(pou) != 0 && PouGetSize(pou) > 0;
}

bool PouCodeWordWritable(std::uint16_t pou, std::uint32_t offset) {
  std::uint32_t address;
  // The whole POU must lie in the code memory, so code in the backup can be read but not patched.
  return WordPlace(pou, offset, &address) && CodeMemContains(PouGetAddress(pou), PouGetSize(pou));
}

std::uint32_t PouWriteCodeWord(std::uint16_t pou, std::uint32_t offset, std::uint16_t word) {
  // Task threads run PLC code under the shared side: none of them meets a
  // half-written word.
  CodeLockWriter lock;
  if (!PouCodeWordWritable(pou, offset))
    return kBadCodeWord;
  const std::uint32_t address = PouGetAddress(pou) + offset;
  std::uint8_t old[4] = {};
  // The old value covers the word and the two bytes after it; bytes beyond the code memory count
  // as 0. Bytes 12 34 56 78 return as 0x78563412.
  for (std::uint32_t i = 0; i < 4; ++i)
    if (CodeMemContains(address + i, 1))
      old[i] = *PlcPointer(address + i);
  // One 16-bit store, wherever the word lies.
  using UnalignedWord = std::uint16_t __attribute__((aligned(1)));
  *reinterpret_cast<volatile UnalignedWord *>(PlcPointer(address)) = word;
  OnlineChangeCopyWord(pou, offset, word);
  TargetCodeChangedHook();
  return std::uint32_t(old[0]) | std::uint32_t(old[1]) << 8 | std::uint32_t(old[2]) << 16 |
         std::uint32_t(old[3]) << 24;
}

std::uint16_t PouReadCodeWord(std::uint16_t pou, std::uint32_t offset) {
  std::uint32_t address;
  if (!WordPlace(pou, offset, &address) ||
      !(CodeMemContains(address, 2) || BackupMemContains(address, 2)))
    return kBadCodeWord;
  std::uint16_t word;
  std::memcpy(&word, PlcPointer(address), sizeof word);
  return word;
}

void PouFindAddress(std::uint32_t address, std::uint16_t *pou, std::uint16_t *offset) {
  *pou = *offset = 0xFFFF;
  if (!CodeMemContains(address, 1))
    return;
  // Goes from the highest number down, so where ranges overlap the higher POU wins and POU 0 is
  // tried last. A signed n lets the loop end below 0.
  for (int n = kPouCount - 1; n >= 0; --n) {
    const auto candidate = std::uint16_t(n);
    if (!PouValid(candidate))
      continue;
    const std::uint32_t start = PouGetAddress(candidate);
    if (address >= start && address - start < PouGetSize(candidate)) {
      *pou = candidate;
      *offset = std::uint16_t(address - start);
      return;
    }
  }
}

// The address is ignored; every place gets the same word.
std::uint16_t BreakpointOpcode(std::uint32_t) {
  return 0x70CD;
}
