// The monitoring list: defined by service 20, read by service 5. Apart from
// the force list, which the kernel applies every cycle, so that the kernel
// alone never needs the capture values and the overlay that a monitoring
// answer carries.
#include <cstring>

#include "plclink/online/download/pou_overlay.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_peers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/variables/var_lists.h"
#include "plclink/online/wire_bytes.h"

std::uint8_t MonitorList[kVarListStoreSize];
std::uint8_t MonitorListDefined;

namespace {

constexpr std::uint32_t kMonitorHead = 2;
// What a monitoring answer holds besides the values: the status, the
// capture values and the overlay's records.
constexpr std::uint32_t kMonitorAnswerExtra = 2 + kCapturePointsReadMax + 5 * kOverlayIndices;

} // namespace

void VarListsClear() {
  MonitorListDefined = 0;
  ForceActive = 0;
  std::memset(MonitorList, 0, sizeof MonitorList);
  std::memset(ForceList, 0, sizeof ForceList);
}

std::uint16_t MonitorListDefine(const std::uint8_t *list, std::uint32_t length) {
  MonitorListDefined = 0;
  if (length < kMonitorHead)
    return kStatusRefused;
  const std::uint32_t count = WireGet16(list);
  if (count > (length - kMonitorHead) / kVarRef6Size)
    return kStatusRefused;
  std::uint64_t answer = kMonitorAnswerExtra;
  for (std::uint32_t i = 0; i < count; ++i)
    answer += 1 + VarValueBytes(VarRef6Size(list + kMonitorHead + kVarRef6Size * i));
  if (answer > kOnlineBufferSize)
    return kStatusRefused;
  std::memcpy(MonitorList, list, kMonitorHead + kVarRef6Size * count);
  MonitorListDefined = 1;
  return kStatusOk;
}

std::uint32_t VarListRead(std::uint8_t *answer) {
  std::uint8_t *at = answer;
  WirePut16(at, kStatusOk);
  at += 2;
  at += CapturePointsRead(at);
  VarMemory memory;
  const std::uint32_t count = WireGet16(MonitorList);
  for (std::uint32_t i = 0; i < count; ++i)
    at += memory.Read(VarRef6Place(MonitorList + kMonitorHead + kVarRef6Size * i, memory), at);
  at += PouOverlayRead(at);
  return std::uint32_t(at - answer);
}
