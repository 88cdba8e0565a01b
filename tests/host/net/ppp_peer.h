#pragma once
// A PPP peer for the tests, written from RFC 1661 (LCP), RFC 1662 (framing),
// RFC 1332 (IPCP) and RFC 792 (ICMP echo) and sharing no code with the
// panel's link: it plays the PC on the other end of a COM port's
// pseudo-terminal. It works step by step at the test's pace: every wait
// turns the pump (which lets time pass, e.g. one millisecond of manual time)
// a bounded number of times. Every frame it sends or takes is recorded in a
// capture that tshark can read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ppp_peer {

using Bytes = std::vector<std::uint8_t>;

struct Packet {
  std::uint16_t protocol;
  Bytes info;
};

class Peer {
public:
  Peer(const std::string &path, std::function<void()> pump);
  ~Peer();
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  bool Opened() const { return fd_ >= 0; }

  // Raw bytes on the line, and a wait for a text among the bytes received.
  void Write(const Bytes &bytes);
  void WriteText(const std::string &text) { Write(Bytes(text.begin(), text.end())); }
  bool WaitText(const std::string &text, int pumps);

  // One frame, every control character escaped.
  void Send(std::uint16_t protocol, const Bytes &info);
  // The next good frame, or none within the pumps.
  std::optional<Packet> Receive(int pumps);

  // The direct cable's handshake: "CLIENT" sent, the panel's answer awaited.
  bool Dial(int pumps);
  // LCP and IPCP until both sides have acked each other. The peer asks for
  // `request` as its address (0: asks the panel for one) and ends with the
  // panel's address and its own. extraLcp adds options to its first LCP
  // request (the panel may reject them).
  bool Negotiate(std::uint32_t request, int pumps, const Bytes &extraLcp = {});
  std::uint32_t PanelAddress() const { return panel_; }
  std::uint32_t OwnAddress() const { return own_; }
  // An ICMP echo request to the panel and its reply.
  bool Ping(std::uint16_t sequence, const std::string &payload, int pumps);
  // LCP Terminate-Request, answered by Terminate-Ack.
  bool HangUp(int pumps);

  std::uint32_t BadFrames() const { return bad_; }
  // The capture as a pcap file (link type PPP).
  bool WriteCapture(const std::string &path) const;

private:
  bool ReadSome();
  void Record(std::uint16_t protocol, const Bytes &info);

  int fd_ = -1;
  std::function<void()> pump_;
  Bytes raw_;        // received, not yet looked at
  std::string text_; // received as text (WaitText)
  Bytes frame_;      // the frame being collected
  bool inEscape_ = false;
  std::uint32_t bad_ = 0;
  std::uint8_t nextId_ = 0x40;
  std::uint32_t panel_ = 0, own_ = 0;
  std::vector<std::pair<std::uint64_t, Bytes>> capture_;
};

// An ICMP echo request (RFC 792 over RFC 791); with another IP protocol
// number the same bytes travel as that protocol's payload.
Bytes EchoRequest(std::uint32_t from, std::uint32_t to, std::uint16_t id, std::uint16_t sequence,
                  const std::string &payload, std::uint8_t protocol = 1);

} // namespace ppp_peer
