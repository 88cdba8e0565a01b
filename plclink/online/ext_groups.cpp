// The extended service groups 'P' (reading and writing variables beside the
// capture values, the extra force buffer, the trace) and 'Q' (debugging with
// 32-bit code offsets).
#include <cstring>

#include "plclink/online/link_kernel.h"
#include "plclink/online/online_dispatch.h"
#include "plclink/online/online_peers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/online_session.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kHead = 4;
// A 'Q' position: u16 POU, u32 offset.
constexpr std::uint32_t kPositionSize = 6;
constexpr std::uint32_t kQStatusSize = 60;

// Returns the header length so that a service can answer with this call alone; a second call
// overwrites the OK written earlier.
std::uint32_t Header(std::uint8_t *answer, std::uint16_t status, std::uint8_t sub) {
  WirePut16(answer, status);
  WirePut16(answer + 2, sub);
  return kHead;
}

// The OK header goes in first, so an early return already carries a complete answer. Without a
// read buffer every sub-service answers OK and does nothing.
std::uint32_t GroupP(const std::uint8_t *r, std::uint8_t *a, std::uint32_t length) {
  std::uint8_t sub = r[1];
  std::uint32_t answerLength = Header(a, kStatusOk, sub);
  if (!ExtReadBuffer.data || sub < 5 || sub > 69)
    return answerLength;
  switch (sub) {
  case 5:
  case 68: {
    if (!ExtReadBuffer.active)
      return Header(a, kStatusNotDefined, sub);
    std::uint8_t *at = a + kHead;
    // Capture values come first and the variables get what room is left: 10 bytes of values make
    // `used` 14 and the limit kOnlineBufferSize - 14.
    at += CapturePointsRead(at);
    const auto used = static_cast<std::uint32_t>(at - a);
    return used + ReadVarsByDescriptor(at, ExtReadBuffer.data, ExtReadBuffer.length, sub,
                                       kOnlineBufferSize - used);
  }
  case 6:
  case 69: {
    std::uint16_t status = kStatusOk;
    WriteVarsByDescriptor(&status, r, length, sub);
    return Header(a, status, sub);
  }
  case 20:
    // What the request does not hold is not copied: stale bytes of an
    // earlier request would read as variables.
    std::memcpy(ExtReadBuffer.data, r, length);
    ExtReadBuffer.length = length;
    ExtReadBuffer.active = 1;
    return answerLength;
  case 21:
    // Only the flag falls; the stored request stays, but 5 and 68 answer "not defined" until the
    // next 20.
    ExtReadBuffer.active = 0;
    return answerLength;
  case 28:
    return Header(a, length >= 2 ? TraceDefine(r + 2, length - 2) : kStatusRefused, sub);
  case 32: {
    if (!ExtForceBuffer.data || !ExtReadBuffer.data)
      return answerLength;
    // Whole entries only: a cut one would be written from the wrong bytes.
    std::uint32_t entries = 0;
    const std::uint32_t kept = VarWriteListCut(r, length, sub, kExtForceSize, &entries);
    if (kept == 0)
      return Header(a, kStatusRefused, sub);
    // Clearing the whole buffer keeps entries of a longer, earlier list from surviving behind a
    // shorter one.
    std::memset(ExtForceBuffer.data, 0, kExtForceSize);
    std::memcpy(ExtForceBuffer.data, r, kept);
    // The count of entries kept replaces whatever the request held at offset 2, so it matches the
    // list after the cut.
    WirePut32(ExtForceBuffer.data + 2, entries);
    ExtForceBuffer.length = kept;
    ExtForceBuffer.active = ExtForceBuffer.second = 1;
    return answerLength;
  }
  case 33:
    ExtForceBuffer.active = ExtForceBuffer.second = 0;
    return answerLength;
  default:
    return answerLength;
  }
}

// Positions start at byte 4. With a length of 16, (16 - 4) / 6 allows two, so a count of 3 is
// refused before any flag or breakpoint changes.
std::uint32_t QRunTo(const std::uint8_t *r, std::uint8_t *a, std::uint32_t length) {
  std::uint8_t sub = r[1];
  std::uint32_t count = length < 4 ? 0 : WireGet16(r + 2);
  if (count > (length < 4 ? 0 : (length - 4) / kPositionSize))
    return Header(a, kStatusRefused, sub);
  bool halted = PlcState == kPlcStopAtBreakpoint;
  if (halted && (sub == 35 || sub == 36))
    StepFlag = 1;
  // Written on every accepted call, so 10, 11 and 35 clear what an earlier 36 set.
  SingleCycleFlag = sub == 36;
  if (halted)
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t *p = r + 4 + kPositionSize * i;
      BreakpointSet(WireGet16(p), WireGet32(p + 2), 0);
    }
  // Comes last: the flags and breakpoints must be in place before the PLC runs.
  PlcSetState(kPlcRun);
  return kHead;
}

// A fixed block of 60 bytes, then the last error's text. Zeroing it first makes the bytes not
// filled below go out as 0.
std::uint32_t QStatus(std::uint8_t *a) {
  std::uint8_t *s = a + kHead;
  std::memset(s, 0, kQStatusSize);
  s[0] = PlcState.load();
  s[1] = ExtForceBuffer.data ? ExtForceBuffer.active : 0;
  HaltPositionRecord halt = BreakpointHaltPosition();
  WirePut16(s + 2, halt.pou);
  WirePut16(s + 4, halt.offset);
  WirePut16(s + 6, halt.callerPou);
  WirePut16(s + 8, halt.callerOffset);
  std::uint32_t id;
  char *text;
  PlcGetLastError(&id, &text);
  // Only the low half fits here, 0x12345 becoming 0x2345; the full id follows at 56.
  WirePut16(s + 52, static_cast<std::uint16_t>(id));
  TraceStatus(s + 54);
  WirePut32(s + 56, id);
  return kHead + kQStatusSize + AnswerText(s + kQStatusSize, text);
}

// Repacks 8-byte frames into 6-byte positions by dropping bytes 2 and 3 of each: 24 bytes read
// become 18, and the answer is 22 long.
std::uint32_t QCallStack(std::uint8_t *a) {
  std::uint8_t frames[kCallStackEntries * 8];
  std::uint32_t bytes = CallStackRead(frames);
  std::uint32_t packed = 0;
  for (std::uint32_t at = 0; at + 8 <= bytes; at += 8, packed += kPositionSize) {
    WirePut16(a + kHead + packed, WireGet16(frames + at));
    WirePut32(a + kHead + packed + 2, WireGet32(frames + at + 4));
  }
  return kHead + packed;
}

// Services that return only a length rely on the OK header written here.
std::uint32_t GroupQ(const std::uint8_t *r, std::uint8_t *a, std::uint32_t length) {
  std::uint8_t sub = r[1];
  Header(a, kStatusOk, sub);
  bool position = length >= 2 + kPositionSize;
  switch (sub) {
  case 10:
  case 11:
  case 35:
  case 36:
    return QRunTo(r, a, length);
  case 12:
    return Header(
        a, position ? BreakpointSet(WireGet16(r + 2), WireGet32(r + 4), 1) : kStatusRefused, sub);
  case 13:
    return Header(
        a, position ? BreakpointDelete(WireGet16(r + 2), WireGet32(r + 4)) : kStatusRefused, sub);
  case 14:
    return Header(a, BreakpointDeleteAll(), sub);
  case 16:
    return QStatus(a);
  case 23:
    return QCallStack(a);
  case 25:
    return Header(a, CapturePointsDefineQ(r + 2, length - 2), sub);
  default:
    return kHead;
  }
}

} // namespace

// Both groups read the sub-service byte and subtract 2 from the length, so anything shorter is
// answered here. Every first byte other than 'P' goes to group Q.
std::uint32_t PlcExtServiceDispatch(const std::uint8_t *request, std::uint8_t *answer,
                                    std::uint32_t length) {
  if (length < 2) {
    Header(answer, kStatusOk, 0);
    return kHead;
  }
  return request[0] == 'P' ? GroupP(request, answer, length) : GroupQ(request, answer, length);
}

std::uint32_t SvcExtGroup(std::uint32_t length) {
  return PlcExtServiceDispatch(RequestBuffer, AnswerBuffer, length);
}
