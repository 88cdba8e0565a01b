#pragma once
// The state of block link B, shared by the files that make up the link.

#include <cstdint>

#include "plclink/online/links/download_stream.h"
#include "plclink/online/links/link_frames.h"
#include "plclink/online/links/route_frame.h"

struct RouteLinkState {
  LinkFrameInput input;       // the bytes held in RouteFrame
  std::uint32_t lastByteTime; // GetTime of the last byte received
  bool active;                // a data header was seen since the link's last end

  // Receiving a request.
  std::uint32_t requestLength;
  std::uint16_t expectedBlock; // 0 while idle
  std::uint8_t retries;
  std::uint32_t offset; // into the request buffer or the code memory
  bool streaming;       // the last request was a code download
  std::uint8_t headSkip;
  StreamTarget target;

  // Sending the answer.
  std::uint32_t answerLength;
  std::uint16_t blockCount;
  std::uint32_t remainder;
  std::uint32_t sendOffset;
  std::uint16_t answerBlock; // 0 until the first block went out
  std::uint8_t sendRetries;
  std::uint32_t sentLength;
  bool awaiting;             // the block sent waits for its acknowledgement
  std::uint32_t answerFlags; // the flags of the request's last block
  bool answerChecksum;
};

extern RouteLinkState LinkB;
// The frame being received.
extern std::uint8_t RouteFrame[kRouteFrameMax];
