// The online service dispatcher: the target hooks around every service, the
// login gate and the service of each code.
#include "plclink/online/online_dispatch.h"

#include <cstring>

#include "plclink/kernel/plc_cycle.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/online_services.h"
#include "plclink/online/online_session.h"

namespace {

// The two codes that pass without an open session: login has to open one, and logout is served
// whether or not one is open.
constexpr std::uint8_t kServiceLogin = 1;
constexpr std::uint8_t kServiceLogout = 2;

// Codes without a service answer the status word 0 alone.
std::uint32_t ServeCode(std::uint8_t code, std::uint32_t length) {
  switch (code) {
  case 1:
    return SvcLogin(length);
  case 2:
    return SvcLogout(length);
  case 3:
    return SvcRun(length);
  case 4:
    return SvcStop(length);
  case 5:
  case 6:
  case 20:
  case 21:
  case 32:
  case 33:
  case 46:
  case 60:
  case 70:
  case 71:
    return VarServiceDispatch(code, length);
  // One service takes all four codes and reads the code again from RequestBuffer[0]: 35 and 36 arm
  // StepFlag, and 36 alone asks for a single cycle.
  case 10:
  case 11:
  case 35:
  case 36:
    return SvcRunToPositions(length);
  case 12:
    return SvcSetBreakpoint(length);
  case 13:
    return SvcDeleteBreakpoint(length);
  case 14:
    return SvcDeleteAllBreakpoints(length);
  case 16:
    return SvcStatus(length);
  case 17:
    return SvcProjectInfo(length);
  case 18:
    return SvcZeroBlock(length);
  case 19:
    return SvcReset(length);
  case 23:
    return SvcCallStack(length);
  case 24:
    return SvcSingleCycle(length);
  case 25:
    return SvcDefineCapturePoints(length);
  case 27:
    return SvcDeleteCapturePoints(length);
  case 28:
    return SvcTraceDefine(length);
  case 29:
    return SvcTraceStart(length);
  case 30:
    return SvcTraceUpload(length);
  case 31:
    return SvcTraceStop(length);
  case 34:
    return SvcOnlineChange(length);
  case 40:
    return SvcPouOverlay(length);
  case 45:
    return SvcConfigDownload(length);
  case 47:
    return SvcFileWriteStart(length);
  case 48:
    return SvcFileWriteContinue(length);
  case 49:
    return SvcFileReadStart(length);
  case 50:
    return SvcFileReadContinue(length);
  case 52:
    return SvcFileInfo(length);
  case 55:
    return SvcTaskConfig(length);
  case 62:
    return SvcIoDescription(length);
  case 64:
    return SvcProgramInfoSet(length);
  case 65:
    return SvcBootProjectCommit(length);
  case 67:
    return SvcLoadSymbols(length);
  case 80:
  case 81:
    return SvcExtGroup(length);
  case 83:
    return SvcSymbolLookup(length);
  case 84:
    return SvcProgramInfoRead(length);
  case 100:
    return SvcDownload(length);
  case 128:
    return SvcDownload128(length);
  case 144:
    return SvcLastError(length);
  case 146:
    return SvcPlcBrowser(length);
  default:
    return AnswerStatus(kStatusOk);
  }
}

} // namespace

// Order matters here: TargetNotify comes first and may answer in place of the service, then the
// size and session checks choose between a refusal and ServeCode, and the post hook sees the
// request last. A refused request still goes through the post hook.
std::uint32_t OnlineServiceDispatch(std::uint32_t requestLength) {
  // RequestBuffer keeps the bytes of earlier requests, so an empty request must not read its code
  // from there. It counts as code 0, which has no service and gets the bare status word once the
  // session check lets it through.
  std::uint8_t code = requestLength ? RequestBuffer[0] : 0;
  std::uint32_t answerLength = 2;
  // A nonzero result is itself the answer length, and neither ServeCode nor the post hook runs.
  if (int notified = TargetNotify(code, 0)) {
    AnswerPending = 1;
    return static_cast<std::uint32_t>(notified);
  }
  // A streamed download's length counts its code, not the request buffer.
  if ((requestLength > kOnlineBufferSize && !OnlineRequestStreamed(code)) ||
      (code != kServiceLogin && code != kServiceLogout && !OnlineSessionOpen(OnlineRequestLink)))
    answerLength = AnswerStatus(kStatusRefused);
  else
    answerLength = ServeCode(code, requestLength);
  // Set only after the service has run: SvcLogout calls OnlineLogout, which clears AnswerPending,
  // so setting it earlier would lose the answer to a logout.
  AnswerPending = 1;
  // Zero keeps the service's answer; another value replaces its length. If the service wrote 2
  // bytes and the hook returns 10, bytes 2 to 9 are zeroed and the answer is 10 long.
  if (std::uint32_t hooked = OnlineServicePostHook(RequestBuffer, requestLength)) {
    // A longer answer than the service wrote is padded with zeros, never
    // with what an earlier answer left.
    if (hooked > answerLength && hooked <= kOnlineBufferSize)
      std::memset(AnswerBuffer + answerLength, 0, hooked - answerLength);
    answerLength = hooked;
  }
  return answerLength;
}
