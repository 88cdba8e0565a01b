#pragma once
// What both programming-system links and the online services share: the
// request and answer buffers and the mark of an answer waiting to be sent.

#include <cstdint>

constexpr std::uint32_t kOnlineBufferSize = 0x20000;

extern std::uint8_t RequestBuffer[kOnlineBufferSize];
extern std::uint8_t AnswerBuffer[kOnlineBufferSize];

// The links that carry online requests.
enum OnlineLink : std::uint8_t { kLinkNone = 0, kLinkA = 1, kLinkB = 2 };

// Non-zero while an answer waits to be sent. The dispatcher sets it to any
// non-zero value; OnlineDispatchFor then records the link that asked, so
// that only that link takes its incoming frames as acknowledgements of the
// answer and the other link keeps receiving requests.
extern std::uint8_t AnswerPending;

// The link whose request the dispatcher serves.
extern OnlineLink OnlineRequestLink;

// Code downloads (100, 34, 128, 102) stream into a code memory: only their
// service code reaches the request buffer, and their length counts the code.
inline bool OnlineRequestStreamed(std::uint8_t code) {
  return code == 100 || code == 34 || code == 128 || code == 102;
}

// Bytes of the image the last code download streamed, from the image's
// start up to the first gap (a download resumed behind its last stored block
// leaves one). The download's completion refuses an image that reaches past
// them.
extern std::uint32_t StreamedImageLength;

// Runs the dispatcher for a complete request that arrived on `link` and
// returns the answer length.
std::uint32_t OnlineDispatchFor(OnlineLink link, std::uint32_t requestLength);

// Whether `link` may hand a frame to its request side: not while the other
// link receives a request or owns the waiting answer, whose buffers the
// frame would overwrite.
bool OnlineLinkFree(OnlineLink link);

// Zeroes both buffers (kernel start).
void OnlineBuffersClear();
