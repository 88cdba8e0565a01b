/*
 * Holds the single request and answer buffer both links share and decides who may use them: a
 * dispatch marks a pending answer with the link that asked, and the free check then holds the
 * other link back.
 */
#include "plclink/online/links/online_buffers.h"

#include <cstring>

#include "plclink/online/links/block_link.h"
#include "plclink/online/links/route_link.h"
#include "plclink/online/online_dispatch.h"

std::uint8_t RequestBuffer[kOnlineBufferSize];
std::uint8_t AnswerBuffer[kOnlineBufferSize];
std::uint8_t AnswerPending;
std::uint32_t StreamedImageLength;

OnlineLink OnlineRequestLink = kLinkA;

std::uint32_t OnlineDispatchFor(OnlineLink link, std::uint32_t requestLength) {
  OnlineRequestLink = link;
  std::uint32_t answerLength = OnlineServiceDispatch(requestLength);
  if (AnswerPending)
    AnswerPending = link;
  return answerLength;
}

bool OnlineLinkFree(OnlineLink link) {
  const OnlineLink other = link == kLinkA ? kLinkB : kLinkA;
  // An answer pending for the asking link itself does not bar it.
  if (AnswerPending == other)
    return false;
  return other == kLinkA ? !BlockLinkRequestOpen() : !RouteLinkRequestOpen();
}

void OnlineBuffersClear() {
  std::memset(RequestBuffer, 0, sizeof RequestBuffer);
  std::memset(AnswerBuffer, 0, sizeof AnswerBuffer);
}
