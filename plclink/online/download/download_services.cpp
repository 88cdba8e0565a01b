// The services that complete downloads and online changes, load the POU
// overlay and the I/O configuration, commit the boot project and load the
// symbol file.
#include <cstring>

#include "plclink/fieldio/io_config/io_conf.h"
#include "plclink/kernel/kernel_peers.h"
#include "plclink/kernel/target_hooks.h"
#include "plclink/libs/file_layer.h"
#include "plclink/online/download/download.h"
#include "plclink/online/download/pou_overlay.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/symbols/symbol_hash.h"
#include "plclink/online/wire_bytes.h"

namespace {

static_assert(2 + kMissingNamesSize <= kOnlineBufferSize, "the names fit behind the status");

constexpr std::uint8_t kOverlayLoad = 1;
constexpr std::uint8_t kOnlineChange = 34;
constexpr std::uint8_t kDownload = 100;
constexpr std::uint8_t kDownload128 = 128;
constexpr const char *kBootProject = "DEFAULT.PRG";
constexpr const char *kBootChecksum = "DEFAULT.CHK";
constexpr const char *kCorruptProject = "corrupt.prg";
constexpr const char *kDownloadSymbols = "DOWNLOAD.SDB";

std::uint32_t Complete(std::uint8_t kind) {
  MissingNamesClear();
  const std::uint16_t status = DownloadComplete(kind, 0, StreamedImageLength);
  // The symbols of the old program no longer fit; the programming system
  // sends the new file after the download.
  FileDelete(kDownloadSymbols);
  const std::uint32_t head = AnswerStatus(status);
  std::memcpy(AnswerBuffer + head, MissingNames(), MissingNamesLength());
  return head + MissingNamesLength();
}

bool BootProjectPresent() {
  const std::uint32_t file = FileOpen(kBootProject, "r");
  FileClose(file);
  return file != 0;
}

// DEFAULT.CHK with the sum, whole or not at all.
bool WriteChecksum(std::uint32_t sum) {
  const std::uint32_t file = FileOpen(kBootChecksum, "w");
  if (file == 0)
    return false;
  std::uint8_t bytes[4];
  WirePut32(bytes, sum);
  const bool written = FileWrite(file, bytes, sizeof bytes) == sizeof bytes;
  const bool closed = FileClose(file);
  if (written && closed)
    return true;
  FileDelete(kBootChecksum);
  return false;
}

} // namespace

std::uint32_t SvcOnlineChange(std::uint32_t) {
  return Complete(kOnlineChange);
}

std::uint32_t SvcDownload(std::uint32_t) {
  return Complete(kDownload);
}

std::uint32_t SvcDownload128(std::uint32_t) {
  return Complete(kDownload128);
}

std::uint32_t SvcPouOverlay(std::uint32_t length) {
  if (length >= 2 && RequestBuffer[1] == kOverlayLoad)
    return AnswerStatus(PouOverlayLoad(RequestBuffer, length));
  PouOverlaySwitchOn(RequestBuffer, length);
  return AnswerStatus(kStatusOk);
}

std::uint32_t SvcConfigDownload(std::uint32_t length) {
  if (length > 1)
    IoConfigLoad(RequestBuffer + 1, length - 1);
  IoConfigApply();
  return AnswerStatus(kStatusOk);
}

std::uint32_t SvcBootProjectCommit(std::uint32_t length) {
  if (length < 6)
    return AnswerStatus(kStatusFileError);
  const std::uint32_t sum = WireGet32(RequestBuffer + 2);
  FileDelete(kCorruptProject);
  // A missing project sums to 0 too, but there is nothing to commit.
  if (BootProjectPresent() && FileByteSum(kBootProject) == sum)
    return AnswerStatus(WriteChecksum(sum) ? kStatusOk : kStatusFileError);
  FileRename(kBootProject, kCorruptProject);
  FileDelete(kBootProject);
  FileDelete(kBootChecksum);
  return AnswerStatus(kStatusFileError);
}

std::uint32_t SvcLoadSymbols(std::uint32_t length) {
  if (length > 1) {
    const char *name = reinterpret_cast<const char *>(RequestBuffer + 1);
    if (std::memchr(name, 0, length - 1) != nullptr &&
        NameCompareNoCase(name, kDownloadSymbols) == 0)
      SymbolTableLoad(name);
  }
  // The programming system goes on whatever the load gave.
  return AnswerStatus(kStatusOk);
}
