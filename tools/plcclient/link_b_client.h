#pragma once
// The programming system's side of block link B (the routed link on TCP port
// 1202), written from the wire format. Every frame starts with a 24-byte
// header, little-endian: u16 magic (0xCCCC data block, 0x6666 acknowledge
// frame), u16 block number, u32 data length (at most 0x20000), u32 checksum
// (the 32-bit sum of the header bytes, this field taken as 0, and of the
// data), two u32 reserved words, u32 flags. Flags of a data block: 1 last
// block, 2 no checksum, 4 (with 1) last block of an answer; of an
// acknowledge frame: 4 ACK, 8 NAK. Every request block but the last is
// acknowledged; the answer comes back at once in one block, which the client
// acknowledges, and the panel closes it with {0x6666, block 0, flags 4}.
//
// For tests the client can break its own frames on purpose (RouteFault),
// refuse answers, and records every acknowledge frame it receives.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plcclient/link_client.h"
#include "tools/plcclient/pacer.h"
#include "tools/plcclient/transport.h"

namespace plcclient {

constexpr std::uint32_t kRouteAckFlag = 4;
constexpr std::uint32_t kRouteNakFlag = 8;
constexpr std::size_t kRouteBlockMax = 0x20000;
constexpr std::size_t kRouteHeaderSize = 24;

enum class RouteFault {
  kNone,
  kBadChecksum,        // the checksum is off by one
  kNoChecksum,         // the checksum left out (flag 2, field 0)
  kWrongNumber,        // the block number is one too high
  kBadMagic,           // the header starts with 0xDDCC (its first byte still 0xCC)
  kOversizedLength,    // the header announces 0x20001 data bytes, and none follow
  kPartialFrame,       // half the frame, then nothing until the panel reacts
  kDisconnectMidFrame, // half the frame, then the connection is closed
};

// Breaks the first sending of block `atBlock` of a request.
struct RoutePlan {
  RouteFault fault = RouteFault::kNone;
  std::uint16_t atBlock = 1;
};

// One frame as received.
struct RouteFrameIn {
  bool isBlock = false; // data block; else acknowledge frame
  std::uint16_t number = 0;
  std::uint32_t length = 0; // the header's length field
  std::uint32_t checksum = 0;
  std::uint32_t flags = 0;
  bool checksumOk = false; // the checksum field matches the frame (data blocks)
  std::vector<std::uint8_t> data;
};

struct RouteAck {
  std::uint16_t number;
  std::uint32_t flags;
  bool operator==(const RouteAck &o) const { return number == o.number && flags == o.flags; }
};

class LinkBClient : public LinkClient {
public:
  using LinkClient::LinkClient;

  void SetTimeout(std::uint32_t ms) { timeoutMs_ = ms; }
  // How many times a block is sent again after a NAK (3).
  void SetRetries(unsigned retries) { retries_ = retries; }
  // Blocks carry a checksum (true) or leave it out.
  void SetChecksum(bool on) { checksum_ = on; }
  // Data bytes per request block (at most 0x20000).
  void SetBlockSize(std::size_t bytes) { blockSize_ = bytes; }
  // The next `count` answers are refused once with a NAK before they are
  // taken.
  void SetAnswerNaks(unsigned count) { answerNaks_ = count; }

  // Sends the request block by block from firstBlock on (a resumed download
  // starts with the last block the panel acknowledged). True when every
  // block before the last was acknowledged.
  bool SendRequest(const std::vector<std::uint8_t> &request, const RoutePlan &plan = {},
                   std::uint16_t firstBlock = 1);
  // Collects the answer to the request just sent (sending its last block
  // again when the panel refuses it), acknowledges it and waits for the
  // closing frame.
  bool FetchAnswer(std::vector<std::uint8_t> &answer);
  bool Request(const std::vector<std::uint8_t> &request,
               std::vector<std::uint8_t> &answer) override {
    return SendRequest(request) && FetchAnswer(answer);
  }

  // Frame level.
  bool SendBlock(std::uint16_t number, const std::uint8_t *data, std::size_t count,
                 std::uint32_t flags, RouteFault fault = RouteFault::kNone);
  bool SendAckFrame(std::uint32_t flags, std::uint16_t number);
  bool ReadFrame(RouteFrameIn &frame);

  // Acknowledge frames received while sending requests, in order.
  const std::vector<RouteAck> &Acks() const { return acks_; }
  void ClearAcks() { acks_.clear(); }

private:
  bool TakeFrame(RouteFrameIn &frame);
  bool SendLast();

  std::uint32_t timeoutMs_ = 1000;
  unsigned retries_ = 3;
  bool checksum_ = true;
  std::size_t blockSize_ = kRouteBlockMax;
  unsigned answerNaks_ = 0;
  // The last block of the request just sent, for sending again.
  std::vector<std::uint8_t> last_;
  std::uint16_t lastNumber_ = 0;
  std::vector<std::uint8_t> in_;
  // Room for the frame being sent and for the bytes just read, kept across
  // frames.
  std::vector<std::uint8_t> out_, chunk_;
  std::vector<RouteAck> acks_;
};

} // namespace plcclient
