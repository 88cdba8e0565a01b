// The answer side of block link A: the answer leaves in blocks of 128 bytes,
// each sent once the previous one was acknowledged, and ends with a closing
// frame.
#include <algorithm>
#include <cstring>

#include "plclink/online/links/block_link.h"
#include "plclink/online/links/block_link_state.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/transports/link_transport.h"
#include "plclink/online/wire_bytes.h"

namespace {

// A block goes out again after each of three failed acknowledgements in a row; the fourth drops
// the whole answer.
constexpr std::uint8_t kSendRetries = 3;

void SendBlock() {
  BlockLinkState &s = LinkA;
  bool last = s.answerBlock == s.blockCount;
  std::uint32_t length = last ? s.lastBlockLength : kLinkBlockData;
  std::uint8_t frame[kLinkFrameMax];
  WirePut16(frame, kLinkBlockMagic);
  WirePut16(frame + offsetof(LinkBlockHeader, length), static_cast<std::uint16_t>(length));
  WirePut16(frame + offsetof(LinkBlockHeader, number), s.answerBlock);
  frame[offsetof(LinkBlockHeader, last)] = last ? 1 : 0;
  std::memcpy(frame + sizeof(LinkBlockHeader), AnswerBuffer + s.sendOffset, length);
  frame[offsetof(LinkBlockHeader, checksum)] = LinkBlockChecksum(frame, length);
  // Kept for the acknowledgement, which moves sendOffset on by this amount.
  s.sentLength = length;
  LinkWrite(frame, sizeof(LinkBlockHeader) + length);
}

// Clearing AnswerPending gives up this link's hold on the shared buffers; answerBlock 0 makes the
// next call start a new answer.
void AnswerDone() {
  AnswerPending = 0;
  LinkA.answerBlock = 0;
}

} // namespace

// answerBlock carries the progress between calls: 0 starts an answer, any other value takes the
// received frame as the reply to that block.
bool BlockLinkSendAnswer() {
  BlockLinkState &s = LinkA;
  if (s.answerBlock == 0) {
    // The frame that asks for the answer is not examined.
    std::uint32_t length = std::min(s.answerLength, kOnlineBufferSize);
    // 300 bytes give 299 / 128 + 1 = 3 blocks, the last of 44; 256 give 2, the remainder 0
    // becoming 128. An empty answer still sends one block of length 0.
    s.blockCount = static_cast<std::uint16_t>(length == 0 ? 1 : (length - 1) / kLinkBlockData + 1);
    s.lastBlockLength = length % kLinkBlockData;
    if (s.lastBlockLength == 0 && length != 0)
      s.lastBlockLength = kLinkBlockData;
    s.sendOffset = 0;
    s.sendRetries = 0;
    s.answerBlock = 1;
    SendBlock();
    return true;
  }
  if (BlockLinkAckCheck(s.answerBlock) == kLinkAck) {
    s.sendOffset += s.sentLength;
    ++s.answerBlock;
    s.sendRetries = 0;
    if (s.answerBlock > s.blockCount) {
      BlockLinkSendAck(kLinkAck, 0);
      AnswerDone();
    } else {
      SendBlock();
    }
    return true;
  }
  // answerBlock and sendOffset have not moved, so the resend carries the same data.
  if (++s.sendRetries > kSendRetries) {
    AnswerDone();
    return false;
  }
  SendBlock();
  return false;
}
