// Block link B end to end: the link B client at the far end of TCP port
// 1202, the link polled on the manual clock, the kernel and the dispatcher
// faked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "frame_recorder.h"
#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "host/net/port_map.h"
#include "link_fakes.h"
#include "link_fixture.h"
#include "plclink/online/links/block_link_state.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/links/route_link.h"
#include "plclink/online/links/route_link_state.h"
#include "plclink/online/transports/route_transport.h"
#include "tools/plcclient/link_b_client.h"

namespace {

using plcclient::RouteAck;
using plcclient::RouteFault;
using plcclient::RouteFrameIn;

constexpr std::uint32_t kStepMs = 2;
constexpr std::uint32_t kAckFlag = plcclient::kRouteAckFlag;
constexpr std::uint32_t kNakFlag = plcclient::kRouteNakFlag;
constexpr std::size_t kBlock = plcclient::kRouteBlockMax;

class RouteLink : public ::testing::Test {
protected:
  void SetUp() override {
    LinkA = BlockLinkState{};
    LinkB = RouteLinkState{};
    AnswerPending = 0;
    Kernel = KernelFake{};
    Dispatcher = DispatcherFake{};
    host::ClockSetManual(true);
    char pattern[] = "/tmp/route_link_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ + "/machine.ini") << "[PortMap]\n1202=0\n";
    ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
    RouteLinkReset(1);
    Connect();
  }
  void TearDown() override {
    Disconnect();
    RouteClose();
    std::system(("rm -rf " + folder_).c_str());
  }

  void Connect() {
    Disconnect();
    std::string error;
    transport_ =
        plcclient::TcpConnect("127.0.0.1", host::net::PublishedPort(true, RoutePort), error);
    ASSERT_TRUE(transport_) << error;
    plcclient::Pacer pacer;
    pacer.now = [] { return host::ClockNowMs(); };
    pacer.waitInput = [this](int) { Run(kStepMs); };
    client_ = std::make_unique<plcclient::LinkBClient>(*transport_, pacer);
  }
  void Disconnect() {
    client_.reset();
    transport_.reset();
  }
  void Run(std::uint32_t ms) {
    for (std::uint32_t done = 0; done < ms; done += kStepMs) {
      host::ClockAdvance(kStepMs);
      RouteLinkPoll();
    }
  }
  bool Next(RouteFrameIn &frame, std::uint32_t timeoutMs = 1000) {
    client_->SetTimeout(timeoutMs);
    bool got = client_->ReadFrame(frame);
    client_->SetTimeout(1000);
    return got;
  }
  // A download of layout 100 whose code (behind the 6-byte head) is `code`
  // bytes; the u32 at 24 of the code gives its size.
  static std::vector<std::uint8_t> Download(std::size_t code) {
    auto request = RequestBytes(100, 6 + code);
    std::uint32_t size = std::uint32_t(code);
    std::memcpy(&request[6 + 24], &size, 4);
    return request;
  }
  std::vector<std::uint8_t> CodeMemory(std::size_t bytes) const {
    return {Kernel.memory[0].begin(), Kernel.memory[0].begin() + long(bytes)};
  }

  std::string folder_;
  std::unique_ptr<plcclient::Transport> transport_;
  std::unique_ptr<plcclient::LinkBClient> client_;
};

// The answer's flags are the request's last block's with bits 0 and 2 set;
// bit 1 and the checksum follow the request's choice.
TEST_F(RouteLink, AnswerFollowsTheRequestsChecksumChoice) {
  for (bool checksum : {false, true}) {
    SCOPED_TRACE(checksum);
    Dispatcher = DispatcherFake{};
    Dispatcher.answer = RequestBytes(0, 10);
    client_->SetChecksum(checksum);
    auto request = RequestBytes(7, 10);
    ASSERT_TRUE(client_->SendRequest(request));
    RouteFrameIn f;
    ASSERT_TRUE(Next(f));
    ASSERT_TRUE(f.isBlock);
    ASSERT_EQ(Dispatcher.requests.size(), 1u);
    EXPECT_EQ(Dispatcher.requests[0], request);
    EXPECT_EQ(f.number, 1);
    EXPECT_EQ(f.flags, checksum ? 5u : 7u);
    if (checksum) {
      EXPECT_TRUE(f.checksumOk);
    } else {
      EXPECT_EQ(f.checksum, 0u);
    }
    EXPECT_EQ(f.data, Dispatcher.answer);
    ASSERT_TRUE(client_->SendAckFrame(kAckFlag, 1));
    ASSERT_TRUE(Next(f));
    EXPECT_FALSE(f.isBlock);
    EXPECT_EQ(f.number, 0);
    EXPECT_EQ(f.flags, kAckFlag);
    EXPECT_EQ(AnswerPending, 0);
  }
}

TEST_F(RouteLink, AnswersOfEverySizeGoInOneBlock) {
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(0x12345), kBlock}) {
    SCOPED_TRACE(size);
    Dispatcher.answer = RequestBytes(0, size);
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(client_->Request({3}, answer)) << client_->Error();
    EXPECT_EQ(answer, Dispatcher.answer);
  }
}

TEST_F(RouteLink, DownloadIsAcknowledgedBlockByBlockAndAnsweredAtTheEnd) {
  auto request = Download(300 * 1024 - 6);
  Dispatcher.answer = {0, 0};
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->Request(request, answer)) << client_->Error();
  EXPECT_EQ(client_->Acks(), (std::vector<RouteAck>{{1, kAckFlag}, {2, kAckFlag}}));
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(Dispatcher.requests[0].at(0), 100);
  EXPECT_EQ(Dispatcher.lengths[0], request.size()) << "the sum of the blocks";
  EXPECT_EQ(CodeMemory(request.size() - 6),
            std::vector<std::uint8_t>(request.begin() + 6, request.end()));
  EXPECT_EQ(StreamedImageLength, request.size() - 6);
}

TEST_F(RouteLink, ResumedDownloadContinuesBehindItsLastBlock) {
  auto request = Download(4 * kBlock - 1000);
  for (std::uint16_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(client_->SendBlock(n, request.data() + (n - 1) * kBlock, kBlock, 0));
    RouteFrameIn ack;
    ASSERT_TRUE(Next(ack));
    EXPECT_EQ(ack.number, n);
  }
  Disconnect();
  Connect();
  ASSERT_TRUE(client_->SendRequest(request, {}, 3)) << client_->Error();
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->FetchAnswer(answer)) << client_->Error();
  EXPECT_EQ(client_->Acks(), (std::vector<RouteAck>{{3, kAckFlag}}));
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(CodeMemory(request.size() - 6),
            std::vector<std::uint8_t>(request.begin() + 6, request.end()));
}

// Every bad block is refused with the number the link expects; sent again
// intact it is taken.
TEST_F(RouteLink, BadBlocksAreRefusedWithTheExpectedNumber) {
  client_->SetBlockSize(100);
  auto request = RequestBytes(7, 250);
  const std::vector<RouteAck> nakAtTwo{{1, kAckFlag}, {2, kNakFlag}, {2, kAckFlag}};
  for (RouteFault fault : {RouteFault::kBadChecksum, RouteFault::kWrongNumber,
                           RouteFault::kBadMagic, RouteFault::kOversizedLength}) {
    SCOPED_TRACE(int(fault));
    Dispatcher = DispatcherFake{};
    client_->ClearAcks();
    ASSERT_TRUE(client_->SendRequest(request, {fault, 2})) << client_->Error();
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(client_->FetchAnswer(answer)) << client_->Error();
    EXPECT_EQ(client_->Acks(), nakAtTwo);
    ASSERT_EQ(Dispatcher.requests.size(), 1u);
    EXPECT_EQ(Dispatcher.requests[0], request);
  }
}

TEST_F(RouteLink, ABadLastBlockIsRefusedAndTakenWhenSentAgain) {
  std::vector<std::uint8_t> answer;
  Dispatcher.answer = {1, 2, 3};
  ASSERT_TRUE(client_->SendRequest({9, 9}, {RouteFault::kBadChecksum, 1}));
  ASSERT_TRUE(client_->FetchAnswer(answer)) << client_->Error();
  EXPECT_EQ(client_->Acks(), (std::vector<RouteAck>{{1, kNakFlag}}));
  EXPECT_EQ(answer, Dispatcher.answer);
}

TEST_F(RouteLink, FourFailuresDropTheRequest) {
  const std::uint8_t data[] = {7, 1, 2};
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(client_->SendBlock(1, data, sizeof data, 1, RouteFault::kBadChecksum));
  std::vector<std::uint32_t> flags;
  RouteFrameIn f;
  while (Next(f, 300))
    flags.push_back(f.flags);
  EXPECT_EQ(flags, std::vector<std::uint32_t>(4, kNakFlag));
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->Request({7, 1, 2}, answer)) << client_->Error();
  EXPECT_EQ(Dispatcher.requests.size(), 1u);
}

TEST_F(RouteLink, RefusedAnswersAreSentAgainAtMostThreeTimes) {
  Dispatcher.answer = RequestBytes(0, 40);
  client_->SetAnswerNaks(1);
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->Request({3}, answer)) << client_->Error();
  EXPECT_EQ(answer, Dispatcher.answer);

  ASSERT_TRUE(client_->SendRequest({3}));
  RouteFrameIn f;
  unsigned sent = 0;
  while (Next(f, 300) && f.isBlock) {
    ++sent;
    ASSERT_TRUE(client_->SendAckFrame(kNakFlag, 1));
  }
  EXPECT_EQ(sent, 4u) << "the answer and three resends";
  EXPECT_EQ(AnswerPending, 0);
  ASSERT_TRUE(client_->Request({4}, answer)) << client_->Error();
}

// Bytes a peer sends ahead stay for the frames that follow; half a frame
// waits however long its rest takes.
TEST_F(RouteLink, NothingIsLostOrTimedOutBetweenFrames) {
  client_->SetBlockSize(64);
  auto request = RequestBytes(7, 200);
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->SendBlock(1, request.data(), 64, 0));
  ASSERT_TRUE(client_->SendBlock(2, request.data() + 64, 64, 0));
  ASSERT_TRUE(client_->SendBlock(3, request.data() + 128, 64, 0));
  RouteFrameIn f;
  for (std::uint16_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(Next(f));
    EXPECT_EQ(f.number, n);
    EXPECT_EQ(f.flags, kAckFlag);
  }
  // Block 4, the last, without a checksum, in two halves far apart.
  std::vector<std::uint8_t> frame(24, 0);
  frame[0] = frame[1] = 0xCC;
  frame[2] = 4;
  frame[4] = 8;
  frame[20] = 3;
  frame.insert(frame.end(), request.begin() + 192, request.end());
  ASSERT_TRUE(client_->SendRaw({frame.begin(), frame.begin() + 20}));
  EXPECT_FALSE(Next(f, 3000));
  ASSERT_TRUE(client_->SendRaw({frame.begin() + 20, frame.end()}));
  ASSERT_TRUE(client_->FetchAnswer(answer)) << client_->Error();
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(Dispatcher.requests[0], request);
}

// The next request right behind the acknowledgement of the last answer is
// served, wherever the line cuts the stream.
TEST_F(RouteLink, FramesSentAheadAreServedInTurnWhereverTheStreamIsCut) {
  Dispatcher.answer = RequestBytes(0, 5);
  const std::vector<std::vector<std::uint8_t>> requests = {RequestBytes(7, 20),
                                                           RequestBytes(8, 30)};
  FrameRecorder recorder;
  plcclient::LinkBClient writer(recorder, plcclient::Pacer{});
  for (const auto &request : requests) {
    writer.SendBlock(1, request.data(), request.size(), 1);
    writer.SendAckFrame(kAckFlag, 1); // takes the answer's only block
  }
  const std::vector<std::uint8_t> stream = recorder.Take();
  plcclient::LinkBClient reader(*transport_, PatientPacer([this] { Run(kStepMs); }));
  ForEachCut(
      reader, stream, [this] { Run(4); },
      [&] {
        for (std::size_t i = 0; i < requests.size(); ++i) {
          RouteFrameIn answer, closing;
          ASSERT_TRUE(reader.ReadFrame(answer) && reader.ReadFrame(closing))
              << "request " << i << ": " << reader.Error();
          EXPECT_TRUE(answer.isBlock && answer.checksumOk);
          EXPECT_EQ(answer.data, Dispatcher.answer);
          EXPECT_EQ((RouteAck{closing.number, closing.flags}), (RouteAck{0, kAckFlag}));
        }
        EXPECT_EQ(Dispatcher.requests, requests);
        EXPECT_EQ(AnswerPending, 0);
      });
}

TEST_F(RouteLink, APeerGoneMidFrameLeavesNothingBehind) {
  Dispatcher.answer = {0, 0};
  ASSERT_FALSE(client_->SendRequest(RequestBytes(7, 300), {RouteFault::kDisconnectMidFrame, 1}));
  Run(50);
  Connect();
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->Request({5, 1}, answer)) << client_->Error();
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(Dispatcher.requests[0], (std::vector<std::uint8_t>{5, 1}));
}

TEST_F(RouteLink, TenSecondsOfSilenceEndTheLinkOnce) {
  Run(20000);
  EXPECT_EQ(Dispatcher.silences[kLinkB], 0u) << "no data header seen yet";
  ASSERT_TRUE(client_->SendBlock(1, RequestBytes(7, 4).data(), 4, 0));
  Run(9900);
  EXPECT_EQ(Dispatcher.silences[kLinkB], 0u);
  Run(200);
  EXPECT_EQ(Dispatcher.silences[kLinkB], 1u);
  Run(30000);
  EXPECT_EQ(Dispatcher.silences[kLinkB], 1u);
  EXPECT_EQ(Dispatcher.silences[kLinkA], 0u);
  EXPECT_FALSE(RouteLinkRequestOpen());
}

// A download in blocks of 100 bytes whose last block is short, and the
// stream of all its blocks as a client that sends ahead puts them on the
// wire.
struct StreamedDownload {
  static constexpr std::size_t kBytes = 100;
  explicit StreamedDownload(std::uint8_t code) : request(RequestBytes(code, 3 * kBytes - 40)) {
    const std::uint32_t codeSize = std::uint32_t(request.size() - 6);
    std::memcpy(&request[6 + 24], &codeSize, 4);
    FrameRecorder recorder;
    plcclient::LinkBClient writer(recorder, plcclient::Pacer{});
    for (std::size_t n = 1; n <= 3; ++n) {
      const std::size_t at = (n - 1) * kBytes;
      writer.SendBlock(std::uint16_t(n), request.data() + at, std::min(kBytes, request.size() - at),
                       n == 3 ? 1 : 0);
    }
    stream = recorder.Take();
  }
  std::vector<std::uint8_t> request, stream;
};

// A block's head is read on its own: a block that has not begun when the
// poll comes takes two.
void PollBlock() {
  RouteLinkPoll();
  RouteLinkPoll();
}

// While a download streams into the code memory no program runs, and the
// link serves its blocks back to back as they come: wherever TCP cuts the
// stream, what was sent ahead is served at once, and the rest when it comes,
// whole.
TEST_F(RouteLink, StreamingDownloadIsServedBackToBackWhereverTheStreamIsCut) {
  const StreamedDownload download(100);
  Dispatcher.answer = {0, 0};
  RealTime realTime;
  plcclient::LinkBClient reader(*transport_, PatientPacer(RouteLinkPoll));
  const std::vector<std::size_t> cuts = {0, 1, 23, 24, 80, 124, 125, 147, 148, 200, 248, 300};
  ForEachCut(reader, download.stream, cuts, PollBlock, [&] {
    PollBlock();
    ASSERT_EQ(Dispatcher.requests.size(), 1u);
    EXPECT_EQ(CodeMemory(download.request.size() - 6),
              std::vector<std::uint8_t>(download.request.begin() + 6, download.request.end()));
    std::fill(Kernel.memory[0].begin(), Kernel.memory[0].end(), 0);
    for (std::uint16_t n = 1; n <= 2; ++n) {
      RouteFrameIn ack;
      ASSERT_TRUE(reader.ReadFrame(ack)) << reader.Error();
      EXPECT_EQ((RouteAck{ack.number, ack.flags}), (RouteAck{n, kAckFlag}));
    }
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(reader.FetchAnswer(answer)) << reader.Error();
  });
}

// An online change streams while the program runs: its blocks wait for the
// loop, one a poll, even when they were all sent ahead.
TEST_F(RouteLink, OnlineChangeIsServedOneBlockAPoll) {
  const StreamedDownload change(34);
  RealTime realTime;
  ASSERT_TRUE(client_->SendRaw(change.stream));
  for (std::uint16_t n = 1; n <= 2; ++n) {
    PollBlock();
    RouteFrameIn ack;
    ASSERT_TRUE(client_->ReadFrame(ack)) << client_->Error();
    EXPECT_EQ((RouteAck{ack.number, ack.flags}), (RouteAck{n, kAckFlag}));
  }
  EXPECT_TRUE(Dispatcher.requests.empty());
  PollBlock();
  EXPECT_EQ(Dispatcher.requests.size(), 1u);
}

// A peer gone in the middle of a block ends the poll that waited for it; a
// new peer's download is served whole. (A resume goes on at whole blocks of
// 128 KiB.)
TEST_F(RouteLink, PeerGoneMidStreamEndsThePollAndTheNextPeerIsServed) {
  const StreamedDownload download(100);
  Dispatcher.answer = {0, 0};
  RealTime realTime;
  ASSERT_TRUE(client_->SendRaw({download.stream.begin(), download.stream.begin() + 2 * 124 + 20}));
  Disconnect();
  PollBlock();
  ASSERT_EQ(LinkB.expectedBlock, 3);
  Connect();
  client_ = std::make_unique<plcclient::LinkBClient>(*transport_, PatientPacer(RouteLinkPoll));
  client_->SetBlockSize(StreamedDownload::kBytes);
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->Request(download.request, answer)) << client_->Error();
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(CodeMemory(download.request.size() - 6),
            std::vector<std::uint8_t>(download.request.begin() + 6, download.request.end()));
}

} // namespace
