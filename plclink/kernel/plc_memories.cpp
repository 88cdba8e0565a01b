/*
 * Holds two interchangeable code memories and one data memory, and answers whether an address lies
 * in them. Code and backup are roles within one pair, so an exchange flips an index and copies
 * nothing. Each memory has a recorded size, which callers may set, beside its allocated one; the
 * Contains checks use the smaller. Before CodeMemResize or DataMemAlloc frees a memory, the
 * program state, POU tables and entries that depend on it are dropped while its old bytes can
 * still be read.
 */
#include "plclink/kernel/plc_memories.h"

#include <initializer_list>
#include <memory>
#include <new>

#include "host/kernel/code_memory.h"
#include "host/kernel/memory_check.h"
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/target_settings.h"

std::atomic<std::uint32_t> CodeStateWord{kCodeNoProgram};

namespace {

// A code memory keeps its address space for its lifetime; only its usable
// size changes.
struct CodeArea {
  host::CodeMemory memory;
  std::uint32_t recorded = 0;
  host::MemoryRegionEntry region;

  std::uint32_t Base() const { return PlcAddress(memory.base()); }
  std::uint32_t Usable() const {
    return recorded < memory.size() ? recorded : std::uint32_t(memory.size());
  }
  // Compares without adding address and length, since that sum could wrap past 2^32. With base
  // 0x1000 and size 0x100, address 0x10F0 passes with length 0x10 (0xF0 <= 0xF0) and fails with
  // 0x11.
  bool Contains(std::uint32_t address, std::uint32_t length) const {
    const std::uint32_t base = Base();
    const std::uint32_t size = Usable();
    return memory.base() != nullptr && address >= base && length <= size &&
           address - base <= size - length;
  }
  // Registered read-only: what comes from outside may read the code but
  // never overwrite it.
  void Register() {
    region = memory.base() ? host::MemoryRegionEntry(Base(), std::uint32_t(memory.size()), false)
                           : host::MemoryRegionEntry();
  }
  bool Allocate(std::uint32_t size) {
    // The host entry goes first, so no range stays registered while its memory is being resized.
    region = host::MemoryRegionEntry();
    bool ok;
    // An existing memory shrinks to 0 before it grows again, so that none of the old contents
    // survive.
    if (memory.base() == nullptr)
      ok = memory.Create(size);
    else
      ok = memory.Resize(0) && memory.Resize(size);
    recorded = ok ? size : 0;
    Register();
    return ok;
  }
};

CodeArea areas[2];
int codeIndex = 0; // which of the two is the code memory now

CodeArea &Code() {
  return areas[codeIndex];
}
CodeArea &Backup() {
  return areas[1 - codeIndex];
}

struct DataArea {
  std::unique_ptr<std::uint8_t[]> memory;
  std::uint32_t allocated = 0;
  std::uint32_t recorded = 0;
  host::MemoryRegionEntry region;
};
DataArea data;

// Looks at the first byte of each table; one table inside is enough, since PouTableDetach drops
// both.
bool TablesIn(bool (*inside)(std::uint32_t, std::uint32_t)) {
  return (PouAddressTable() != 0 && inside(PouAddressTable(), 1)) ||
         (PouSizeTable() != 0 && inside(PouSizeTable(), 1));
}

bool ValidPouIn(bool (*inside)(std::uint32_t, std::uint32_t)) {
  for (std::uint16_t pou = 0; pou < kPouCount; ++pou)
    if (PouValid(pou) && inside(PouGetAddress(pou), 1))
      return true;
  return false;
}

// A memory that goes away takes the program with it: nothing may be called
// or looked up in it afterwards.
void ForgetProgramIn(bool (*inside)(std::uint32_t, std::uint32_t), bool always) {
  // ValidPouIn reads the POU tables, so it runs before they are detached and before the memory is
  // freed. The refresh comes last because it derives the entries from the state and the tables.
  if (always || ValidPouIn(inside))
    CodeStateWord = kCodeNoProgram;
  if (TablesIn(inside))
    PouTableDetach();
  PlcRefreshEntries();
}

bool DataAllocate(std::uint32_t size) {
  // DataMemContains still needs the old base and sizes, so the program is forgotten before they
  // change.
  ForgetProgramIn(DataMemContains, true);
  data.region = host::MemoryRegionEntry();
  data.memory.reset();
  // Size 0 allocates nothing and counts as a failure.
  data.memory.reset(size ? new (std::nothrow) std::uint8_t[size]() : nullptr);
  data.allocated = data.recorded = data.memory ? size : 0;
  if (data.memory)
    data.region = host::MemoryRegionEntry(PlcAddress(data.memory.get()), size, true);
  return data.memory != nullptr;
}

} // namespace

std::uint32_t CodeMemBase() {
  return Code().Base();
}

std::uint32_t BackupMemBase() {
  return Backup().Base();
}

std::uint32_t CodeMemSize(std::uint8_t which) {
  switch (which) {
  case kMemCode:
    return Code().recorded;
  case kMemBackup:
    return Backup().recorded;
  default:
    return 0;
  }
}

std::uint32_t DataMemBase() {
  return PlcAddress(data.memory.get());
}

std::uint32_t DataMemSize() {
  return data.recorded;
}

// Changes the recorded size alone. With 0x8000 bytes allocated and 0x10000 recorded, DataMemSize
// answers 0x10000, yet DataMemContains stops at 0x8000.
void DataMemSetSize(std::uint32_t size) {
  data.recorded = size;
}

void CodeMemSetSize(std::uint8_t which, std::uint32_t size) {
  if (which == kMemCode || which == kMemBoth)
    Code().recorded = size;
  if (which == kMemBackup || which == kMemBoth)
    Backup().recorded = size;
}

int CodeMemResize(std::uint8_t which, std::uint32_t size) {
  // SegmentPointersClear takes the same lock again inside this one, so the writer lock has to nest
  // within a thread.
  CodeLockWriter lock;
  SegmentPointersClear();
  bool ok = true;
  if (which == kMemCode || which == kMemBoth) {
    ForgetProgramIn(CodeMemContains, true);
    ok = Code().Allocate(size) && ok;
  }
  if (which == kMemBackup || which == kMemBoth) {
    // Losing the backup ends the program only when a valid POU lies in it; losing the code memory
    // always does.
    ForgetProgramIn(BackupMemContains, false);
    // Allocate stands left of && so that it runs even after the code memory failed.
    ok = Backup().Allocate(size) && ok;
  }
  return ok ? 1 : 0;
}

int DataMemAlloc(std::uint32_t size) {
  CodeLockWriter lock;
  SegmentPointersClear();
  return DataAllocate(size) ? 1 : 0;
}

std::uint32_t TargetDataMemResize(std::uint32_t, std::uint32_t, std::uint32_t *newSize) {
  *newSize = 0;
  return 0;
}

bool PlcMemoriesAllocate(std::uint32_t size) {
  CodeLockWriter lock;
  SegmentPointersClear();
  // Three separate results keep one failure from skipping the memories after it.
  const bool code = Code().Allocate(size);
  const bool backup = Backup().Allocate(size);
  const bool dataOk = DataAllocate(size);
  return code && backup && dataOk;
}

void PlcMemoriesFree() {
  CodeLockWriter lock;
  SegmentPointersClear();
  PouTableDetach();
  CodeStateWord = kCodeNoProgram;
  for (CodeArea &area : areas) {
    area.region = host::MemoryRegionEntry();
    area.memory.Release();
    area.recorded = 0;
  }
  codeIndex = 0;
  data.region = host::MemoryRegionEntry();
  data.memory.reset();
  data.allocated = data.recorded = 0;
}

void PlcMemoriesInit() {
  CodeLockWriter lock;
  const TargetSettings &settings = TargetSettingsGet();
  for (CodeArea *area : {&Code(), &Backup()}) {
    // A memory that already exists keeps its contents; its recorded size returns to the default,
    // and Usable caps that at what is allocated.
    if (area->memory.base() == nullptr)
      area->Allocate(settings.codeSize);
    else
      area->recorded = kDefaultMemorySize;
  }
  if (!data.memory)
    DataAllocate(settings.dataSize);
  else
    data.recorded = kDefaultMemorySize;
  PouTableAttach();
  CodeStateWord = kCodeNoProgram;
  PouTableClear();
}

// The memories and their registrations stay put; what changes is which area CodeMemBase,
// CodeMemContains and their backup twins answer for.
void CodeMemExchange() {
  CodeLockWriter lock;
  codeIndex = 1 - codeIndex;
}

bool CodeMemContains(std::uint32_t address, std::uint32_t length) {
  return Code().Contains(address, length);
}

bool BackupMemContains(std::uint32_t address, std::uint32_t length) {
  return Backup().Contains(address, length);
}

bool DataMemContains(std::uint32_t address, std::uint32_t length) {
  const std::uint32_t base = DataMemBase();
  const std::uint32_t size = data.recorded < data.allocated ? data.recorded : data.allocated;
  return base != 0 && address >= base && length <= size && address - base <= size - length;
}

std::uint32_t CodeAreaEnd(std::uint32_t address, std::uint32_t *base) {
  for (const CodeArea *area : {&Code(), &Backup()}) {
    if (area->Contains(address, 1)) {
      if (base)
        *base = area->Base();
      return area->Base() + area->Usable();
    }
  }
  return 0;
}

std::uint32_t CodeStateGet() {
  return CodeStateWord;
}

void CodeStateSetNoProgram() {
  CodeStateWord = kCodeNoProgram;
}
