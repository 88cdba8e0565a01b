/*
 * Plays the calling PC's end of a PPP call on a serial path, without a thread or timer of its own.
 * Bytes read go into two buffers, one searched for the dial-up text and one taken apart into
 * frames. Whenever a method has nothing to read or cannot write, it calls the pump handed to the
 * constructor, which gives the other end its chance to act. A call runs in order: dial, negotiate,
 * ping, hang up; negotiation sets the two addresses that pings use. Packets sent and received well
 * are recorded with their time and can be written out as a capture file.
 */
#include "tests/host/net/ppp_peer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "host/kernel/clock.h"

namespace ppp_peer {
namespace {

constexpr std::uint16_t kLcp = 0xC021, kIpcp = 0x8021, kIp = 0x0021;

// RFC 1662's check sequence, one bit at a time.
std::uint16_t Fcs16(const Bytes &bytes, std::size_t count) {
  // The result is not complemented here. Sent data plus its complemented sequence, low byte first,
  // always leaves 0xF0B8, which is what Receive checks for.
  std::uint16_t fcs = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    fcs ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      fcs = (fcs & 1) ? static_cast<std::uint16_t>((fcs >> 1) ^ 0x8408)
                      : static_cast<std::uint16_t>(fcs >> 1);
  }
  return fcs;
}

// RFC 1071: one's complement sum of 16-bit words.
std::uint16_t Sum16(const std::uint8_t *p, std::size_t n) {
  std::uint64_t sum = 0;
  // An odd last byte counts as the high half of a word, as if a zero followed it.
  for (std::size_t i = 0; i < n; ++i)
    sum += (i % 2 == 0) ? std::uint64_t{p[i]} << 8 : p[i];
  // Carries are folded back in: 0xFFFF + 0x0001 = 0x10000 folds to 1, and the result is 0xFFFE.
  // Over data that already holds its right checksum the result is 0.
  while (sum > 0xFFFF)
    sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

Bytes ControlPacket(std::uint8_t code, std::uint8_t id, const Bytes &data) {
  // The length field counts the 4 header bytes too, so a 6-byte address option gives 10, sent as
  // 00 0A.
  Bytes p = {code, id, static_cast<std::uint8_t>((data.size() + 4) >> 8),
             static_cast<std::uint8_t>(data.size() + 4)};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// Copied byte for byte, so the value keeps network order in memory and compares directly with what
// inet_addr returns.
std::uint32_t Address(const std::uint8_t *p) {
  std::uint32_t a;
  std::memcpy(&a, p, 4);
  return a;
}

// IPCP's IP-Address option.
Bytes AddressOption(std::uint32_t a) {
  Bytes b = {3, 6, 0, 0, 0, 0};
  std::memcpy(&b[2], &a, 4);
  return b;
}

// The options of a configure packet (after the 4-byte header) with those of
// the listed types left out.
Bytes Without(const Bytes &options, const Bytes &refused) {
  Bytes kept;
  // Each option's second byte is its whole length, type and length bytes included. A length below
  // 2 ends the walk, since a 0 would keep it in place forever. Types alone are compared: refusing
  // 03 05 C2 23 05 drops every option of type 3, whatever its value.
  for (std::size_t at = 0; at + 1 < options.size() && options[at + 1] >= 2; at += options[at + 1]) {
    bool drop = false;
    for (std::size_t r = 0; r + 1 < refused.size() && refused[r + 1] >= 2; r += refused[r + 1])
      drop = drop || refused[r] == options[at];
    if (!drop)
      kept.insert(kept.end(), options.begin() + static_cast<std::ptrdiff_t>(at),
                  options.begin() + static_cast<std::ptrdiff_t>(at + options[at + 1]));
  }
  return kept;
}

std::uint64_t Stamp() {
  return host::ClockNowMs();
}

} // namespace

Peer::Peer(const std::string &path, std::function<void()> pump) : pump_(std::move(pump)) {
  // Non-blocking, so that an empty or full line returns at once and the caller can pump instead of
  // hanging.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0)
    return;
  termios t{};
  if (tcgetattr(fd_, &t) == 0) {
    // Raw mode keeps the terminal from echoing or translating bytes; frames carry any value,
    // carriage returns and XON/XOFF among them.
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
}

Peer::~Peer() {
  if (fd_ >= 0)
    ::close(fd_);
}

void Peer::Write(const Bytes &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A full buffer pumps until the other end has read some of it; any other error drops the rest
    // of the bytes.
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
      return;
    else
      pump_();
  }
}

bool Peer::ReadSome() {
  std::uint8_t buffer[512];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n <= 0)
    return false;
  // Both buffers get every byte, so the dial-up text also reaches Receive, where the next flag
  // closes it as one bad frame.
  raw_.insert(raw_.end(), buffer, buffer + n);
  text_.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(n));
  return true;
}

bool Peer::WaitText(const std::string &text, int pumps) {
  for (int i = 0; i <= pumps; ++i) {
    while (ReadSome()) {
    }
    const std::size_t found = text_.find(text);
    if (found != std::string::npos) {
      // Everything up to the end of the match is used up, so a later call needs a fresh answer and
      // cannot match the old one.
      text_.erase(0, found + text.size());
      return true;
    }
    pump_();
  }
  return false;
}

void Peer::Send(std::uint16_t protocol, const Bytes &info) {
  // Recorded before the check sequence and escapes are added; the capture holds plain frames.
  Record(protocol, info);
  Bytes body = {0xFF, 0x03, static_cast<std::uint8_t>(protocol >> 8),
                static_cast<std::uint8_t>(protocol)};
  body.insert(body.end(), info.begin(), info.end());
  const std::uint16_t fcs = static_cast<std::uint16_t>(~Fcs16(body, body.size()));
  body.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
  body.push_back(static_cast<std::uint8_t>(fcs >> 8));
  Bytes line = {0x7E};
  for (std::uint8_t b : body) {
    // Control characters are escaped whatever map was negotiated, and so are those in the check
    // sequence: 0x03 goes out as 7D 23, 0x7E as 7D 5E.
    if (b < 0x20 || b == 0x7E || b == 0x7D) {
      line.push_back(0x7D);
      line.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      line.push_back(b);
    }
  }
  line.push_back(0x7E);
  Write(line);
}

std::optional<Packet> Peer::Receive(int pumps) {
  for (int i = 0; i <= pumps; ++i) {
    // Returning at the first good frame leaves later bytes in raw_ for the next call. The partial
    // frame and a pending escape are members too, so a frame may arrive across several calls. With
    // pumps at 0 it still pumps once when no frame is ready.
    while (!raw_.empty() || ReadSome()) {
      const std::uint8_t b = raw_.front();
      raw_.erase(raw_.begin());
      if (b == 0x7E) {
        Bytes f;
        f.swap(frame_);
        const bool aborted = inEscape_;
        inEscape_ = false;
        // One flag may both close a frame and open the next, so nothing between two flags is no
        // error.
        if (f.empty())
          continue;
        // An escape right before the flag means the sender gave the frame up. The minimum of 6
        // bytes leaves at least 4 without the check sequence, enough for the header reads below.
        if (aborted || f.size() < 6 || Fcs16(f, f.size()) != 0xF0B8) {
          ++bad_;
          continue;
        }
        f.resize(f.size() - 2);
        std::size_t at = (f[0] == 0xFF && f[1] == 0x03) ? 2 : 0;
        std::uint16_t protocol = f[at];
        // The last byte of a protocol number is odd, so an even first byte means a second follows:
        // C0 21 is read as 0xC021, while a lone 21 is 0x0021.
        if (protocol % 2 == 0)
          protocol = static_cast<std::uint16_t>(protocol << 8 | f[++at]);
        Packet packet{protocol, Bytes(f.begin() + static_cast<std::ptrdiff_t>(at + 1), f.end())};
        Record(packet.protocol, packet.info);
        return packet;
      }
      if (b == 0x7D) {
        inEscape_ = true;
      } else {
        frame_.push_back(inEscape_ ? static_cast<std::uint8_t>(b ^ 0x20) : b);
        inEscape_ = false;
      }
    }
    pump_();
  }
  return std::nullopt;
}

// A PC calls again and again until the panel answers.
bool Peer::Dial(int pumps) {
  // Each try waits about 200 pumps before calling again; a limit of 2000 allows 11 tries.
  for (int done = 0; done <= pumps; done += 200) {
    WriteText("CLIENT");
    if (WaitText("DJLOGSUXLQSY", 200))
      return true;
  }
  return false;
}

bool Peer::Negotiate(std::uint32_t request, int pumps, const Bytes &extraLcp) {
  Bytes lcpOptions = {0x02, 6, 0, 0, 0, 0, 0x05, 6, 0x50, 0x43, 0x21, 0x0F};
  lcpOptions.insert(lcpOptions.end(), extraLcp.begin(), extraLcp.end());
  // An ipcpId of 0 means that no address request has been sent yet.
  std::uint8_t lcpId = ++nextId_, ipcpId = 0;
  bool lcpAcked = false, lcpAcking = false, ipcpAcked = false, ipcpAcking = false;
  own_ = request;
  Send(kLcp, ControlPacket(1, lcpId, lcpOptions));
  for (int i = 0; i <= pumps;) {
    // The count goes up by one for each packet, not each pump, so the limit bounds the packets
    // taken and each single silence rather than the total time.
    std::optional<Packet> p = Receive(pumps - i);
    if (!p)
      return false;
    ++i;
    if (p->info.size() < 4)
      continue;
    const std::uint8_t code = p->info[0], id = p->info[1];
    const Bytes data(p->info.begin() + 4, p->info.end());
    if (p->protocol == kLcp) {
      if (code == 1) { // the panel's request: taken as it is
        Send(kLcp, ControlPacket(2, id, data));
        lcpAcking = true;
      } else if (code == 2 && id == lcpId) {
        lcpAcked = true;
      } else if (code == 4 && id == lcpId) { // rejected options are dropped
        lcpOptions = Without(lcpOptions, data);
        // A new id for each changed request keeps a late answer to the old one from being taken
        // for this one.
        Send(kLcp, ControlPacket(1, lcpId = ++nextId_, lcpOptions));
      } else if (code == 9) {
        Send(kLcp, ControlPacket(10, id, data));
      }
      // Addresses are asked for once both directions of LCP are agreed, and the id check keeps
      // repeated LCP packets from starting that again.
      if (lcpAcked && lcpAcking && ipcpId == 0)
        Send(kIpcp, ControlPacket(1, ipcpId = ++nextId_, AddressOption(own_)));
      continue;
    }
    if (p->protocol == kIpcp) {
      if (code == 1 && data.size() >= 6 && data[0] == 3) {
        panel_ = Address(&data[2]);
        Send(kIpcp, ControlPacket(2, id, data));
        ipcpAcking = true;
      } else if (code == 3 && id == ipcpId && data.size() >= 6 && data[0] == 3) {
        own_ = Address(&data[2]);
        Send(kIpcp, ControlPacket(1, ipcpId = ++nextId_, AddressOption(own_)));
      } else if (code == 2 && id == ipcpId) {
        ipcpAcked = true;
      }
      if (ipcpAcked && ipcpAcking)
        return true;
    }
  }
  return false;
}

bool Peer::Ping(std::uint16_t sequence, const std::string &payload, int pumps) {
  const Bytes request = EchoRequest(own_, panel_, 0x4242, sequence, payload);
  Send(kIp, request);
  for (int i = 0; i <= pumps; ++i) {
    std::optional<Packet> p = Receive(pumps - i);
    if (!p)
      return false;
    if (p->protocol != kIp)
      continue;
    const Bytes &r = p->info;
    // The first IP packet decides the result. A checksum over a part that includes its own
    // checksum field must come to 0; the IP header is taken as 20 bytes.
    if (r.size() != request.size() || Sum16(r.data(), 20) != 0 ||
        Sum16(r.data() + 20, r.size() - 20) != 0)
      return false;
    // Addresses must be swapped and the type 0; from byte 24 on, the id, sequence and payload must
    // come back unchanged.
    return Address(&r[12]) == panel_ && Address(&r[16]) == own_ && r[20] == 0 && r[21] == 0 &&
           std::equal(r.begin() + 24, r.end(), request.begin() + 24);
  }
  return false;
}

bool Peer::HangUp(int pumps) {
  const std::uint8_t id = ++nextId_;
  Send(kLcp, ControlPacket(5, id, {}));
  for (int i = 0; i <= pumps; ++i) {
    std::optional<Packet> p = Receive(pumps - i);
    if (!p)
      return false;
    // Packets still under way are skipped until the Terminate-Ack with this request's id arrives.
    if (p->protocol == kLcp && p->info.size() >= 2 && p->info[0] == 6 && p->info[1] == id)
      return true;
  }
  return false;
}

void Peer::Record(std::uint16_t protocol, const Bytes &info) {
  Bytes frame = {0xFF, 0x03, static_cast<std::uint8_t>(protocol >> 8),
                 static_cast<std::uint8_t>(protocol)};
  frame.insert(frame.end(), info.begin(), info.end());
  capture_.emplace_back(Stamp(), std::move(frame));
}

bool Peer::WriteCapture(const std::string &path) const {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  auto u32 = [file](std::uint32_t v) { std::fwrite(&v, 4, 1, file); };
  auto u16 = [file](std::uint16_t v) { std::fwrite(&v, 2, 1, file); };
  // Numbers are written in the host's byte order; readers of the format tell the order from this
  // first one.
  u32(0xA1B2C3D4);
  u16(2);
  u16(4);
  u32(0);
  u32(0);
  u32(65535);
  u32(9); // LINKTYPE_PPP
  for (const auto &[ms, frame] : capture_) {
    u32(static_cast<std::uint32_t>(ms / 1000));
    // The remainder is in microseconds: 12345 ms is written as 12 and 345000.
    u32(static_cast<std::uint32_t>(ms % 1000 * 1000));
    u32(static_cast<std::uint32_t>(frame.size()));
    u32(static_cast<std::uint32_t>(frame.size()));
    std::fwrite(frame.data(), 1, frame.size(), file);
  }
  return std::fclose(file) == 0;
}

Bytes EchoRequest(std::uint32_t from, std::uint32_t to, std::uint16_t id, std::uint16_t sequence,
                  const std::string &payload, std::uint8_t protocol) {
  const std::size_t total = 20 + 8 + payload.size();
  Bytes p(total, 0);
  p[0] = 0x45;
  p[2] = static_cast<std::uint8_t>(total >> 8);
  p[3] = static_cast<std::uint8_t>(total);
  p[4] = 0x12;
  p[5] = 0x34;
  p[8] = 32; // TTL
  p[9] = protocol;
  std::memcpy(&p[12], &from, 4);
  std::memcpy(&p[16], &to, 4);
  // Each checksum is worked out while its own field is still zero, then stored high byte first.
  const std::uint16_t header = Sum16(p.data(), 20);
  p[10] = static_cast<std::uint8_t>(header >> 8);
  p[11] = static_cast<std::uint8_t>(header);
  p[20] = 8;
  p[24] = static_cast<std::uint8_t>(id >> 8);
  p[25] = static_cast<std::uint8_t>(id);
  p[26] = static_cast<std::uint8_t>(sequence >> 8);
  p[27] = static_cast<std::uint8_t>(sequence);
  std::memcpy(&p[28], payload.data(), payload.size());
  // Comes last because it covers the id, sequence and payload. The body is an ICMP echo even when
  // another protocol number is asked for.
  const std::uint16_t icmp = Sum16(p.data() + 20, total - 20);
  p[22] = static_cast<std::uint8_t>(icmp >> 8);
  p[23] = static_cast<std::uint8_t>(icmp);
  return p;
}

} // namespace ppp_peer
