#pragma once
// The programming system's side of block link A, written from the wire
// format: requests go out in blocks of at most 128 bytes (header: u16 0xAAAA,
// u16 length, u16 block number, u8 checksum, u8 last flag; little-endian),
// each answered by an acknowledge frame (u16 0x5555, u16 code 10 ACK / 20
// NAK, u16 block number); the answer is fetched by sending a frame and comes
// back the same way, closed by the frame {0x5555, 10, 0}.
//
// For tests the client can break its own frames on purpose (Fault) and
// records every acknowledge frame it receives.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plcclient/link_client.h"
#include "tools/plcclient/pacer.h"
#include "tools/plcclient/transport.h"

namespace plcclient {

constexpr std::uint16_t kAck = 10;
constexpr std::uint16_t kNak = 20;
constexpr std::size_t kBlockData = 128;

enum class Fault {
  kNone,
  kBadChecksum,        // the checksum byte is off by one
  kWrongNumber,        // the block number is one too high
  kOversizedLength,    // the header announces 4096 data bytes
  kPartialThenSilence, // half the frame, then nothing until the panel reacts
  kJunk,               // bytes that start no frame, before the frame
  kDisconnectMidFrame, // half the frame, then the connection is closed
};

// Breaks the first sending of block `atBlock` of a request.
struct FaultPlan {
  Fault fault = Fault::kNone;
  std::uint16_t atBlock = 1;
};

// One frame as received.
struct Frame {
  bool isBlock = false;   // data block; else acknowledge frame
  std::uint16_t code = 0; // acknowledge frames
  std::uint16_t number = 0;
  bool last = false;
  bool checksumOk = false; // data blocks
  std::vector<std::uint8_t> data;
};

struct Ack {
  std::uint16_t code, number;
  bool operator==(const Ack &o) const { return code == o.code && number == o.number; }
};

class LinkAClient : public LinkClient {
public:
  using LinkClient::LinkClient;

  // How long to wait for the panel's next frame (1000 ms).
  void SetTimeout(std::uint32_t ms) { timeoutMs_ = ms; }
  // How many times a block is sent again after a NAK or silence (3).
  void SetRetries(unsigned retries) { retries_ = retries; }
  // At most this many bytes per read (to act as a slow reader).
  void SetReadChunk(std::size_t bytes) { readChunk_ = bytes; }

  // Sends the request block by block from block firstBlock on (a resumed
  // download starts with the last block the panel acknowledged). True when
  // every block was acknowledged.
  bool SendRequest(const std::vector<std::uint8_t> &request, const FaultPlan &fault = {},
                   std::uint16_t firstBlock = 1);
  // Asks for the answer and collects it. True when it came whole and closed.
  bool FetchAnswer(std::vector<std::uint8_t> &answer);
  bool Request(const std::vector<std::uint8_t> &request,
               std::vector<std::uint8_t> &answer) override {
    return SendRequest(request) && FetchAnswer(answer);
  }

  // Frame level.
  bool SendBlock(std::uint16_t number, const std::uint8_t *data, std::size_t count, bool last,
                 Fault fault = Fault::kNone);
  bool SendAckFrame(std::uint16_t code, std::uint16_t number);
  // The next frame, or false when none came within the time-out.
  bool ReadFrame(Frame &frame);

  // Acknowledge frames received while sending requests, in order.
  const std::vector<Ack> &Acks() const { return acks_; }
  void ClearAcks() { acks_.clear(); }

private:
  // Fills in_ from the transport; false when nothing came before the deadline.
  bool TakeFrame(Frame &frame);

  std::uint32_t timeoutMs_ = 1000;
  unsigned retries_ = 3;
  std::size_t readChunk_ = 4096;
  std::vector<std::uint8_t> in_;
  std::vector<Ack> acks_;
};

// "0a 1B2c" -> bytes; false on an odd digit count or a non-hex character.
bool ParseHex(const std::string &text, std::vector<std::uint8_t> &bytes);
std::string ToHex(const std::vector<std::uint8_t> &bytes);

} // namespace plcclient
