// The start of a code download and its code stored block by block, for both
// programming-system links.
#include "plclink/online/links/download_stream.h"

#include <algorithm>
#include <cstring>

#include "plclink/online/link_kernel.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint8_t kDownload = 100;
constexpr std::uint8_t kOnlineChange = 34;
constexpr std::uint8_t kDownloadRelocated = 128;
constexpr std::uint8_t kDownloadContinue = 102;
constexpr std::uint32_t kCodeMemoryReserve = 4096;
constexpr std::uint32_t kErrorNoCodeMemory = 23;
constexpr std::uint32_t kErrorNoOnlineChange = 24;
constexpr std::uint32_t kNotifyDownloadStart = 22;

// Makes the code memories big enough for a download of codeSize bytes when
// the target lets them grow. False when not even the code memory alone could
// be had: the download cannot go on.
bool CodeMemoryFit(std::uint32_t codeSize) {
  if (!TargetCodeMayGrow() || (codeSize <= CodeMemSize(0) && BackupMemBase() != 0))
    return true;
  bool sizeOk = codeSize <= UINT32_MAX - kCodeMemoryReserve;
  if (sizeOk && CodeMemResize(2, codeSize + kCodeMemoryReserve))
    return true;
  CodeMemResize(2, kCodeMemoryReserve);
  if (sizeOk && CodeMemResize(0, codeSize + kCodeMemoryReserve)) {
    // The backup memory stays too small for an online change.
    PlcSetLastError(kErrorNoOnlineChange, nullptr);
    return true;
  }
  // The failed request left no code memory at all; the small one comes back.
  CodeMemResize(0, kCodeMemoryReserve);
  PlcSetLastError(kErrorNoCodeMemory, nullptr);
  return false;
}

} // namespace

std::uint8_t DownloadHeadSkip(std::uint8_t code) {
  return code == kDownloadRelocated || DownloadKindLast() == kDownloadRelocated ? 0 : 6;
}

bool DownloadStreamStart(std::uint8_t code, const std::uint8_t *data, std::uint32_t length,
                         std::uint8_t headSkip, StreamTarget &target) {
  StreamedImageLength = 0;
  if (code == kOnlineChange) {
    std::uint32_t state = CodeStateGet();
    if (state == kCodeOnlineChange || state == kCodeBackgroundCopy) {
      PlcSetLastError(kErrorNoOnlineChange, nullptr);
      target = StreamTarget::kNone;
      return false;
    }
    if (CodeBackupCopyEnabled())
      CodeAreasSwap();
    target = StreamTarget::kBackupMemory;
    return true;
  }
  std::uint32_t codeSize = 0;
  if (code != kDownloadContinue) {
    std::uint32_t at = headSkip + (code == kDownload ? 24u : 20u);
    if (length >= at + 4)
      codeSize = WireGet32(data + at);
  }
  bool fits = CodeMemoryFit(codeSize);
  // A resize has freed the memory the loaded program ran in, so the program
  // goes even when the download cannot follow.
  TargetNotify(kNotifyDownloadStart, 0);
  ProgramDiscard();
  target = fits ? StreamTarget::kCodeMemory : StreamTarget::kNone;
  return fits;
}

void DownloadStreamStore(StreamTarget target, std::uint32_t &offset, std::uint8_t &headSkip,
                         const std::uint8_t *data, std::uint32_t length) {
  std::uintptr_t base = 0;
  std::uint32_t size = 0;
  if (target == StreamTarget::kCodeMemory) {
    base = CodeMemBase();
    size = CodeMemSize(0);
  } else if (target == StreamTarget::kBackupMemory) {
    base = BackupMemBase();
    size = CodeMemSize(1);
  }
  std::uint32_t bytes = length > headSkip ? length - headSkip : 0;
  if (base && std::uint64_t(offset) + length <= size) {
    std::memcpy(reinterpret_cast<std::uint8_t *>(base) + offset, data + headSkip, bytes);
    if (offset <= StreamedImageLength)
      StreamedImageLength = std::max(StreamedImageLength, offset + bytes);
  }
  offset += bytes;
  headSkip = 0;
}

bool OnlineRequestStore(std::uint32_t &offset, const std::uint8_t *data, std::uint32_t length) {
  if (std::uint64_t(offset) + length > kOnlineBufferSize)
    return false;
  std::memcpy(RequestBuffer + offset, data, length);
  offset += length;
  return true;
}
