// Download is not built yet. The completion finishes a layout-128 image in
// the code memory the way the boot load needs it (checks, relocation,
// restart, commit), without binding library names: a program that imports
// any is left without program.
#include "plclink/kernel/code_lock.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/online_change.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/pou_table.h"
#include "plclink/kernel/program_relocate.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint8_t kLayout128 = 128;
constexpr std::uint32_t kImageHeaderSize = 0x28;

std::uint32_t loadedRetainSize;
std::uint8_t lastKind;

// Slot 0 holds the image itself, up to the first POU of its own.
void EnterImagePou(std::uint32_t base) {
  std::uint32_t first = 0;
  for (std::uint16_t pou = 1; pou < kPouCount && first == 0; ++pou)
    first = PouGetAddress(pou);
  PouSetAddress(0, base);
  PouSetSize(0, first > base ? first - base : 0);
}

std::uint8_t Complete(std::uint8_t warm) {
  PlcSetState(kPlcStop);
  PlcSetLastError(0, nullptr);
  const std::uint32_t base = CodeMemBase();
  if (base == 0 || CodeMemSize(kMemCode) < kImageHeaderSize)
    return 61;
  const std::uint8_t *header = PlcPointer(base);
  const std::uint32_t codeSize = WireGet32(header + 0x14);
  const std::uint32_t dataSize = WireGet32(header + 0x18);
  const std::uint32_t retainSize = WireGet32(header + 0x1C);
  if (dataSize > DataMemSize() && !(TargetCodeMayGrow() && DataMemAlloc(dataSize)))
    return 62;
  if (codeSize > CodeMemSize(kMemCode))
    return 61;
  if (retainSize > TargetSettingsGet().retainSize)
    return 63;
  std::uint16_t *fixups = PlcPointer<std::uint16_t>(base + codeSize);
  if (const std::uint16_t status = ProgramRelocate(base, &fixups))
    return std::uint8_t(status);
  PlcProgramRestart(0, 0, 1, base);
  PouTableRefresh();
  EnterImagePou(base);
  const std::uint32_t names = PlcAddress(fixups);
  if (!CodeMemContains(names, 1) || *PlcPointer(names) != 0) {
    PouTableClear();
    return 0;
  }
  CodeStateCommit();
  PlcRefreshEntries();
  PlcProgramRestart(warm, 1, 0, base);
  loadedRetainSize = retainSize;
  lastKind = kLayout128;
  return 0;
}

} // namespace

std::uint8_t DownloadComplete(std::uint8_t kind, std::uint8_t warm, std::uint32_t) {
  if (kind != kLayout128)
    return 50;
  CodeLockWriter lock;
  return Complete(warm);
}

std::uint32_t RetainSizeGet() {
  return loadedRetainSize;
}
std::uint8_t DownloadKindLast() {
  return lastKind;
}
