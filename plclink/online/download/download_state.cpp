/*
 * Keeps the last download's layout and header sizes for later queries. The sizes change together
 * through DownloadSizesSet, while the layout variable is written directly from outside.
 */
#include "plclink/online/download/download_state.h"

#include "plclink/kernel/kernel_peers.h"

std::uint8_t LastDownloadKind = kDownloadNone;

namespace {

std::uint32_t retainSize;
std::uint32_t extraSize;

} // namespace

void DownloadSizesSet(std::uint32_t retain, std::uint32_t extra) {
  retainSize = retain;
  extraSize = extra;
}

std::uint32_t DownloadExtraSize() {
  return extraSize;
}

std::uint32_t RetainSizeGet() {
  return retainSize;
}

std::uint8_t DownloadKindLast() {
  return LastDownloadKind;
}
