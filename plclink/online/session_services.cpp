// The session services besides login: run and stop, status, reset, the last
// error, and the end of a session.
#include <cstring>

#include "plclink/online/link_kernel.h"
#include "plclink/online/links/block_link.h"
#include "plclink/online/links/route_link.h"
#include "plclink/online/online_dispatch.h"
#include "plclink/online/online_peers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/online_session.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kRunToPairsMax = 100;
constexpr std::uint32_t kZeroBlockSize = 400;
constexpr std::uint8_t kResetKinds = 3;

} // namespace

// `to` needs room for up to 80 bytes. The text "abc" takes 4, and a null text takes 1, the NUL
// alone.
std::uint32_t AnswerText(std::uint8_t *to, const char *text) {
  std::size_t length = text ? strnlen(text, 79) : 0;
  std::memcpy(to, text ? text : "", length);
  to[length] = 0;
  return static_cast<std::uint32_t>(length + 1);
}

std::uint32_t AnswerStatus(std::uint16_t status) {
  WirePut16(AnswerBuffer, status);
  return 2;
}

std::uint32_t SvcLogout(std::uint32_t) {
  OnlineLogout();
  return AnswerStatus(kStatusOk);
}

// Clearing SingleCycleFlag keeps a single cycle asked for earlier by code 24 or 36 from carrying
// over into this run.
std::uint32_t SvcRun(std::uint32_t) {
  PlcSetState(kPlcRun);
  SingleCycleFlag = 0;
  return AnswerStatus(kStatusOk);
}

std::uint32_t SvcStop(std::uint32_t) {
  PlcSetState(kPlcStop);
  return AnswerStatus(kStatusOk);
}

std::uint32_t SvcSingleCycle(std::uint32_t) {
  PlcSetState(kPlcRun);
  SingleCycleFlag = 1;
  return AnswerStatus(kStatusOk);
}

std::uint32_t SvcRunToPositions(std::uint32_t length) {
  const std::uint8_t *r = RequestBuffer;
  // Keeps length - 4 below from wrapping around. With 12 bytes, (12 - 4) / 4 allows two pairs, and
  // a count of 3 is refused.
  if (length < 4)
    return AnswerStatus(kStatusRefused);
  std::uint32_t count = WireGet16(r + 2);
  // Pairs the request announces but does not hold would be read from what
  // an earlier request left behind.
  if (count > (length - 4) / 4)
    return AnswerStatus(kStatusRefused);
  std::uint8_t code = r[0];
  if (code == 35 || code == 36)
    StepFlag = 1;
  // Codes 10, 11 and 35 clear the flag here, while StepFlag is left as it was for 10 and 11.
  SingleCycleFlag = code == 36;
  // Each pair is a u16 POU and a u16 offset, set as a breakpoint that goes with its first hit.
  // Pairs beyond the first 100 are ignored without a refusal.
  for (std::uint32_t i = 0; i < count && i < kRunToPairsMax; ++i)
    BreakpointSet(WireGet16(r + 4 + 4 * i), WireGet16(r + 6 + 4 * i), 0);
  // Comes last, so that the flags and breakpoints are in place before the program moves.
  PlcSetState(kPlcRun);
  return AnswerStatus(kStatusOk);
}

std::uint32_t SvcStatus(std::uint32_t) {
  std::uint8_t *a = AnswerBuffer;
  // Zeroing the first 13 bytes also writes the status word 0 and leaves bytes 4 to 11 at zero. The
  // error id follows at 13 and its text at 17, so an empty text gives an answer of 18 bytes.
  std::memset(a, 0, 13);
  a[2] = PlcState.load();
  a[3] = ForceActive;
  a[12] = CodeStateGet() == kCodeOnlineChange ? 2 : 0;
  std::uint32_t id;
  char *text;
  PlcGetLastError(&id, &text);
  WirePut32(a + 13, id);
  return 17 + AnswerText(a + 17, text);
}

std::uint32_t SvcZeroBlock(std::uint32_t) {
  std::memset(AnswerBuffer, 0, 2 + kZeroBlockSize);
  return 2 + kZeroBlockSize;
}

std::uint32_t SvcReset(std::uint32_t length) {
  // A request without a kind byte asks for kind 0; kinds 0 to 2 are accepted.
  std::uint8_t kind = length >= 2 ? RequestBuffer[1] : 0;
  if (kind >= kResetKinds || CodeStateGet() == kCodeNoProgram)
    return AnswerStatus(kStatusRefused);
  PlcReset(kind);
  return AnswerStatus(kStatusOk);
}

// Unlike most answers here, this one has no status word: the error id starts at byte 0 and the
// text at byte 12.
std::uint32_t SvcLastError(std::uint32_t) {
  const LastErrorRecord &record = *PlcLastErrorRecord();
  std::uint8_t *a = AnswerBuffer;
  WirePut32(a, record.id);
  WirePut32(a + 4, record.time);
  WirePut32(a + 8, record.parameter);
  return 12 + AnswerText(a + 12, record.text);
}

void OnlineLogout() {
  // Tested before SingleCycleFlag is cleared below. A halt at a breakpoint or a single cycle is
  // turned back into a run, while a PLC stopped by SvcStop without that flag stays stopped.
  if (PlcState == kPlcStopAtBreakpoint || SingleCycleFlag)
    PlcSetState(kPlcRun);
  TransferFileClose();
  CapturePointsDelete();
  SingleCycleFlag = 0;
  BreakpointDeleteAll();
  ForceActive = 0;
  ExtForceBuffer.active = ExtForceBuffer.second = 0;
  AnswerPending = 0;
  BlockLinkReset(0);
  RouteLinkReset(0);
  PouOverlayRestore();
  PouOverlayOff();
  // Both sessions end whichever link logged out, since the state cleared above is shared; with a
  // password set, the other link must log in again as well.
  OnlineSessionEnd(kLinkA);
  OnlineSessionEnd(kLinkB);
}

// Ends only what belongs to the silent link: its session, its open files and its link state.
// Breakpoints, forcing and the overlay are shared, so they wait for the check of the other link.
void OnlineLinkSilent(OnlineLink link) {
  OnlineSessionEnd(link);
  TransferFileClose(link);
  if (AnswerPending == link)
    AnswerPending = 0;
  if (link == kLinkA)
    BlockLinkReset(0);
  else
    RouteLinkEnd();
  // Asks about the opposite link: when A falls silent, B must be idle before the full logout runs.
  if (link == kLinkA ? RouteLinkIdle() : BlockLinkIdle()) {
    OnlineLogout();
    RouteLinkEnd();
  }
}
