// The three resets of the programming system and the PLC browser, and the
// discarding of a program whose code is about to be overwritten.
#include "plclink/kernel/boot_project_file.h"
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/libs/file_layer.h"
#include "plclink/libs/sys_file.h"

namespace {

constexpr std::uint16_t kEventResetStart = 3;
constexpr std::uint16_t kEventResetEnd = 4;

// What an original reset takes off the flash disk with the program.
constexpr const char *kProjectFiles[] = {kBootProgramFile, kBootChecksumFile,   kPersistFile,
                                         kSourceFile,      kDownloadSymbolFile, kBootSymbolFile};

} // namespace

void PlcReset(std::uint8_t kind) {
  SysEventRaise(kEventResetStart, 0, 2);
  PlcSetState(kPlcStop);
  if (CodeStateGet() == kCodeNoProgram)
    return;
  PlcSetLastError(0, nullptr);
  if (kind <= kResetOriginal) {
    if (kind == kResetOriginal)
      DebugCodeDiscarded();
    else
      DebugCodeRestarted();
    // The restarted program opens its files again; the old ones would stay
    // open for ever.
    FileLibraryReset();
    CodeLockWriter lock;
    PlcProgramRestart(kind == kResetWarm ? 1 : 0, 1, 0, CodeMemBase());
    if (kind == kResetOriginal) {
      PouTableClear();
      for (const char *file : kProjectFiles)
        FileDelete(file);
    }
  }
  SysEventRaise(kEventResetEnd, 0, 2);
  SysEventsPurge(0);
}

void ProgramDiscard() {
  PlcSetState(kPlcStop);
  // Saved words of breakpoints must never land in the code that comes.
  DebugCodeDiscarded();
  SysEventsPurge(0);
  CodeStateSetNoProgram();
  SymbolTableUnload();
}
