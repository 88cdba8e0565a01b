// The request side of block link A: blocks are checked, acknowledged and
// gathered into the request buffer; code downloads stream into a code memory
// instead, and only their service code reaches the request buffer.
#include <algorithm>
#include <cstring>

#include "plclink/online/block_link.h"
#include "plclink/online/block_link_state.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/online_buffers.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint8_t kDownload = 100;
constexpr std::uint8_t kOnlineChange = 34;
constexpr std::uint8_t kDownloadRelocated = 128;
constexpr std::uint8_t kDownloadContinue = 102;
constexpr std::uint8_t kReceiveRetries = 3;
constexpr std::uint32_t kCodeMemoryReserve = 4096;
constexpr std::uint32_t kErrorNoCodeMemory = 23;
constexpr std::uint32_t kErrorNoOnlineChange = 24;
constexpr std::uint32_t kNotifyDownloadStart = 22;

// Bytes at the start of a download's first block that are not code: the
// service code and the request head, unless the download is relocated.
std::uint8_t HeadSkip(std::uint8_t code) {
  return code == kDownloadRelocated || DownloadKindLast() == kDownloadRelocated ? 0 : 6;
}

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

// The start of a code download, on its first block. False when the download
// is refused: the block then gets no answer.
bool StreamStart(std::uint8_t code, const std::uint8_t *data, std::uint32_t length) {
  BlockLinkState &s = LinkA;
  StreamedImageLength = 0;
  if (code == kOnlineChange) {
    std::uint32_t state = CodeStateGet();
    if (state == kCodeOnlineChange || state == kCodeBackgroundCopy) {
      PlcSetLastError(kErrorNoOnlineChange, nullptr);
      s.target = StreamTarget::kNone;
      return false;
    }
    if (CodeBackupCopyEnabled())
      CodeAreasSwap();
    s.target = StreamTarget::kBackupMemory;
    return true;
  }
  std::uint32_t codeSize = 0;
  if (code != kDownloadContinue) {
    std::uint32_t at = s.headSkip + (code == kDownload ? 24u : 20u);
    if (length >= at + 4)
      codeSize = WireGet32(data + at);
  }
  bool fits = CodeMemoryFit(codeSize);
  // A resize has freed the memory the loaded program ran in, so the program
  // goes even when the download cannot follow.
  TargetNotify(kNotifyDownloadStart, 0);
  ProgramDiscard();
  s.target = fits ? StreamTarget::kCodeMemory : StreamTarget::kNone;
  return fits;
}

void StreamStore(const std::uint8_t *data, std::uint32_t length) {
  BlockLinkState &s = LinkA;
  std::uintptr_t base = 0;
  std::uint32_t size = 0;
  if (s.target == StreamTarget::kCodeMemory) {
    base = CodeMemBase();
    size = CodeMemSize(0);
  } else if (s.target == StreamTarget::kBackupMemory) {
    base = BackupMemBase();
    size = CodeMemSize(1);
  }
  std::uint32_t bytes = length > s.headSkip ? length - s.headSkip : 0;
  // Code past the end of the memory is acknowledged but dropped; the
  // download's completion reports the size.
  if (base && std::uint64_t(s.offset) + length <= size) {
    std::memcpy(reinterpret_cast<std::uint8_t *>(base) + s.offset, data + s.headSkip, bytes);
    if (s.offset <= StreamedImageLength)
      StreamedImageLength = std::max(StreamedImageLength, s.offset + bytes);
  }
  s.offset += bytes;
  s.headSkip = 0;
}

bool RequestStore(const std::uint8_t *data, std::uint32_t length) {
  BlockLinkState &s = LinkA;
  if (std::uint64_t(s.offset) + length > kOnlineBufferSize)
    return false;
  std::memcpy(RequestBuffer + s.offset, data, length);
  s.offset += length;
  return true;
}

// A download interrupted after block n goes on behind it when the
// programming system starts again with block n.
void Resume(std::uint16_t number) {
  BlockLinkState &s = LinkA;
  s.expectedBlock = number;
  BlockLinkSendAck(kLinkAck, number);
  s.offset = std::uint32_t(number) * kLinkBlockData - HeadSkip(RequestBuffer[0]);
  s.expectedBlock = static_cast<std::uint16_t>(number + 1);
}

// Block 1 always begins a new request with a length of its own: nothing of
// a request that was abandoned or cut off counts for the next one.
void RequestBegin() {
  BlockLinkState &s = LinkA;
  s.offset = 0;
  s.retries = 0;
  s.requestLength = 0;
  s.expectedBlock = 1;
}

bool Refuse() {
  BlockLinkState &s = LinkA;
  if (s.retries > kReceiveRetries) {
    s.expectedBlock = 0;
    return false;
  }
  BlockLinkSendAck(kLinkNak, s.expectedBlock);
  ++s.retries;
  return false;
}

} // namespace

bool BlockLinkReceiveBlock() {
  BlockLinkState &s = LinkA;
  const std::uint8_t *f = s.frame;
  const std::uint8_t *data = f + sizeof(LinkBlockHeader);
  if (s.expectedBlock == 0)
    RequestBegin();
  std::uint32_t length = WireGet16(f + offsetof(LinkBlockHeader, length));
  std::uint16_t number = WireGet16(f + offsetof(LinkBlockHeader, number));
  if (WireGet16(f) != kLinkBlockMagic || length > kLinkBlockData)
    return Refuse();
  if (s.expectedBlock == 1 && number > 1 && s.streaming) {
    Resume(number);
    return false;
  }
  const bool intact = f[offsetof(LinkBlockHeader, checksum)] == LinkBlockChecksum(f, length);
  // A first block without its service code is no request. One with it drops
  // the request in progress, whose client has given it up (a serial line
  // does not tell when a client goes).
  if (number == 1 && intact && length > 0)
    RequestBegin();
  if (number != s.expectedBlock || !intact || (number == 1 && length == 0))
    return Refuse();

  if (number == 1) {
    std::uint8_t code = data[0];
    s.streaming = OnlineRequestStreamed(code);
    s.headSkip = HeadSkip(code);
    RequestBuffer[0] = code;
    if (s.streaming && !StreamStart(code, data, length))
      return false;
  }
  bool stored = true;
  if (s.streaming)
    StreamStore(data, length);
  else
    stored = RequestStore(data, length);
  if (stored)
    s.requestLength += length;
  BlockLinkSendAck(stored ? kLinkAck : kLinkNak, number);
  s.retries = 0;
  s.expectedBlock = static_cast<std::uint16_t>(number + 1);
  if (stored && f[offsetof(LinkBlockHeader, last)]) {
    s.expectedBlock = 0;
    return true;
  }
  return false;
}
