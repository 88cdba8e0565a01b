#pragma once
// What the programming-system links and the online services need of the PLC
// kernel: its clock and console, the PLC state, the last error, the target's
// texts and settings, the code memories a download streams into, and the
// calls that discard the loaded program when a download starts.

#include <cstdint>

// Milliseconds since the framework started; wraps after 2^32 ms.
std::uint32_t GetTime();
void ConsolePrint(const char *text);
void PlcSetLastError(std::uint32_t id, const char *text);
// The id and text as last set (text may be null).
void PlcGetLastError(std::uint32_t *id, const char **text);
struct LastErrorRecord {
  std::uint32_t id;
  std::uint32_t time;
  std::uint32_t parameter;
  char text[80];
};
const LastErrorRecord &PlcLastErrorRecord();

// PlcState values.
constexpr std::uint8_t kPlcRun = 0;
constexpr std::uint8_t kPlcStop = 1;
constexpr std::uint8_t kPlcHalted = 2;
std::uint8_t PlcGetState();
// kind: 0 warm, 1 cold, 2 original.
void PlcReset(std::uint8_t kind);

// The project id of the loaded program, read after its entries are refreshed.
void PlcRefreshEntries();
std::uint32_t PlcGetProjectId();

const char *TargetOsName();
const char *TargetOsVersion();
// The target settings record as sent at login.
constexpr std::uint32_t kTargetSettingsSize = 64;
const std::uint8_t *TargetSettingsGet();

constexpr std::uint32_t kCodeStateNoProgram = 0xABCDEF01;
constexpr std::uint32_t kCodeStateOnlineChange = 0x3C2D1E0F;
constexpr std::uint32_t kCodeStateBackgroundCopy = 0xF0E1D2C3;
std::uint32_t CodeStateGet();
void CodeStateSetNoProgram();

// which: 0 code memory, 1 backup memory, 2 both.
std::uintptr_t CodeMemBase();
std::uintptr_t BackupMemBase();
std::uint32_t CodeMemSize(std::uint8_t which);
int CodeMemResize(std::uint8_t which, std::uint32_t size);
void CodeAreasSwap();
// Whether the background copy of an online change is enabled.
bool CodeBackupCopyEnabled();
// The may-grow flag of the target settings.
bool TargetCodeMayGrow();

// The kind of the last completed download (its service code).
std::uint8_t DownloadKindLast();

int TargetNotify(std::uint32_t code, std::uint32_t data);
void PlcSetState(std::uint8_t state);
void SysEventsPurge(std::uint8_t all);
void SymbolTableUnload();
