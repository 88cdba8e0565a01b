// The online service dispatcher: the target hooks around every service, the
// login gate and the service table.
#include "plclink/online/online_dispatch.h"

#include <cstring>

#include "plclink/online/link_kernel.h"
#include "plclink/online/online_services.h"
#include "plclink/online/online_session.h"
#include "plclink/online/wire_bytes.h"

namespace {

using Service = std::uint32_t (*)(std::uint32_t length);

struct ServiceEntry {
  std::uint8_t code;
  Service handler;
};

// Codes without an entry answer the status word 0 alone.
constexpr ServiceEntry OnlineServiceTable[] = {
    {1, SvcLogin},           {2, SvcLogout},          {3, SvcRun},          {4, SvcStop},
    {10, SvcRunToPositions}, {11, SvcRunToPositions}, {16, SvcStatus},      {17, SvcProjectInfo},
    {18, SvcZeroBlock},      {19, SvcReset},          {24, SvcSingleCycle}, {35, SvcRunToPositions},
    {36, SvcRunToPositions}, {80, SvcExtGroup},       {81, SvcExtGroup},    {144, SvcLastError},
};

constexpr std::uint8_t kServiceLogin = 1;
constexpr std::uint8_t kServiceLogout = 2;
constexpr std::uint8_t kServiceWriteVars = 6;
constexpr std::uint32_t kWriteVarsAnswer = 10;

Service ServiceOf(std::uint8_t code) {
  for (const ServiceEntry &entry : OnlineServiceTable)
    if (entry.code == code)
      return entry.handler;
  return nullptr;
}

} // namespace

std::uint32_t OnlineServicePostHook(const std::uint8_t *request, std::uint8_t *answer) {
  if (request[0] == kServiceWriteVars) {
    std::memset(answer + 2, 0, kWriteVarsAnswer - 2);
    return kWriteVarsAnswer;
  }
  return 0;
}

std::uint32_t OnlineServiceDispatch(std::uint32_t requestLength) {
  std::uint8_t code = requestLength ? RequestBuffer[0] : 0;
  std::uint32_t answerLength = 2;
  if (int notified = TargetNotify(code, 0)) {
    AnswerPending = 1;
    return static_cast<std::uint32_t>(notified);
  }
  if (requestLength > kOnlineBufferSize ||
      (code != kServiceLogin && code != kServiceLogout && !OnlineSessionOpen(OnlineRequestLink))) {
    answerLength = AnswerStatus(kStatusRefused);
  } else if (Service service = ServiceOf(code)) {
    answerLength = service(requestLength);
  } else {
    answerLength = AnswerStatus(kStatusOk);
  }
  AnswerPending = 1;
  if (std::uint32_t hooked = OnlineServicePostHook(RequestBuffer, AnswerBuffer))
    answerLength = hooked;
  return answerLength;
}
