#pragma once
// The state of block link A, shared by the files that make up the link.

#include <cstdint>

#include "plclink/online/links/block_frame.h"
#include "plclink/online/links/download_stream.h"
#include "plclink/online/links/link_frames.h"

struct BlockLinkState {
  std::uint8_t frame[kLinkFrameMax];
  LinkFrameInput input;       // the bytes held in frame
  std::uint32_t lastByteTime; // GetTime of the last byte received
  bool active;                // a block header was seen since the last reset

  // Receiving a request.
  std::uint32_t requestLength;
  std::uint16_t expectedBlock; // 0 while idle
  std::uint8_t retries;
  std::uint32_t offset; // into the request buffer or the code memory
  bool streaming;       // the last request was a code download
  std::uint8_t headSkip;
  StreamTarget target;

  // Sending an answer.
  std::uint32_t answerLength;
  std::uint16_t blockCount;
  std::uint32_t lastBlockLength;
  std::uint16_t answerBlock; // 0 until the first block went out
  std::uint32_t sendOffset;
  std::uint8_t sendRetries;
  std::uint32_t sentLength;
};

extern BlockLinkState LinkA;
