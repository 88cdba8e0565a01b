/*
 * Sets up link A with fresh global state and a client at its far end, and drives both from one
 * thread. The client's pacer calls Run whenever it waits, and Run advances the manual clock and
 * polls the link, so a blocking client call is what makes the link work. Start must finish its
 * settings before it resets the link and connects.
 */
#include "link_fixture.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "host/kernel/serial_ports.h"
#include "host/net/port_map.h"
#include "plclink/kernel/plc_start_settings.h"
#include "plclink/online/links/block_link.h"
#include "plclink/online/links/block_link_state.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/links/route_link_state.h"
#include "plclink/online/transports/link_transport.h"

namespace {
constexpr std::uint32_t kStepMs = 2;
}

std::vector<std::uint8_t> RequestBytes(std::uint8_t code, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // Values run from 1 to 0x50, below both frame bytes; i = 12 gives 84 % 80 + 1 = 5. The pattern
  // repeats every 80 bytes, so neighbouring 128-byte blocks differ and a misplaced one shows.
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(1 + (i * 7) % 0x50);
  if (count)
    bytes[0] = code;
  return bytes;
}

plcclient::Pacer PatientPacer(std::function<void()> step) {
  plcclient::Pacer pacer;
  pacer.now = [] { return host::ClockNowMs(); };
  pacer.waitInput = [step = std::move(step)](int fd) {
    int on = 1;
    // Linux does not keep this option set for good, so it is set again before every wait.
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    pollfd input{fd, POLLIN, 0};
    poll(&input, 1, 1);
    step();
  };
  return pacer;
}

// Create it in the test body: Start, run by SetUp, switches the clock back to manual.
RealTime::RealTime() {
  host::ClockSetManual(false);
}

RealTime::~RealTime() {
  host::ClockSetManual(true);
}

void ForEachCut(plcclient::LinkClient &client, const std::vector<std::uint8_t> &stream,
                const std::function<void()> &poll, const std::function<void()> &check) {
  // Cuts run from 0 to size - 1, so the first write may be empty but the second never is.
  std::vector<std::size_t> cuts(stream.size());
  for (std::size_t cut = 0; cut < cuts.size(); ++cut)
    cuts[cut] = cut;
  ForEachCut(client, stream, cuts, poll, check);
}

void ForEachCut(plcclient::LinkClient &client, const std::vector<std::uint8_t> &stream,
                const std::vector<std::size_t> &cuts, const std::function<void()> &poll,
                const std::function<void()> &check) {
  for (std::size_t cut : cuts) {
    // A fatal failure inside check leaves only check, so the loop has to look for it before the
    // next cut.
    if (::testing::Test::HasFatalFailure())
      return;
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Dispatcher.requests.clear();
    ASSERT_TRUE(client.SendRaw({stream.begin(), stream.begin() + long(cut)}));
    poll();
    ASSERT_TRUE(client.SendRaw({stream.begin() + long(cut), stream.end()}));
    // Nothing polls after the second write, so check must drive the link itself before it looks at
    // results.
    check();
  }
}

void LinkFixture::Start(Wire wire, std::uint8_t comPort) {
  wire_ = wire;
  LinkA = BlockLinkState{};
  LinkB = RouteLinkState{};
  AnswerPending = 0;
  Kernel = KernelFake{};
  Dispatcher = DispatcherFake{};
  host::ClockSetManual(true);
  // mkdtemp writes the real name into this array, so it cannot be a string literal.
  char pattern[] = "/tmp/block_link_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
  std::ofstream(folder_ + "/machine.ini") << "[PortMap]\n1200=0\n";
  ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
  EthLinkFlag = wire == Wire::kTcp;
  ComPort = comPort;
  ComSpeed = 38400;
  EthPort = 1200;
  BlockLinkReset(1);
  Connect();
}

void LinkFixture::TearDown() {
  Disconnect();
  LinkTransportClose();
  std::system(("rm -rf " + folder_).c_str());
}

void LinkFixture::Connect() {
  Disconnect();
  std::string error;
  if (wire_ == Wire::kTcp)
    transport_ = plcclient::TcpConnect("127.0.0.1", host::net::PublishedPort(true, EthPort), error);
  else
    transport_ = plcclient::SerialOpen(host::SerialPeerPath(ComPort), ComSpeed, error);
  ASSERT_TRUE(transport_) << error;
  plcclient::Pacer pacer;
  pacer.now = [] { return host::ClockNowMs(); };
  // Each wait costs 2 ms of manual time, so a 1000 ms time-out ends after about 500 waits, however
  // long they really take.
  pacer.waitInput = [this](int) { Run(kStepMs); };
  client_ = std::make_unique<plcclient::LinkAClient>(*transport_, pacer);
}

void LinkFixture::Disconnect() {
  // The client was built on *transport_, so it must go first.
  client_.reset();
  transport_.reset();
}

void LinkFixture::Run(std::uint32_t ms) {
  // Time moves in whole steps: Run(3) advances 4 ms.
  for (std::uint32_t done = 0; done < ms; done += kStepMs) {
    host::ClockAdvance(kStepMs);
    BlockLinkPoll();
    // The serial line's threads move bytes in real time between the steps.
    if (wire_ == Wire::kSerial)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

void LinkFixture::WaitUntilHeld(std::uint32_t bytes) {
  // Over TCP the clock stands still here, so no manual time passes for the link while the bytes
  // arrive. The pass limit ends a wait for bytes that never come.
  for (int i = 0; i < 10000 && LinkA.input.count < bytes; ++i) {
    BlockLinkPoll();
    if (wire_ == Wire::kSerial) {
      host::ClockAdvance(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  ASSERT_EQ(LinkA.input.count, bytes);
}

bool LinkFixture::Next(plcclient::Frame &frame, std::uint32_t timeoutMs) {
  client_->SetTimeout(timeoutMs);
  bool got = client_->ReadFrame(frame);
  // Back to the usual time-out, so a special one does not carry over to later client calls.
  client_->SetTimeout(1000);
  return got;
}

void LinkFixture::SendBlocks(const std::vector<std::uint8_t> &request, unsigned first,
                             unsigned last) {
  // Rounds up: 300 bytes make 3 blocks, the third at 256 with 44 bytes. Blocks count from 1, and
  // last must not exceed this number, or the unsigned size left would wrap.
  std::size_t blocks = (request.size() + 127) / 128;
  for (unsigned n = first; n <= last; ++n) {
    std::size_t at = (n - 1) * 128;
    std::size_t count = std::min<std::size_t>(128, request.size() - at);
    ASSERT_TRUE(
        client_->SendBlock(static_cast<std::uint16_t>(n), request.data() + at, count, n == blocks));
    plcclient::Frame ack;
    ASSERT_TRUE(Next(ack));
    EXPECT_EQ(ack.code, plcclient::kAck);
    EXPECT_EQ(ack.number, n);
  }
}
