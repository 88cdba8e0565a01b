// The PPP device's negotiation: the peer's LCP, PAP and IPCP packets (and IP
// packets once the network phase is open) as the framing hands them on,
// with the restart timer running out between them where the input says.
// The first byte picks whether a peer's login is checked and admitted; then
// each packet is a kind byte (LCP, IPCP, PAP, IP, a protocol of the input's
// choosing, or the timer) and a chunk.
#include "host/net/ppp_link.h"
#include "tests/fuzz/fuzz_bytes.h"

namespace {

int Admit() {
  return 1;
}
int Refuse() {
  return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzBytes in(data, size);
  host::net::PppLinkSettings settings;
  settings.localAddress = 0x0100000A; // 10.0.0.1
  settings.peerAddress = 0x0200000A;
  const std::uint8_t flags = in.U8();
  if (flags & 1)
    settings.peerCheck = (flags & 2) ? Admit : Refuse;
  static const std::uint16_t kProtocols[] = {0xC021, 0x8021, 0xC023, 0x0021};
  std::vector<host::net::PppPeerPacket> packets;
  while (!in.Empty() && packets.size() < 64) {
    host::net::PppPeerPacket packet;
    const std::uint8_t kind = in.U8() % 6;
    packet.timeout = kind == 5;
    if (!packet.timeout) {
      packet.protocol = kind < 4 ? kProtocols[kind] : in.U16();
      packet.info = in.Take(in.U8());
    }
    packets.push_back(std::move(packet));
  }
  host::net::PppLinkState state;
  host::net::PppNegotiate(settings, state, packets);
  return 0;
}
