// The completion of a download: the image that the link streamed into a code
// memory is checked against the memories, relocated, started and bound.
#include <algorithm>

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
#include "plclink/online/download/download.h"
#include "plclink/online/download/download_state.h"
#include "plclink/online/online_services.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kHeaderSize = 0x28;

struct ImageHeader {
  std::uint32_t fixups;
  std::uint32_t dataSize;
  std::uint32_t retainSize;
  std::uint32_t codeSize;
  std::uint32_t extraSize;
};

std::uint32_t Word(std::uint32_t base, std::uint32_t offset) {
  return WireGet32(PlcPointer(base + offset));
}

// The memory must hold the whole header.
ImageHeader HeaderOf(std::uint32_t base, std::uint8_t layout) {
  if (layout == kDownloadLayout100)
    return {Word(base, 0x0C), Word(base, 0x10), Word(base, 0x14), Word(base, 0x18),
            Word(base, 0x24)};
  return {Word(base, 0x14), Word(base, 0x18), Word(base, 0x1C), Word(base, 0x14), 0};
}

// The data memory for a program of `size` bytes: enlarged only when the
// target allows it.
bool DataMemoryFor(std::uint32_t size, std::uint32_t extra, std::uint8_t layout) {
  if (size <= DataMemSize())
    return true;
  if (!TargetSettingsGet().mayGrow)
    return false;
  std::uint32_t grown = 0;
  if (layout == kDownloadLayout100 && TargetDataMemResize(size, extra, &grown) != 0 &&
      grown >= size)
    return true;
  return DataMemAlloc(size) != 0;
}

// Relocates the image at base whose fixup list lies `fixups` bytes into it;
// the list must end before imageEnd. *endMarker gets the list's end marker.
std::uint8_t Relocate(std::uint32_t base, std::uint32_t imageEnd, std::uint32_t fixups,
                      std::uint32_t *endMarker) {
  if (fixups > imageEnd - base - 2)
    return kStatusOutside;
  std::uint16_t *list = PlcPointer<std::uint16_t>(base + fixups);
  if (const std::uint16_t status = ProgramRelocateWithin(base, imageEnd, &list))
    return std::uint8_t(status);
  *endMarker = PlcAddress(list) - 2;
  // Nothing of the image runs before its import list has proved whole too.
  return ImportListEnd(*endMarker, imageEnd) == 0 ? kStatusOutside : kStatusOk;
}

// Where the bytes of the image that arrived end in the memory at base: an
// image is whole only when its header, code, fixup list and import list lie
// before. 0 when not even the header arrived.
std::uint32_t ImageEnd(std::uint32_t base, std::uint32_t memorySize, std::uint32_t imageLength) {
  const std::uint32_t length = std::min(imageLength, memorySize);
  return length < kHeaderSize ? 0 : base + length;
}

std::uint8_t CompleteDownload(std::uint8_t layout, std::uint8_t warm, std::uint32_t imageLength) {
  PlcSetState(kPlcStop);
  PlcSetLastError(0, nullptr);
  const std::uint32_t base = CodeMemBase();
  const std::uint32_t memorySize = CodeMemSize(kMemCode);
  const std::uint32_t imageEnd = ImageEnd(base, memorySize, imageLength);
  if (base == 0 || imageEnd == 0)
    return kStatusCodeSize;
  const ImageHeader h = HeaderOf(base, layout);
  if (!DataMemoryFor(h.dataSize, h.extraSize, layout))
    return kStatusDataSize;
  if (h.codeSize > imageEnd - base)
    return kStatusCodeSize;
  if (h.retainSize > TargetSettingsGet().retainSize)
    return kStatusRetainSize;
  LastDownloadKind = layout;
  DownloadSizesSet(h.retainSize, h.extraSize);
  std::uint32_t endMarker = 0;
  if (const std::uint8_t status = Relocate(base, imageEnd, h.fixups, &endMarker))
    return status;
  PlcProgramRestart(0, 0, 1, base);
  PouTableRefresh();
  PouEnterImage(base);
  if (LinkExternals(base, endMarker) == 0) {
    PouTableClear();
    return kStatusOutside;
  }
  if (MissingNamesCount() != 0) {
    // The program cannot run without its library: it counts as absent.
    PouTableClear();
    return kStatusOk;
  }
  CodeStateCommit();
  PlcRefreshEntries();
  PlcProgramRestart(warm, 1, 0, base);
  return kStatusOk;
}

std::uint8_t CompleteOnlineChange(std::uint32_t imageLength) {
  // Without a running program there is nothing to change, and before any
  // download no header layout applies.
  if (LastDownloadKind == kDownloadNone || CodeStateGet() != kCodeConsistent)
    return kStatusRefused;
  const std::uint32_t base = BackupMemBase();
  const std::uint32_t memorySize = CodeMemSize(kMemBackup);
  if (base == 0 || memorySize == 0)
    return kStatusRefused;
  const std::uint32_t imageEnd = ImageEnd(base, memorySize, imageLength);
  if (imageEnd == 0)
    return kStatusCodeSize;
  const ImageHeader h = HeaderOf(base, LastDownloadKind);
  const std::uint32_t retainSize = TargetSettingsGet().retainSize;
  const std::uint32_t codeRoom = imageEnd - base;
  if (LastDownloadKind == kDownloadLayout100) {
    if (h.codeSize > codeRoom)
      return kStatusCodeSize;
    if (h.retainSize > retainSize)
      return kStatusRetainSize;
    if (h.extraSize > DataMemSize())
      return kStatusDataSize;
  } else {
    if (h.dataSize > DataMemSize())
      return kStatusDataSize;
    if (h.codeSize > codeRoom)
      return kStatusCodeSize;
    if (h.retainSize > retainSize)
      return kStatusRetainSize;
  }
  std::uint32_t endMarker = 0;
  if (const std::uint8_t status = Relocate(base, imageEnd, h.fixups, &endMarker))
    return status;
  PlcProgramRestart(0, 0, 1, base);
  PouTableRefresh();
  OnlineChangeBegin(base + h.fixups);
  return kStatusOk;
}

} // namespace

std::uint8_t DownloadComplete(std::uint8_t kind, std::uint8_t warm, std::uint32_t imageLength) {
  CodeLockWriter lock;
  if (kind == kDownloadLayout100 || kind == kDownloadLayout128)
    return CompleteDownload(kind, warm, imageLength);
  return CompleteOnlineChange(imageLength);
}
