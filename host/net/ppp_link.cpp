/*
 * Runs the panel's end of a PPP link over a serial port. Run() waits for a call with Answer(),
 * then Call() feeds the received bytes through the PppReceiver to Dispatch(), which hands each
 * frame to LCP, PAP, IPCP or the echo responder. LCP and IPCP share the Negotiation automaton;
 * when LCP opens it starts IPCP, and when it goes down it takes IPCP with it. Timers are plain
 * deadlines that the loop compares with the host clock. Negotiate() drives the same automata from
 * a list of packets, without waiting on a port.
 */
#include "host/net/ppp_link.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "host/kernel/clock.h"
#include "host/kernel/kernel.h"
#include "host/kernel/serial_driver.h"
#include "host/net/ppp_hdlc.h"

namespace host::net {
namespace {

constexpr std::uint16_t kLcp = 0xC021;
constexpr std::uint16_t kIpcp = 0x8021;
constexpr std::uint16_t kPap = 0xC023;
constexpr std::uint16_t kIp = 0x0021;

// RFC 1661's restart timer and counters.
constexpr std::uint64_t kRestartMs = 3000;
// Ten requests three seconds apart mean that a silent peer is given up after about 30 seconds.
constexpr int kMaxConfigure = 10;
constexpr int kMaxTerminate = 2;

// One bit for each character below 0x20, all set: the map in force until LCP has agreed on
// another.
constexpr std::uint32_t kDefaultAccm = 0xFFFFFFFF;

// Negotiation handles the codes up to kCodeReject for both protocols. The later ones reach
// Lcp::Other(); IPCP has no such override and answers them with a Code-Reject.
enum Code : std::uint8_t {
  kConfigureRequest = 1,
  kConfigureAck = 2,
  kConfigureNak = 3,
  kConfigureReject = 4,
  kTerminateRequest = 5,
  kTerminateAck = 6,
  kCodeReject = 7,
  kProtocolReject = 8,
  kEchoRequest = 9,
  kEchoReply = 10,
  kDiscardRequest = 11,
};

using Bytes = std::vector<std::uint8_t>;

std::uint16_t Be16(const std::uint8_t *p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
void PutBe16(std::uint8_t *p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// The Internet checksum (RFC 1071) of a header or message; 0 when a message
// that carries its checksum is intact.
std::uint16_t InternetChecksum(const std::uint8_t *p, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2)
    sum += Be16(p + i);
  // An odd last byte counts as the high half of a word padded with zero: 01 02 03 sums to 0x0102 +
  // 0x0300 = 0x0402, which gives 0xFBFD.
  if (n & 1)
    sum += static_cast<std::uint32_t>(p[n - 1]) << 8;
  // Repeated because adding the carry can carry again: 0x1FFFF becomes 0x10000, then 1.
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// The data excludes the type and length bytes, so PutOption() can write a received option back
// unchanged in a Reject.
struct Option {
  std::uint8_t type;
  Bytes data;
};

// Options as type, length (including both), data; false when one runs past
// the end or is shorter than its own header.
bool ParseOptions(const Bytes &packet, std::vector<Option> &options) {
  for (std::size_t at = 0; at < packet.size();) {
    // A length below 2 has to fail here, since a length of 0 would never move at forward. The
    // bytes 02 06 00 00 00 00 give type 2 with four data bytes and move at by 6.
    if (packet.size() - at < 2 || packet[at + 1] < 2 || packet[at + 1] > packet.size() - at)
      return false;
    options.push_back(
        {packet[at], Bytes(packet.begin() + static_cast<std::ptrdiff_t>(at + 2),
                           packet.begin() + static_cast<std::ptrdiff_t>(at + packet[at + 1]))});
    at += packet[at + 1];
  }
  return true;
}

// The length byte counts its own two header bytes, so n must not exceed 253.
void PutOption(Bytes &out, std::uint8_t type, const void *data, std::size_t n) {
  out.push_back(type);
  out.push_back(static_cast<std::uint8_t>(n + 2));
  const auto *bytes = static_cast<const std::uint8_t *>(data);
  out.insert(out.end(), bytes, bytes + n);
}
void PutOption(Bytes &out, const Option &option) {
  PutOption(out, option.type, option.data.data(), option.data.size());
}

// The answer to a peer's options: any refused option rejects the request,
// else any unwanted value is naked, else it is acked.
std::uint8_t Verdict(const Bytes &rejects, const Bytes &naks, Bytes &reply) {
  // Rejects go first and alone. The peer drops the refused options, asks again, and the values to
  // be naked come up in that next request.
  if (!rejects.empty()) {
    reply = rejects;
    return kConfigureReject;
  }
  if (!naks.empty()) {
    reply = naks;
    return kConfigureNak;
  }
  return kConfigureAck;
}

// The COM port under the link: received bytes wait in a queue that the
// receive callback (interrupt context) fills and the link drains.
class Port {
public:
  ~Port() {
    // The port is closed before the event, because Receive() signals the event.
    if (handle_)
      EtsSerialClose(handle_);
    if (received_)
      CloseHandle(received_);
  }

  bool Open(int port, DWORD speed) {
    // Created before the port is opened, since Receive() may run from then on. It resets itself
    // when a wait returns, and several signals may merge into one.
    received_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    static const SerialCallbacks kCallbacks = {sizeof(SerialCallbacks), nullptr, Receive, nullptr,
                                               nullptr};
    handle_ = received_ && port > 0 ? EtsSerialOpen(port, this, &kCallbacks) : nullptr;
    return handle_ && EtsSerialSetSpeed(handle_, speed) && EtsSerialSetControl(handle_, 0x0303);
  }
  bool Send(const Bytes &bytes) {
    return EtsSerialTransmit(handle_, static_cast<int>(bytes.size()), bytes.data()) ==
           static_cast<int>(bytes.size());
  }
  // Empties the whole queue, because one wake-up may stand for several Receive() calls. The result
  // may also be empty, when an earlier Take() already got the bytes.
  Bytes Take() {
    std::lock_guard<std::mutex> guard(lock_);
    Bytes bytes(queue_.begin(), queue_.end());
    queue_.clear();
    return bytes;
  }
  HANDLE Received() const { return received_; }

private:
  // Bytes are queued before the event is set, so a woken link finds them. The lock is released
  // first, so that the link does not wake up only to wait for it.
  static void Receive(void *context, DWORD count, const BYTE *bytes) {
    auto *self = static_cast<Port *>(context);
    {
      std::lock_guard<std::mutex> guard(self->lock_);
      self->queue_.insert(self->queue_.end(), bytes, bytes + count);
    }
    SetEvent(self->received_);
  }

  HANDLE handle_ = nullptr;
  HANDLE received_ = nullptr;
  std::mutex lock_;
  std::deque<std::uint8_t> queue_;
};

class Link;

// One control protocol's option negotiation: the automaton of RFC 1661
// from Closed through Req-Sent, Ack-Rcvd and Ack-Sent to Opened, and
// Closing for a Terminate-Request of our own.
class Negotiation {
public:
  // kAckRcvd means that the peer accepted our request, kAckSent that we accepted the peer's.
  // Opened needs both, in either order.
  enum State { kClosed, kReqSent, kAckRcvd, kAckSent, kOpened, kClosing };

  Negotiation(Link &link, std::uint16_t protocol) : link_(link), protocol_(protocol) {}
  virtual ~Negotiation() = default;

  State Current() const { return state_; }
  bool Opened() const { return state_ == kOpened; }
  // Set when the protocol finished (closed by either side or given up).
  bool Finished() const { return finished_; }
  // Host clock time at which Timeout() has work to do, or kClockNever while no timer runs.
  std::uint64_t Deadline() const { return deadline_; }

  void Open() {
    finished_ = false;
    counter_ = kMaxConfigure;
    SendRequest();
    state_ = kReqSent;
  }
  // Down() runs while the state is still kOpened. In Closed this does nothing and leaves
  // Finished() as it was, so a caller that waits for Finished() must check the state first.
  void Close() {
    if (state_ == kClosed || state_ == kClosing)
      return;
    if (state_ == kOpened)
      Down();
    counter_ = kMaxTerminate;
    SendTerminate();
    state_ = kClosing;
  }
  // The layer below went away.
  void Reset() {
    if (state_ == kOpened)
      Down();
    // Unlike Finish(), this neither sets finished_ nor sends anything.
    state_ = kClosed;
    deadline_ = kClockNever;
  }

  void Timeout(std::uint64_t now);
  void Receive(const Bytes &packet);

protected:
  // Appends the options this side wants. It is called again for every repeat, so what Naked() or
  // Rejected() changed shows up in the next request.
  virtual void Request(Bytes &options) = 0;
  // The answer to the peer's options: kConfigureAck, kConfigureNak (reply
  // holds the values wanted) or kConfigureReject (reply holds the options
  // refused).
  virtual std::uint8_t Check(const std::vector<Option> &options, Bytes &reply) = 0;
  virtual void Naked(const std::vector<Option> &) {}
  virtual void Rejected(const std::vector<Option> &) {}
  // Up() is called just after the state becomes kOpened, Down() just before it leaves it.
  virtual void Up() {}
  virtual void Down() {}
  // Codes beyond the option and termination exchange; false: unknown.
  virtual bool Other(std::uint8_t, std::uint8_t, const Bytes &) { return false; }

  void Send(std::uint8_t code, std::uint8_t id, const Bytes &data);

private:
  // Each request, repeats included, gets a new id, so that an answer to an earlier one can be told
  // apart. The state is left to the caller.
  void SendRequest() {
    Bytes options;
    Request(options);
    requestId_ = ++nextId_;
    Send(kConfigureRequest, requestId_, options);
    --counter_;
    Arm();
  }
  void SendTerminate() {
    Send(kTerminateRequest, ++nextId_, {});
    --counter_;
    Arm();
  }
  void Arm();
  void Finish() {
    state_ = kClosed;
    deadline_ = kClockNever;
    finished_ = true;
  }
  void PeerRequest(std::uint8_t id, const Bytes &data);

  Link &link_;
  std::uint16_t protocol_;
  State state_ = kClosed;
  bool finished_ = false;
  // Requests that may still be sent before the automaton gives up; the send functions lower it.
  int counter_ = 0;
  std::uint8_t nextId_ = 0, requestId_ = 0;
  std::uint64_t deadline_ = kClockNever;
};

class Lcp final : public Negotiation {
public:
  explicit Lcp(Link &link);
  // The maps in force now: sendAccm for frames going out, receiveAccm for the receiver. They
  // change only when LCP goes up or down or a call begins.
  std::uint32_t sendAccm = kDefaultAccm, receiveAccm = kDefaultAccm;

protected:
  void Request(Bytes &options) override;
  std::uint8_t Check(const std::vector<Option> &options, Bytes &reply) override;
  void Naked(const std::vector<Option> &options) override;
  void Rejected(const std::vector<Option> &options) override;
  void Up() override;
  void Down() override;
  bool Other(std::uint8_t code, std::uint8_t id, const Bytes &data) override;

private:
  Link &link_;
  std::uint32_t magic_;
  bool askAccm_ = true, askMagic_ = true;
  // The map from the peer's last accepted request, held here until Up() puts it into force.
  std::uint32_t peerAccm_ = kDefaultAccm;
};

class Ipcp final : public Negotiation {
public:
  explicit Ipcp(Link &link);

protected:
  void Request(Bytes &options) override;
  std::uint8_t Check(const std::vector<Option> &options, Bytes &reply) override;
  void Rejected(const std::vector<Option> &options) override;
  void Up() override;
  void Down() override;

private:
  Link &link_;
  bool askAddress_ = true;
  // The address last accepted from the peer, in the byte order of the packet.
  std::uint32_t peer_ = 0;
};

class Link {
public:
  // Settings and state are kept by reference and must outlive the link. The two protocols only
  // store the reference to the link here, as it is still being built.
  Link(const PppLinkSettings &settings, PppLinkState &state, HANDLE stop)
      : settings_(settings), state_(state), stop_(stop), lcp_(*this), ipcp_(*this) {}

  int Run();
  void Negotiate(const std::vector<PppPeerPacket> &packets);

  const PppLinkSettings &Settings() const { return settings_; }
  PppLinkState &State() { return state_; }
  Lcp &LcpOf() { return lcp_; }
  Ipcp &IpcpOf() { return ipcp_; }

  void SendPacket(std::uint16_t protocol, const Bytes &info) {
    Bytes frame;
    // Link control always goes with every control character escaped, so
    // that a peer that missed an ACCM change still reads it.
    PppFrame(protocol, info.data(), info.size(), protocol == kLcp ? kDefaultAccm : lcp_.sendAccm,
             frame);
    // The result is not looked at: a lost request is repeated by the restart timer, and packetsOut
    // counts the frame either way.
    port_.Send(frame);
    ++state_.packetsOut;
  }
  void StartNetwork() {
    state_.phase = kPppNetwork;
    ipcp_.Open();
  }
  void EndNetwork() { ipcp_.Reset(); }

private:
  enum class Wait { kStop, kReceived, kTimeout };
  // Without stoppable only the receive event is waited for, which Terminate() needs because the
  // stop is already signalled by then. The cap on the time keeps a distant deadline from being
  // read as INFINITE.
  Wait WaitFor(std::uint64_t deadline, bool stoppable) {
    const std::uint64_t now = ClockNowMs();
    const DWORD ms = deadline == kClockNever ? INFINITE
                     : deadline <= now
                         ? 0
                         : static_cast<DWORD>(std::min<std::uint64_t>(deadline - now, 0x7FFFFFFF));
    // The lowest signalled index is reported, so received bytes are taken before a stop that is
    // signalled at the same moment.
    const HANDLE objects[2] = {port_.Received(), stop_};
    const DWORD result = WaitForMultipleObjects(stoppable ? 2 : 1, objects, FALSE, ms);
    if (result == WAIT_OBJECT_0 + 1)
      return Wait::kStop;
    return result == WAIT_OBJECT_0 ? Wait::kReceived : Wait::kTimeout;
  }
  // Run() asks this after a wait has already reported the stop, so the handle must stay signalled,
  // as a manual-reset event does.
  bool Stopped() const { return WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0; }

  bool Expect(const std::string &text, unsigned seconds, Bytes &rest);
  bool Answer(Bytes &rest);
  enum class CallEnd { kHungUp, kStop };
  CallEnd Call(const Bytes &first);
  void Terminate();
  void Dispatch(const PppReceiver::Frame &frame);
  void Pap(const Bytes &info);
  void InternetPacket(const Bytes &packet);

  const PppLinkSettings &settings_;
  PppLinkState &state_;
  HANDLE stop_;
  Port port_;
  PppReceiver receiver_;
  Lcp lcp_;
  Ipcp ipcp_;
  std::string seen_; // text received while a script step waits
  // Protocol-Rejects are numbered here, apart from the ids that the negotiation uses.
  std::uint8_t rejectId_ = 0;
};

void Negotiation::Send(std::uint8_t code, std::uint8_t id, const Bytes &data) {
  // The length covers the four header bytes too: ten bytes of options give a length of 14.
  Bytes packet = {code, id, 0, 0};
  packet.insert(packet.end(), data.begin(), data.end());
  PutBe16(&packet[2], static_cast<std::uint16_t>(packet.size()));
  link_.SendPacket(protocol_, packet);
}

void Negotiation::Arm() {
  deadline_ = ClockNowMs() + kRestartMs;
}

void Negotiation::Timeout(std::uint64_t now) {
  // With no timer running the deadline is kClockNever, so this returns at once.
  if (now < deadline_)
    return;
  deadline_ = kClockNever;
  if (state_ == kClosing) {
    if (counter_ > 0)
      SendTerminate();
    else
      Finish();
  } else if (state_ == kReqSent || state_ == kAckRcvd || state_ == kAckSent) {
    if (counter_ > 0) {
      SendRequest();
      // The Ack in hand was for the request before; the new one has another id and needs its own
      // Ack.
      if (state_ == kAckRcvd)
        state_ = kReqSent;
    } else {
      Finish(); // the peer does not answer: the call is over
    }
  }
}

void Negotiation::PeerRequest(std::uint8_t id, const Bytes &data) {
  std::vector<Option> options;
  Bytes reply;
  std::uint8_t code = kConfigureReject;
  if (!ParseOptions(data, options))
    return; // malformed: silently discarded
  // A request is judged before the state is looked at. For LCP this stores the new peerAccm_,
  // which Down() leaves alone, so the next Up() applies it.
  code = Check(options, reply);
  const bool good = code == kConfigureAck;
  if (state_ == kOpened) {
    // A request while Opened restarts the negotiation. Our own request goes out first, then the
    // answer to the peer's, and a good one leads to Ack-Sent below.
    Down();
    SendRequest();
    state_ = kReqSent;
  } else if (state_ == kClosed || state_ == kClosing) {
    Send(kTerminateAck, id, {});
    return;
  }
  // An Ack repeats the peer's option bytes unchanged; a Nak or Reject carries only the options in
  // question. It is sent ahead of Up(), so the peer has our Ack before IPCP's first request.
  Send(code, id, good ? data : reply);
  if (good) {
    if (state_ == kAckRcvd) {
      state_ = kOpened;
      deadline_ = kClockNever;
      Up();
    } else {
      state_ = kAckSent;
    }
  } else if (state_ == kAckSent) {
    // The peer's newest request was not accepted, so the earlier Ack no longer counts.
    state_ = kReqSent;
  }
}

void Negotiation::Receive(const Bytes &packet) {
  if (packet.size() < 4)
    return;
  const std::uint8_t code = packet[0], id = packet[1];
  const std::uint16_t length = Be16(&packet[2]);
  // The packet may be longer than its length field says; the bytes beyond it are padding and are
  // cut off here.
  if (length < 4 || length > packet.size())
    return;
  const Bytes data(packet.begin() + 4, packet.begin() + length);
  switch (code) {
  case kConfigureRequest:
    PeerRequest(id, data);
    return;
  case kConfigureAck:
  case kConfigureNak:
  case kConfigureReject: {
    // If the timer has already sent request 2, a late answer to request 1 is ignored.
    if (id != requestId_ || state_ == kClosed || state_ == kClosing)
      return;
    if (code == kConfigureAck) {
      if (state_ == kReqSent) {
        state_ = kAckRcvd;
        // The peer has answered, so the count starts afresh. The restart timer runs on, because
        // the peer's own request is still awaited.
        counter_ = kMaxConfigure;
      } else if (state_ == kAckSent) {
        state_ = kOpened;
        deadline_ = kClockNever;
        Up();
      } else { // a second Ack while Ack-Rcvd or Opened: start over
        if (state_ == kOpened)
          Down();
        SendRequest();
        state_ = kReqSent;
      }
      return;
    }
    std::vector<Option> options;
    if (!ParseOptions(data, options))
      return;
    if (code == kConfigureNak)
      Naked(options);
    else
      Rejected(options);
    if (state_ == kOpened)
      Down();
    counter_ = kMaxConfigure;
    SendRequest();
    // Our Ack of the peer's request still stands in Ack-Sent, so only the new request has to be
    // acked.
    if (state_ != kAckSent)
      state_ = kReqSent;
    return;
  }
  case kTerminateRequest:
    Send(kTerminateAck, id, {});
    if (state_ == kOpened)
      Down();
    // The Ack is already out, so the protocol finishes at once. For LCP this makes Call() report a
    // hang-up; for IPCP the link itself stays open.
    if (state_ != kClosed)
      Finish();
    return;
  case kTerminateAck:
    if (state_ == kClosing)
      Finish();
    else if (state_ == kOpened) {
      Down();
      // An Ack that nobody asked for means that the peer considers the protocol closed, so it is
      // negotiated again.
      SendRequest();
      state_ = kReqSent;
    } else if (state_ == kAckRcvd) {
      state_ = kReqSent;
    }
    return;
  case kCodeReject:
    return;
  default:
    if (!Other(code, id, data)) {
      // The packet goes back with its header, so the peer can see which code was not known.
      Bytes rejected(packet.begin(), packet.begin() + length);
      Send(kCodeReject, ++nextId_, rejected);
    }
    return;
  }
}

enum LcpOption : std::uint8_t {
  kMru = 1,
  kAccm = 2,
  kAuthProtocol = 3,
  kMagic = 5,
  kProtocolCompression = 7,
  kAddressCompression = 8,
};

// The magic number comes from the wall clock, scattered by the multiplication; the lowest bit is
// set so that it does not start as zero.
Lcp::Lcp(Link &link)
    : Negotiation(link, kLcp), link_(link),
      magic_(static_cast<std::uint32_t>(static_cast<std::uint64_t>(ClockWallMs()) * 2654435761u) |
             1u) {}

void Lcp::Request(Bytes &options) {
  // Asks the peer to escape no control characters at all. Up() relies on this being the value
  // asked for.
  if (askAccm_) {
    const std::uint8_t none[4] = {0, 0, 0, 0};
    PutOption(options, kAccm, none, 4);
  }
  if (askMagic_) {
    std::uint8_t magic[4] = {
        static_cast<std::uint8_t>(magic_ >> 24), static_cast<std::uint8_t>(magic_ >> 16),
        static_cast<std::uint8_t>(magic_ >> 8), static_cast<std::uint8_t>(magic_)};
    PutOption(options, kMagic, magic, 4);
  }
}

// Sorts the options into refused ones and ones with an unwanted value, and lets Verdict() pick the
// answer. Without an ACCM option the default map applies.
std::uint8_t Lcp::Check(const std::vector<Option> &options, Bytes &reply) {
  Bytes rejects, naks;
  std::uint32_t accm = kDefaultAccm;
  for (const Option &o : options) {
    const std::size_t n = o.data.size();
    switch (o.type) {
    case kMru:
      if (n != 2)
        PutOption(rejects, o);
      break;
    case kAccm:
      if (n != 4)
        PutOption(rejects, o);
      else
        accm = static_cast<std::uint32_t>(Be16(&o.data[0])) << 16 | Be16(&o.data[2]);
      break;
    case kMagic: {
      if (n != 4) {
        PutOption(rejects, o);
        break;
      }
      const std::uint32_t theirs =
          static_cast<std::uint32_t>(Be16(&o.data[0])) << 16 | Be16(&o.data[2]);
      // Both sides move away from the shared number: ours changes for the next request, and the
      // Nak proposes the inverse of theirs.
      if (theirs == magic_) { // looped back, or a peer that chose ours
        magic_ = magic_ * 1103515245u + 12345u;
        const std::uint32_t other = ~theirs;
        std::uint8_t value[4] = {
            static_cast<std::uint8_t>(other >> 24), static_cast<std::uint8_t>(other >> 16),
            static_cast<std::uint8_t>(other >> 8), static_cast<std::uint8_t>(other)};
        PutOption(naks, kMagic, value, 4);
      }
      break;
    }
    // Can be accepted without keeping any state: PppReceiver takes both forms, and PppFrame()
    // writes the full one.
    case kProtocolCompression:
    case kAddressCompression:
      if (n != 0)
        PutOption(rejects, o);
      break;
    default: // authentication of the panel, quality reports, anything else
      PutOption(rejects, o);
    }
  }
  const std::uint8_t verdict = Verdict(rejects, naks, reply);
  // A map from a refused request must not take effect, so it is stored only with an Ack.
  if (verdict == kConfigureAck)
    peerAccm_ = accm;
  return verdict;
}

void Lcp::Naked(const std::vector<Option> &options) {
  for (const Option &o : options)
    if (o.type == kMagic)
      magic_ = magic_ * 1103515245u + 12345u;
}

void Lcp::Rejected(const std::vector<Option> &options) {
  for (const Option &o : options) {
    if (o.type == kAccm)
      askAccm_ = false;
    if (o.type == kMagic)
      askMagic_ = false;
  }
}

void Lcp::Up() {
  // The maps must be set before StartNetwork(), which sends the first IPCP request right away.
  sendAccm = peerAccm_;
  // If the peer rejected the ACCM option it goes on escaping by the default map, and unescaped
  // control characters are still dropped.
  receiveAccm = askAccm_ ? 0 : kDefaultAccm;
  link_.StartNetwork();
}

void Lcp::Down() {
  // Back to the default maps, as the next negotiation starts from them on both ends.
  sendAccm = receiveAccm = kDefaultAccm;
  link_.EndNetwork();
  link_.State().phase = kPppEstablish;
}

bool Lcp::Other(std::uint8_t code, std::uint8_t id, const Bytes &data) {
  if (code == kEchoRequest) {
    // The first four bytes are the sender's magic number. They are replaced by ours, or by zero if
    // the peer rejected that option, and the rest is returned unchanged. An echo request that
    // can't be answered still counts as known, so it brings no Code-Reject.
    if (Opened() && data.size() >= 4) {
      Bytes reply = data;
      reply[0] = static_cast<std::uint8_t>(askMagic_ ? magic_ >> 24 : 0);
      reply[1] = static_cast<std::uint8_t>(askMagic_ ? magic_ >> 16 : 0);
      reply[2] = static_cast<std::uint8_t>(askMagic_ ? magic_ >> 8 : 0);
      reply[3] = static_cast<std::uint8_t>(askMagic_ ? magic_ : 0);
      Send(kEchoReply, id, reply);
    }
    return true;
  }
  return code == kEchoReply || code == kDiscardRequest || code == kProtocolReject;
}

enum IpcpOption : std::uint8_t { kIpCompression = 2, kIpAddress = 3 };

Ipcp::Ipcp(Link &link) : Negotiation(link, kIpcp), link_(link) {}

void Ipcp::Request(Bytes &options) {
  // The four bytes are copied as they lie in memory, so localAddress must be in network byte
  // order.
  if (askAddress_)
    PutOption(options, kIpAddress, &link_.Settings().localAddress, 4);
}

// Only the address option is accepted, so header compression is rejected. An address other than
// zero or the panel's own is taken as the peer states it, and a request without one leaves peer_
// at zero.
std::uint8_t Ipcp::Check(const std::vector<Option> &options, Bytes &reply) {
  Bytes rejects, naks;
  std::uint32_t address = 0;
  for (const Option &o : options) {
    if (o.type != kIpAddress || o.data.size() != 4) {
      PutOption(rejects, o);
      continue;
    }
    std::memcpy(&address, o.data.data(), 4);
    // A peer that asks for an address, or wants the panel's own, gets the
    // one set aside for it.
    if (address == 0 || address == link_.Settings().localAddress)
      PutOption(naks, kIpAddress, &link_.Settings().peerAddress, 4);
  }
  const std::uint8_t verdict = Verdict(rejects, naks, reply);
  if (verdict == kConfigureAck)
    peer_ = address;
  return verdict;
}

void Ipcp::Rejected(const std::vector<Option> &options) {
  for (const Option &o : options)
    if (o.type == kIpAddress)
      askAddress_ = false;
}

void Ipcp::Up() {
  link_.State().localAddress = link_.Settings().localAddress;
  link_.State().peerAddress = peer_;
  link_.State().up = true;
}

void Ipcp::Down() {
  link_.State().up = false;
}

bool Link::Expect(const std::string &text, unsigned seconds, Bytes &rest) {
  // The time limit covers the whole wait, not each piece received; 0xFFFF waits without limit.
  const std::uint64_t deadline =
      seconds == 0xFFFF ? kClockNever : ClockNowMs() + std::uint64_t{seconds} * 1000;
  for (;;) {
    const std::size_t found = seen_.find(text);
    if (found != std::string::npos) {
      // What followed the text may already be the start of the first PPP frame, so it is passed on
      // to Call().
      rest.assign(seen_.begin() + static_cast<std::ptrdiff_t>(found + text.size()), seen_.end());
      seen_.clear();
      return true;
    }
    // Only the tail that could still begin the text is kept.
    if (seen_.size() > text.size())
      seen_.erase(0, seen_.size() - text.size());
    switch (WaitFor(deadline, true)) {
    case Wait::kStop:
    case Wait::kTimeout:
      return false;
    case Wait::kReceived: {
      const Bytes bytes = port_.Take();
      seen_.append(bytes.begin(), bytes.end());
    }
    }
  }
}

// The call's opening: the connect script on a direct cable, the modem's
// CONNECT otherwise. False when it did not complete (time-out or stop).
bool Link::Answer(Bytes &rest) {
  seen_.clear();
  if (settings_.modem)
    return Expect("CONNECT", 0xFFFF, rest);
  for (const PppScriptStep &step : settings_.script) {
    if (!step.send.empty())
      port_.Send(Bytes(step.send.begin(), step.send.end()));
    if (!step.expect.empty() && !Expect(step.expect, step.seconds, rest))
      return false;
  }
  return !Stopped();
}

// One call from the first LCP request to hang-up or stop. Only the end of LCP ends it: when IPCP
// finishes by itself, the loop keeps the link open.
Link::CallEnd Link::Call(const Bytes &first) {
  state_.phase = kPppEstablish;
  // A new receiver also starts its bad-frame count at zero, so badFrames holds the figure of the
  // current call.
  receiver_ = PppReceiver();
  lcp_.sendAccm = lcp_.receiveAccm = kDefaultAccm;
  lcp_.Open();
  Bytes bytes = first;
  for (;;) {
    // Bytes come before the timers, so an answer that has already arrived prevents a needless
    // repeat. The map is read for each byte, because a frame in the middle of the batch may change
    // it.
    for (std::uint8_t byte : bytes)
      if (receiver_.Take(byte, lcp_.receiveAccm)) {
        ++state_.packetsIn;
        Dispatch(receiver_.Last());
      }
    state_.badFrames = receiver_.Bad();
    const std::uint64_t now = ClockNowMs();
    lcp_.Timeout(now);
    ipcp_.Timeout(now);
    if (lcp_.Finished()) {
      ipcp_.Reset();
      return CallEnd::kHungUp;
    }
    switch (WaitFor(std::min(lcp_.Deadline(), ipcp_.Deadline()), true)) {
    case Wait::kStop:
      return CallEnd::kStop;
    case Wait::kReceived:
      bytes = port_.Take();
      break;
    case Wait::kTimeout:
      // Otherwise the previous batch would be processed a second time.
      bytes.clear();
    }
  }
}

// Ends an open or opening link with Terminate-Request and waits, bounded by
// the restart timer and counter, for the peer's Ack.
void Link::Terminate() {
  state_.up = false;
  // Close() does nothing in Closed, so the loop below could wait for Finished() without end.
  if (lcp_.Current() == Negotiation::kClosed)
    return;
  state_.phase = kPppTerminate;
  lcp_.Close();
  // With no answer, the second request goes out after three seconds and the loop ends after six.
  // If a refused login has already begun closing, this waits for that to end.
  while (!lcp_.Finished()) {
    if (WaitFor(lcp_.Deadline(), false) == Wait::kReceived) {
      for (std::uint8_t byte : port_.Take())
        if (receiver_.Take(byte, lcp_.receiveAccm) && receiver_.Last().protocol == kLcp)
          lcp_.Receive(receiver_.Last().info);
    }
    lcp_.Timeout(ClockNowMs());
  }
}

void Link::Dispatch(const PppReceiver::Frame &frame) {
  if (frame.protocol == kLcp) {
    lcp_.Receive(frame.info);
    return;
  }
  // No other protocol is heard before LCP is open.
  if (!lcp_.Opened())
    return;
  switch (frame.protocol) {
  case kPap:
    Pap(frame.info);
    return;
  case kIpcp:
    ipcp_.Receive(frame.info);
    return;
  case kIp:
    if (ipcp_.Opened())
      InternetPacket(frame.info);
    return;
  default: {
    // A Protocol-Reject with the refused number and the start of its data: ten bytes of data make
    // a length of 6 + 10 = 16. The limit of 1400 keeps the reply below kPppMaxInfo.
    Bytes rejected = {kProtocolReject,
                      0,
                      0,
                      0,
                      static_cast<std::uint8_t>(frame.protocol >> 8),
                      static_cast<std::uint8_t>(frame.protocol)};
    rejected.insert(rejected.end(), frame.info.begin(),
                    frame.info.begin() + static_cast<std::ptrdiff_t>(
                                             std::min<std::size_t>(frame.info.size(), 1400)));
    PutBe16(&rejected[2], static_cast<std::uint16_t>(rejected.size()));
    rejected[1] = ++rejectId_;
    SendPacket(kLcp, rejected);
  }
  }
}

// A peer's login (PAP Authenticate-Request): admitted when no check is set
// or the check admits it.
void Link::Pap(const Bytes &info) {
  if (info.size() < 4 || info[0] != 1)
    return;
  const bool admitted = !settings_.peerCheck || settings_.peerCheck() != 0;
  // Code 2 admits and 3 refuses, with the request's id, a length of 5 and an empty message. It is
  // sent before Close(), so the refusal arrives ahead of the Terminate-Request.
  SendPacket(kPap, {static_cast<std::uint8_t>(admitted ? 2 : 3), info[1], 0, 5, 0});
  if (!admitted)
    lcp_.Close();
}

// ICMP echo requests to the panel are answered; everything else is counted.
void Link::InternetPacket(const Bytes &packet) {
  const auto drop = [this] { ++state_.ipDropped; };
  if (packet.size() < 20 || (packet[0] >> 4) != 4)
    return drop();
  // The low half of the first byte counts 32-bit words, so 0x45 means 20 bytes.
  const std::size_t header = (packet[0] & 0x0F) * 4u;
  const std::size_t total = Be16(&packet[2]);
  // These bounds must hold before anything behind the fixed header is read. The checksum over an
  // intact header is 0.
  if (header < 20 || total < header || total > packet.size() ||
      InternetChecksum(packet.data(), header) != 0)
    return drop();
  std::uint32_t destination = 0;
  std::memcpy(&destination, &packet[16], 4);
  // The mask covers the more-fragments bit and the offset: 0x4000, don't fragment, passes, while
  // 0x2000 is a fragment.
  const bool fragment = (Be16(&packet[6]) & 0x3FFF) != 0;
  const std::uint8_t *icmp = packet.data() + header;
  const std::size_t icmpLength = total - header;
  if (destination != settings_.localAddress || fragment || packet[9] != 1 || icmpLength < 8 ||
      icmp[0] != 8 || icmp[1] != 0 || InternetChecksum(icmp, icmpLength) != 0)
    return drop();
  // Cut to the packet's own length, which leaves out any padding after it.
  Bytes reply(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(total));
  std::memcpy(&reply[12], &packet[16], 4);
  std::memcpy(&reply[16], &packet[12], 4);
  reply[8] = 64;
  // The checksum field is part of the sum and must be zero while it is computed.
  PutBe16(&reply[10], 0);
  PutBe16(&reply[10], InternetChecksum(reply.data(), header));
  // Type 0 is the echo reply; identifier, sequence number and data stay as the peer sent them.
  reply[header] = 0;
  PutBe16(&reply[header + 2], 0);
  PutBe16(&reply[header + 2], InternetChecksum(reply.data() + header, icmpLength));
  SendPacket(kIp, reply);
  ++state_.echoesAnswered;
}

void Link::Negotiate(const std::vector<PppPeerPacket> &packets) {
  state_.phase = kPppEstablish;
  lcp_.Open();
  for (const PppPeerPacket &packet : packets) {
    if (packet.timeout) {
      // Passing each deadline as the current time makes a running timer expire at once. LCP goes
      // first, and if it finishes, the remaining packets are not used.
      for (Negotiation *n : {static_cast<Negotiation *>(&lcp_), static_cast<Negotiation *>(&ipcp_)})
        if (n->Deadline() != kClockNever)
          n->Timeout(n->Deadline());
    } else {
      ++state_.packetsIn;
      Dispatch({packet.protocol, packet.info});
    }
    if (lcp_.Finished())
      break;
  }
  state_.up = false;
  // An open LCP resets IPCP through Down(); the second call covers the case where LCP was not
  // open.
  lcp_.Reset();
  ipcp_.Reset();
}

int Link::Run() {
  // Returns -1 when the port can't be opened or set up, and 0 after a stop.
  if (!port_.Open(settings_.port, settings_.speed))
    return -1;
  while (!Stopped()) {
    state_.phase = kPppIdle;
    Bytes first;
    if (!Answer(first))
      continue; // a script step ran out of time: wait for the next call
    ++state_.calls;
    if (Call(first) == CallEnd::kStop)
      Terminate();
    state_.up = false;
    // Both must be back in Closed, with no timer left, before the next call is awaited.
    lcp_.Reset();
    ipcp_.Reset();
  }
  return 0;
}

} // namespace

void PppNegotiate(const PppLinkSettings &settings, PppLinkState &state,
                  const std::vector<PppPeerPacket> &packets) {
  // No stop handle is needed, because Negotiate() neither waits nor asks Stopped().
  Link link(settings, state, nullptr);
  link.Negotiate(packets);
  // Set last, as Lcp::Down() may just have put the phase back to kPppEstablish.
  state.phase = kPppDead;
}

int PppRunLink(const PppLinkSettings &settings, PppLinkState &state, HANDLE stop) {
  Link link(settings, state, stop);
  const int result = link.Run();
  state.up = false;
  state.phase = kPppDead;
  return result;
}

} // namespace host::net
