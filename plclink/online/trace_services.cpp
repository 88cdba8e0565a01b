// Services 28 to 31: the trace defined, started, uploaded and stopped.
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/trace/trace.h"
#include "plclink/online/wire_bytes.h"

std::uint32_t SvcTraceDefine(std::uint32_t length) {
  return AnswerStatus(TraceDefine(RequestBuffer + 1, length ? length - 1 : 0));
}

std::uint32_t SvcTraceStart(std::uint32_t) {
  return AnswerStatus(TraceStart());
}

// The result word and the 4990 bytes of the ring; without them (100, 103)
// two bytes of 0.
std::uint32_t SvcTraceUpload(std::uint32_t) {
  std::uint32_t length = 0;
  WirePut16(AnswerBuffer, TraceUpload(AnswerBuffer + 2, &length));
  if (length != 0)
    return 2 + length;
  WirePut16(AnswerBuffer + 2, 0);
  return 4;
}

std::uint32_t SvcTraceStop(std::uint32_t) {
  TraceStop();
  return AnswerStatus(kStatusOk);
}
