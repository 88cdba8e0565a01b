// Link A's TCP transport: clients coming and going, a port that cannot be had,
// a peer that reads slowly, and the clock wrapping under the time-outs.
#include <arpa/inet.h>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/kernel/clock.h"
#include "host/kernel/console.h"
#include "host/kernel/machine.h"
#include "host/net/port_map.h"
#include "host/net/socket_table.h"
#include "plclink/online/links/block_link.h"
#include "plclink/online/transports/link_transport.h"
#include "tests/plclink/online/links/link_fixture.h"

namespace {

using plcclient::Frame;

// The count includes ".", ".." and the descriptor opendir itself uses, so it is only good for
// comparing two calls. It is 0 if the directory cannot be opened.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d))
      ++n;
    closedir(d);
  }
  return n;
}

using LinkTcp = LinkFixture;

TEST_F(LinkTcp, HundredReconnectsLeaveNothingOpen) {
  Disconnect();
  Run(4);
  // The baseline is taken with no client connected and after Run(4) has let the link notice the
  // loss. Each round below ends in the same state, so equal counts mean that nothing was left
  // behind.
  std::size_t sockets = host::net::SocketCount(), descriptors = OpenDescriptors();
  Dispatcher.answer = {0, 0};
  for (int i = 0; i < 100; ++i) {
    Connect();
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(client_->Request({1}, answer)) << i << ": " << client_->Error();
    Disconnect();
    Run(4);
  }
  EXPECT_EQ(host::net::SocketCount(), sockets);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(Dispatcher.requests.size(), 100u);
}

// A new descriptor gets the lowest free number, so with 0 closed the link may be given socket 0
// and has to treat it as valid. The transport is closed first so that BlockLinkReset opens its
// socket while 0 is free.
TEST_F(LinkTcp, WorksWithStandardInputClosed) {
  Disconnect();
  LinkTransportClose();
  int saved = dup(0);
  close(0);
  BlockLinkReset(1);
  Connect();
  Dispatcher.answer = {0, 0, 7};
  std::vector<std::uint8_t> answer;
  // The result is only kept here: a failing ASSERT would leave the test before standard input is
  // restored.
  bool ok = client_->Request({2}, answer);
  dup2(saved, 0);
  close(saved);
  ASSERT_TRUE(ok) << client_->Error();
  EXPECT_EQ(answer, Dispatcher.answer);
}

// The system completes the second connection while the link still serves the first client. The
// frame sent on it stays unread until then and must be answered later without being sent again.
TEST_F(LinkTcp, SecondClientWaitsUntilTheFirstHasGone) {
  std::string error;
  auto second = plcclient::TcpConnect("127.0.0.1", host::net::PublishedPort(true, 1200), error);
  ASSERT_TRUE(second) << error;
  // Whenever the second client waits, the pacer runs the link, as both live in this thread.
  plcclient::Pacer pacer{[] { return host::ClockNowMs(); }, [this](int) { Run(2); }};
  plcclient::LinkAClient other(*second, pacer);
  other.SetTimeout(300);
  ASSERT_TRUE(other.SendBlock(1, std::vector<std::uint8_t>{6}.data(), 1, true));
  Frame f;
  EXPECT_FALSE(other.ReadFrame(f));
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->Request({5}, answer)) << client_->Error();
  Disconnect();
  ASSERT_TRUE(other.ReadFrame(f)) << other.Error();
  EXPECT_EQ(f.code, plcclient::kAck);
  EXPECT_EQ(f.number, 1);
  ASSERT_EQ(Dispatcher.requests.size(), 2u);
  EXPECT_EQ(Dispatcher.requests[1], std::vector<std::uint8_t>{6});
}

// The new connection has to start with an empty frame. Bytes kept from the lost client would be
// joined to the new block 1 and spoil it, so exactly one ACK and one request are expected.
TEST_F(LinkTcp, HalfAFrameOfALostClientIsDropped) {
  auto request = RequestBytes(9, 100);
  client_->SendBlock(1, request.data(), request.size(), true,
                     plcclient::Fault::kDisconnectMidFrame);
  Connect();
  ASSERT_TRUE(client_->SendRequest(request)) << client_->Error();
  EXPECT_EQ(client_->Acks(), (std::vector<plcclient::Ack>{{plcclient::kAck, 1}}));
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(Dispatcher.requests[0], request);
}

TEST_F(LinkTcp, PortInUseIsReportedAndTakenOnceFree) {
  Disconnect();
  LinkTransportClose();
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in a is still 0, so the system picks a free one; getsockname then tells which, and
  // the port map sends 1200 there.
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof a;
  getsockname(holder, reinterpret_cast<sockaddr *>(&a), &length);
  std::uint16_t port = ntohs(a.sin_port);
  std::ofstream(folder_ + "/machine.ini") << "[PortMap]\n1200=" << port << "\n";
  ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
  {
    host::ConsoleCapture capture;
    BlockLinkReset(1);
    EXPECT_EQ(capture.Stop(), "Socket error bind\n");
  }
  // The holder never had a connection, so closing it frees the port at once for the second reset.
  close(holder);
  BlockLinkReset(1);
  std::string error;
  transport_ = plcclient::TcpConnect("127.0.0.1", port, error);
  ASSERT_TRUE(transport_) << error;
}

// If the low 32 bits of the clock are 1000, it is advanced by 4294965996 to 4294966996, which is
// 300 short of the wrap. The wait for the rest of block 2 then starts before the wrap and ends
// after it: no NAK in the first 400 ms, one in the next 200. The logout must likewise come once,
// and not early.
TEST_F(LinkTcp, TimeOutsHoldAcrossTheClockWrap) {
  // 300 ms before the millisecond count wraps.
  host::ClockAdvance(0x100000000ull - 300 - (host::ClockNowMs() & 0xFFFFFFFFu));
  auto request = RequestBytes(9, 200);
  SendBlocks(request, 1, 1);
  ASSERT_TRUE(
      client_->SendBlock(2, request.data() + 128, 72, true, plcclient::Fault::kPartialThenSilence));
  Frame f;
  EXPECT_FALSE(Next(f, 400));
  ASSERT_TRUE(Next(f, 200));
  EXPECT_EQ(f.code, plcclient::kNak);
  Run(9000);
  EXPECT_EQ(Dispatcher.logouts, 0u);
  Run(1000);
  EXPECT_EQ(Dispatcher.logouts, 1u);
}

// The answer has 131,072 bytes and the client takes at most 50 at a time, which makes at least
// 2,622 reads. The link has to hold the rest and go on sending while the client reads.
TEST_F(LinkTcp, LargeAnswerReachesASlowReaderWhole) {
  Dispatcher.answer = RequestBytes(0, 0x20000);
  client_->SetReadChunk(50);
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->Request({3}, answer)) << client_->Error();
  EXPECT_TRUE(answer == Dispatcher.answer);
}

} // namespace
