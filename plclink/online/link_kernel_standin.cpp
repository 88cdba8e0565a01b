// The PLC kernel is not built yet. This stand-in gives the links what the
// kernel will: the framework's millisecond clock (the host's tick count),
// the console, the last error, and code and backup memories on the heap
// within the board's memory, the PLC state and the target's texts and
// settings. A reset only clears the last error.
#include <cstdio>
#include <cstring>
#include <new>

#include "host/kernel/clock.h"
#include "host/kernel/console.h"
#include "plclink/online/link_kernel.h"

namespace {

// Memory the board offers to the two code memories together.
constexpr std::uint32_t kCodeMemoryBudget = 0x1000000;

struct CodeMemory {
  std::uint8_t *base = nullptr;
  std::uint32_t size = 0;
};
CodeMemory Memories[2];
std::uint32_t CodeState = kCodeStateNoProgram;
std::uint32_t LastErrorId;
char LastErrorText[80];
LastErrorRecord LastError;
std::uint8_t PlcStateNow = kPlcStop;

bool Allocate(CodeMemory &memory, std::uint32_t size, std::uint32_t budget) {
  delete[] memory.base;
  memory = CodeMemory{};
  if (size > budget)
    return false;
  memory.base = new (std::nothrow) std::uint8_t[size]();
  if (!memory.base)
    return false;
  memory.size = size;
  return true;
}

} // namespace

std::uint32_t GetTime() {
  return GetTickCount();
}

void ConsolePrint(const char *text) {
  host::ConsoleWrite(text);
}

void PlcSetLastError(std::uint32_t id, const char *text) {
  LastErrorId = id;
  std::snprintf(LastErrorText, sizeof LastErrorText, "%s", text ? text : "");
  LastError = LastErrorRecord{id, GetTime(), 0, {}};
  std::memcpy(LastError.text, LastErrorText, sizeof LastError.text);
}

void PlcGetLastError(std::uint32_t *id, const char **text) {
  if (id)
    *id = LastErrorId;
  if (text)
    *text = LastErrorText;
}

const LastErrorRecord &PlcLastErrorRecord() {
  return LastError;
}

std::uint8_t PlcGetState() {
  return PlcStateNow;
}

void PlcReset(std::uint8_t) {
  PlcSetLastError(0, nullptr);
}

void PlcRefreshEntries() {}

std::uint32_t PlcGetProjectId() {
  return 0;
}

const char *TargetOsName() {
  return "Win";
}

const char *TargetOsVersion() {
  return "X86";
}

const std::uint8_t *TargetSettingsGet() {
  // Retain size 32 KB, the u16 3 that leads the second half, code and data
  // memories of 1 MB, may grow.
  static std::uint8_t settings[kTargetSettingsSize];
  settings[5] = 0x80;
  settings[38] = 3;
  settings[56] = 0x10;
  settings[60] = 0x10;
  settings[62] = 1;
  return settings;
}

std::uint32_t CodeStateGet() {
  return CodeState;
}
void CodeStateSetNoProgram() {
  CodeState = kCodeStateNoProgram;
}

std::uintptr_t CodeMemBase() {
  if (!Memories[0].base)
    Allocate(Memories[0], 0x100000, kCodeMemoryBudget);
  return reinterpret_cast<std::uintptr_t>(Memories[0].base);
}
std::uintptr_t BackupMemBase() {
  return reinterpret_cast<std::uintptr_t>(Memories[1].base);
}
std::uint32_t CodeMemSize(std::uint8_t which) {
  return which < 2 ? Memories[which].size : 0;
}
int CodeMemResize(std::uint8_t which, std::uint32_t size) {
  if (which == 2) {
    bool code = Allocate(Memories[0], size, kCodeMemoryBudget / 2);
    return Allocate(Memories[1], size, kCodeMemoryBudget / 2) && code;
  }
  if (which > 1)
    return 0;
  return Allocate(Memories[which], size, kCodeMemoryBudget - Memories[1 - which].size);
}
void CodeAreasSwap() {
  std::swap(Memories[0], Memories[1]);
}
bool CodeBackupCopyEnabled() {
  return false;
}
bool TargetCodeMayGrow() {
  return true;
}

std::uint8_t DownloadKindLast() {
  return 0;
}

int TargetNotify(std::uint32_t, std::uint32_t) {
  return 0;
}
void PlcSetState(std::uint8_t state) {
  PlcStateNow = state;
}
void SysEventsPurge(std::uint8_t) {}
void SymbolTableUnload() {}
