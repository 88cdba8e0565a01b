#pragma once
// The PPP device's link: while the stack holds "ppp0" up, it owns the
// device's COM port and answers one call after another. A call on a direct
// cable begins with the connect script, through a modem with the modem's
// CONNECT; then LCP (RFC 1661) and IPCP (RFC 1332) are negotiated over RFC
// 1662 framing. The panel takes its configured address and gives a peer that
// asks for one the machine description's peer address. ICMP echo requests to
// the panel are answered (RFC 792); every other IP packet is counted and
// dropped: the panel's TCP and UDP services are reached through the address
// mapping, not over the link. The device counts as up while the network
// phase is open. The link leaves only on its stop event (ending an open link
// with Terminate-Request and a bounded wait for the Ack) or a port failure.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/kernel/win_types.h"

namespace host::net {

// Where a call stands (the device status record's Phase word).
enum PppPhase : DWORD {
  kPppDead = 0,      // the link is not running
  kPppIdle = 1,      // the port is open, no call: the script or the modem's CONNECT
  kPppEstablish = 2, // LCP negotiating
  kPppNetwork = 3,   // LCP open: IPCP negotiating or open
  kPppTerminate = 4, // Terminate-Request sent
};

struct PppScriptStep {
  std::string send, expect;
  unsigned seconds; // 0xFFFF: no limit
};

struct PppLinkSettings {
  int port = 1;
  DWORD speed = 115200;
  bool modem = false;
  std::uint32_t localAddress = 0; // network order
  std::uint32_t peerAddress = 0;  // offered to a peer that asks; network order
  std::vector<PppScriptStep> script;
  int (*peerCheck)() = nullptr; // when set, a peer's login (PAP) is put to it
};

// What the link reports while it runs; read by the device status.
struct PppLinkState {
  std::atomic<DWORD> phase{kPppDead};
  std::atomic<bool> up{false};
  std::atomic<std::uint32_t> localAddress{0}, peerAddress{0};
  std::atomic<DWORD> calls{0}, echoesAnswered{0}, ipDropped{0}, badFrames{0};
  std::atomic<DWORD> packetsIn{0}, packetsOut{0};
};

// Runs the link until stop is set (0) or the port cannot be used (-1).
int PppRunLink(const PppLinkSettings &settings, PppLinkState &state, HANDLE stop);

// A packet of the peer as the framing hands it on, or (timeout) the restart
// timer running out in its place.
struct PppPeerPacket {
  bool timeout = false;
  std::uint16_t protocol = 0;
  std::vector<std::uint8_t> info;
};
// One call's negotiation without a line under it (the fuzz target): LCP
// opens, the packets are dispatched in order as during a call, and what the
// panel answers is dropped. Ends after the last packet or when the call
// hangs up.
void PppNegotiate(const PppLinkSettings &settings, PppLinkState &state,
                  const std::vector<PppPeerPacket> &packets);

} // namespace host::net
