// The boot load: the program the programming system committed to the flash
// disk, started at power-up.
#include <memory>
#include <new>

#include "plclink/fieldio/io_config/io_conf.h"
#include "plclink/kernel/boot_project_file.h"
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/program_info.h"
#include "plclink/kernel/retain_image.h"
#include "plclink/kernel/target_hooks.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/kernel/task_slots.h"
#include "plclink/libs/file_layer.h"
#include "plclink/online/download/download_state.h"
#include "plclink/online/wire_bytes.h"

namespace {

// False when the file cannot be opened; a file too short for its sum
// matches no program (*complete false).
bool ReadChecksum(std::uint32_t *sum, bool *complete) {
  FileHolder file(FileOpen(kBootChecksumFile, "rb"));
  if (!file.get())
    return false;
  std::uint8_t b[4] = {};
  *complete = FileRead(file.get(), b, sizeof b) == sizeof b;
  *sum = WireGet32(b);
  return true;
}

void LoadTaskConfiguration(std::uint32_t file, const BootProjectHeader &header) {
  if (header.size[kSectionTasks] == 0)
    return;
  auto tasks = BootSectionReadSmall(file, header, kSectionTasks);
  if (!tasks) {
    ConsolePrint("**** ERROR: Loading task config ****\n");
    return;
  }
  TaskConfigLoad(tasks.get(), header.size[kSectionTasks]);
}

void LoadIoConfiguration(std::uint32_t file, const BootProjectHeader &header) {
  const std::uint32_t size = header.size[kSectionIoConfig];
  if (size == 0)
    return;
  std::unique_ptr<std::uint8_t[]> config;
  if (BootSectionInFile(file, header, kSectionIoConfig))
    config.reset(new (std::nothrow) std::uint8_t[size]());
  if (!config || !BootSectionRead(file, header, kSectionIoConfig, config.get())) {
    ConsolePrint("**** ERROR: Loading IO-configuration ****\n");
    return;
  }
  IoConfigLoad(config.get(), size);
  IoConfigApply();
}

void LoadIoDescription(std::uint32_t file, const BootProjectHeader &header) {
  const std::uint32_t size = header.size[kSectionIoDescription];
  if (size == 0 || size >= kBootSectionLimit)
    return;
  auto description = BootSectionReadSmall(file, header, kSectionIoDescription);
  if (!description) {
    ConsolePrint("**** ERROR: Loading IO-description ****\n");
    return;
  }
  IoDescriptionHook(description.get());
}

void LoadProgramInfo(std::uint32_t file, const BootProjectHeader &header) {
  const std::uint32_t size = header.size[kSectionProgramInfo];
  if (header.version < 2 || size == 0)
    return;
  auto section = BootSectionReadSmall(file, header, kSectionProgramInfo);
  // The section starts with its date.
  if (!section || size < 4) {
    ConsolePrint("**** ERROR: Loading program info ****\n");
    return;
  }
  ProgramInfoSet(WireGet32(section.get()), reinterpret_cast<const char *>(section.get() + 4),
                 size - 4);
}

// Steps 4 to 14 of the load: true when the program was loaded and
// initialised; false also when the sequence has to stop before the retain
// data and the symbols (*stop).
bool LoadProgram(bool *stop) {
  FileHolder file(FileOpen(kBootProgramFile, "rb"));
  if (!file.get())
    return false;
  ConsolePrint("Loading boot project...\n");
  BootProjectHeader header;
  if (!BootHeaderRead(file.get(), &header)) {
    ConsolePrint("**** ERROR: Loading boot project ****\n");
    return false;
  }
  CodeLockWriter lock;
  const std::uint32_t codeSize = header.size[kSectionCode];
  const bool fits = codeSize <= CodeMemSize(kMemCode);
  // From the resize or the read of the code on, the loaded program is gone:
  // a load that fails after that point leaves no program, never a
  // half-overwritten one that still counts as consistent.
  if (fits || TargetCodeMayGrow())
    ProgramDiscard();
  if (!fits && !(TargetCodeMayGrow() && CodeMemResize(kMemBoth, codeSize))) {
    ConsolePrint("**** ERROR: Not enough code memory for boot project ****\n");
    *stop = true;
    return false;
  }
  if (!BootSectionRead(file.get(), header, kSectionCode, PlcPointer(CodeMemBase()))) {
    ConsolePrint("**** ERROR: Loading program ****\n");
    return false;
  }
  LoadTaskConfiguration(file.get(), header);
  LoadIoConfiguration(file.get(), header);
  LoadIoDescription(file.get(), header);
  LoadProgramInfo(file.get(), header);
  if (DownloadComplete(kDownloadLayout128, 1, codeSize) != 0) {
    ConsolePrint("**** ERROR: Program could not be initialized ****\n");
    *stop = true;
    return false;
  }
  FileCopy(kDownloadSymbolFile, kBootSymbolFile);
  ConsolePrint("...Boot project loaded\n");
  return true;
}

} // namespace

void BootProjectLoad(std::int8_t skip, std::int8_t stayStopped) {
  if (skip)
    return;
  ConsolePrint("Try to open boot project...\n");
  std::uint32_t expected = 0;
  bool complete = false;
  if (!ReadChecksum(&expected, &complete)) {
    ConsolePrint("**** ERROR: Can not open Checksum file ****\n");
    return;
  }
  if (!complete || FileByteSum(kBootProgramFile) != expected) {
    ConsolePrint("**** ERROR: Checksum ****\n");
    return;
  }
  bool stop = false;
  const bool loaded = LoadProgram(&stop);
  if (stop)
    return;
  const std::uint16_t retainMode = TargetSettingsGet().retainMode;
  if (loaded && (retainMode == kRetainModeRestore || retainMode == kRetainModeIdleSave))
    RestoreRetainImage(PlcGetSegmentAddress(kProgramSegmentRetain), RetainSizeGet());
  SymbolTableLoad(kDownloadSymbolFile);
  if (loaded && !stayStopped)
    PlcState = kPlcRun;
}
