// The debugging services: breakpoints (12, 13, 14), the call stack (23) and
// capture points (25, 27).
#include "plclink/online/debug/debug.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/wire_bytes.h"

namespace {

// u8 code, u8, u16 POU, u16 offset.
constexpr std::uint32_t kPositionRequest = 6;

} // namespace

std::uint32_t SvcSetBreakpoint(std::uint32_t length) {
  if (length < kPositionRequest)
    return AnswerStatus(kStatusRefused);
  // The offset comes as a u16, so this service reaches only the first 64 KB of a POU. The final 1
  // makes the entry permanent: a hit leaves it in place.
  return AnswerStatus(BreakpointSet(WireGet16(RequestBuffer + 2), WireGet16(RequestBuffer + 4), 1));
}

std::uint32_t SvcDeleteBreakpoint(std::uint32_t length) {
  if (length < kPositionRequest)
    return AnswerStatus(kStatusRefused);
  return AnswerStatus(BreakpointDelete(WireGet16(RequestBuffer + 2), WireGet16(RequestBuffer + 4)));
}

std::uint32_t SvcDeleteAllBreakpoints(std::uint32_t) {
  return AnswerStatus(BreakpointDeleteAll());
}

std::uint32_t SvcCallStack(std::uint32_t) {
  // The entries go in behind the two status bytes, and the answer's length is the sum of both
  // parts.
  return AnswerStatus(kStatusOk) + CallStackRead(AnswerBuffer + 2);
}

std::uint32_t SvcDefineCapturePoints(std::uint32_t length) {
  return AnswerStatus(CapturePointsDefine(RequestBuffer + 1, length - 1));
}

std::uint32_t SvcDeleteCapturePoints(std::uint32_t) {
  // Deleting reports no status, so the answer is OK even when no points were defined.
  CapturePointsDelete();
  return AnswerStatus(kStatusOk);
}
