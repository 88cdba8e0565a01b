#pragma once
// What the kernel tells a program about itself: the kernel and system
// information records with the subsystem-data list, the public information
// record through which the kernel offers its services to a program started
// later, and the host-communication settings.

#include <cstdint>

#include "host/kernel/win_types.h"

// One entry of the subsystem-data list. The publisher owns the record; the
// kernel links it in through Next.
struct EtsSubsysRecord {
  DWORD Id;
  EtsSubsysRecord *Next;
  DWORD RecordSize; // 24
  DWORD DataSize;   // bytes behind Data
  void *Data;
  DWORD Reserved;
};

struct EtsKernelInfo {
  void *ConventionalMemoryBase;
  DWORD ConventionalMemoryKB;
  void *ExtendedMemoryBase;
  DWORD ExtendedMemoryKB;
  EtsSubsysRecord *SubsysList; // head of the subsystem-data list, null when empty
};

struct EtsSystemInfo {
  DWORD ProcessorType; // 586
};

// The kernel's public information record: 32-bit entries. Entries at byte
// offsets 0x60, 0x68, 0x70, 0x8C, 0x90, 0xA8, 0xB0, 0xB8 and 0xE4 are the
// service entries; a program that takes the machine over clears them.
struct EtsKernelPublicInfo {
  DWORD Entry[64];
};

// Host-communication settings: the COM port (1 to 4) the kernel talks to a
// host on, 0 when it does not ([Kernel] HostCommPort of the machine description,
// read again when another description has been loaded since).
struct EtsVsbVars {
  DWORD HostCommPort;
};

#if defined(__i386__)
static_assert(sizeof(EtsSubsysRecord) == 24, "subsystem record of the panel kernel");
static_assert(sizeof(EtsKernelPublicInfo) == 0x100, "public information record");
#endif

extern "C" {
// Fills either record (null: skipped); FALSE when both are null.
BOOL EtsGetSystemInfo(EtsKernelInfo *kernel, EtsSystemInfo *system);
// Appends the caller's record to the subsystem-data list (the record must
// stay valid for the life of the process); FALSE for null or a record that is
// listed already.
BOOL EtsAddSubsysData(EtsSubsysRecord *record);
EtsKernelPublicInfo *EtsGetKernelPublicInfoPointer(void);
EtsVsbVars *EtsGetVsbVarsPointer(void);
}

namespace host {

// The memory the kernel reports: 640 KB conventional memory at 0, and the
// extended memory of a 64 MB board from 1 MB up.
constexpr std::uint32_t kConventionalMemoryKB = 640;
constexpr std::uint32_t kExtendedMemoryBase = 0x100000;
constexpr std::uint32_t kExtendedMemoryKB = 63 * 1024;

// The byte offsets of the service entries of the public information record.
constexpr unsigned kPublicServiceOffsets[] = {0x60, 0x68, 0x70, 0x8C, 0x90, 0xA8, 0xB0, 0xB8, 0xE4};

} // namespace host
