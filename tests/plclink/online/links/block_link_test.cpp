// Block link A end to end: the client at the far end of the TCP port or the
// pseudo-terminal, the link polled on the manual clock.
#include <cstring>

#include "frame_recorder.h"
#include "link_fixture.h"
#include "plclink/online/links/block_link.h"
#include "plclink/online/links/block_link_state.h"
#include "plclink/online/links/online_buffers.h"

namespace {

using plcclient::Ack;
using plcclient::Fault;
using plcclient::Frame;
using plcclient::kAck;
using plcclient::kNak;

class BlockLink : public LinkFixture, public ::testing::WithParamInterface<Wire> {
protected:
  void SetUp() override { Start(GetParam()); }
};

std::string WireName(const ::testing::TestParamInfo<Wire> &info) {
  return info.param == Wire::kTcp ? "Tcp" : "Serial";
}
INSTANTIATE_TEST_SUITE_P(Wires, BlockLink, ::testing::Values(Wire::kTcp, Wire::kSerial), WireName);

TEST_P(BlockLink, RequestInThreeBlocksReachesTheDispatcherWhole) {
  auto request = RequestBytes(7, 300);
  Dispatcher.answer = RequestBytes(0, 256);
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->Request(request, answer)) << client_->Error();
  EXPECT_EQ(client_->Acks(), (std::vector<Ack>{{kAck, 1}, {kAck, 2}, {kAck, 3}}));
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(Dispatcher.requests[0], request);
  EXPECT_EQ(answer, Dispatcher.answer);
  EXPECT_EQ(AnswerPending, 0);
}

// The answer's blocks as they travel: lengths, numbers, last flags, and the
// closing frame after the last acknowledgement.
TEST_P(BlockLink, AnswersGoOutInBlocksAndAClosingFrame) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> blocks;
  };
  for (const Case &c : std::vector<Case>{
           {0, {0}}, {1, {1}}, {128, {128}}, {256, {128, 128}}, {300, {128, 128, 44}}}) {
    SCOPED_TRACE(c.size);
    Dispatcher.answer = RequestBytes(0, c.size);
    ASSERT_TRUE(client_->SendRequest({3}));
    ASSERT_TRUE(client_->SendAckFrame(kAck, 0));
    std::vector<std::uint8_t> got;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      Frame f;
      ASSERT_TRUE(Next(f));
      ASSERT_TRUE(f.isBlock);
      EXPECT_TRUE(f.checksumOk);
      EXPECT_EQ(f.number, i + 1);
      EXPECT_EQ(f.data.size(), c.blocks[i]);
      EXPECT_EQ(f.last, i + 1 == c.blocks.size());
      got.insert(got.end(), f.data.begin(), f.data.end());
      ASSERT_TRUE(client_->SendAckFrame(kAck, f.number));
    }
    Frame closing;
    ASSERT_TRUE(Next(closing));
    EXPECT_FALSE(closing.isBlock);
    EXPECT_EQ(closing.code, kAck);
    EXPECT_EQ(closing.number, 0);
    EXPECT_EQ(got, Dispatcher.answer);
  }
}

TEST_P(BlockLink, BadFramesAreRefusedWithTheExpectedBlock) {
  struct Case {
    Fault fault;
    std::vector<Ack> acks;
  };
  const std::vector<Ack> nakAtTwo{{kAck, 1}, {kNak, 2}, {kAck, 2}, {kAck, 3}};
  for (const Case &c : std::vector<Case>{{Fault::kBadChecksum, nakAtTwo},
                                         {Fault::kWrongNumber, nakAtTwo},
                                         {Fault::kOversizedLength, nakAtTwo},
                                         {Fault::kPartialThenSilence, nakAtTwo},
                                         {Fault::kJunk, {{kAck, 1}, {kAck, 2}, {kAck, 3}}}}) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    Dispatcher.requests.clear();
    client_->ClearAcks();
    auto request = RequestBytes(9, 300);
    ASSERT_TRUE(client_->SendRequest(request, {c.fault, 2})) << client_->Error();
    EXPECT_EQ(client_->Acks(), c.acks);
    ASSERT_EQ(Dispatcher.requests.size(), 1u);
    EXPECT_EQ(Dispatcher.requests[0], request);
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(client_->FetchAnswer(answer)) << client_->Error();
  }
}

TEST_P(BlockLink, FiveBadFramesGetFourNaksThenSilence) {
  auto request = RequestBytes(9, 20);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(client_->SendBlock(1, request.data(), request.size(), true, Fault::kBadChecksum));
    Frame f;
    if (i < 4) {
      ASSERT_TRUE(Next(f)) << i;
      EXPECT_EQ(f.code, kNak);
      EXPECT_EQ(f.number, 1);
    } else {
      EXPECT_FALSE(Next(f));
    }
  }
  EXPECT_TRUE(Dispatcher.requests.empty());
  // The next block 1 starts a new request.
  ASSERT_TRUE(client_->SendRequest(request)) << client_->Error();
  EXPECT_EQ(Dispatcher.requests.size(), 1u);
}

TEST_P(BlockLink, PartialFrameIsRefusedAfterHalfASecondOfSilence) {
  auto request = RequestBytes(9, 200);
  SendBlocks(request, 1, 1);
  ASSERT_TRUE(client_->SendBlock(2, request.data() + 128, 72, true, Fault::kPartialThenSilence));
  WaitUntilHeld(40);
  Frame f;
  EXPECT_FALSE(Next(f, 400));
  ASSERT_TRUE(Next(f, 200));
  EXPECT_EQ(f.code, kNak);
  EXPECT_EQ(f.number, 2);
  ASSERT_TRUE(client_->SendRequest(request, {}, 2)) << client_->Error();
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(Dispatcher.requests[0], request);
}

TEST_P(BlockLink, TenSecondsOfSilenceLogOutOnce) {
  Run(20000);
  EXPECT_EQ(Dispatcher.logouts, 0u) << "no block header seen yet";
  ASSERT_TRUE(client_->SendRequest({5}));
  Run(9900);
  EXPECT_EQ(Dispatcher.logouts, 0u);
  Run(200);
  EXPECT_EQ(Dispatcher.logouts, 1u);
  Run(30000);
  EXPECT_EQ(Dispatcher.logouts, 1u);
}

// A client that sends on without waiting (the next request right behind its
// acknowledgement of the last answer) is served frame by frame, wherever
// TCP cuts the stream. (A serial line drops what waits in the port when the
// panel answers.)
TEST_F(LinkFixture, FramesSentAheadAreServedInTurnWhereverTheStreamIsCut) {
  Dispatcher.answer = RequestBytes(0, 5);
  const std::vector<std::vector<std::uint8_t>> requests = {RequestBytes(7, 20),
                                                           RequestBytes(8, 30)};
  FrameRecorder recorder;
  plcclient::LinkAClient writer(recorder, plcclient::Pacer{});
  for (const auto &request : requests) {
    writer.SendBlock(1, request.data(), request.size(), true);
    writer.SendAckFrame(kAck, 0); // fetches the answer
    writer.SendAckFrame(kAck, 1); // takes its only block
  }
  const std::vector<std::uint8_t> stream = recorder.Take();
  plcclient::LinkAClient reader(*transport_, PatientPacer([this] { Run(2); }));
  ForEachCut(
      reader, stream, [this] { Run(4); },
      [&] {
        for (std::size_t i = 0; i < requests.size(); ++i) {
          Frame ack, answer, closing;
          ASSERT_TRUE(reader.ReadFrame(ack) && reader.ReadFrame(answer) &&
                      reader.ReadFrame(closing))
              << "request " << i << ": " << reader.Error();
          EXPECT_EQ((Ack{ack.code, ack.number}), (Ack{kAck, 1}));
          EXPECT_TRUE(answer.isBlock && answer.last);
          EXPECT_EQ(answer.data, Dispatcher.answer);
          EXPECT_EQ((Ack{closing.code, closing.number}), (Ack{kAck, 0}));
        }
        EXPECT_EQ(Dispatcher.requests, requests);
        EXPECT_EQ(AnswerPending, 0);
      });
}

TEST_P(BlockLink, ResumedDownloadContinuesAtItsOffset) {
  // Download: service code, five bytes of head, then the code, whose size the
  // u32 at 24 gives.
  auto request = RequestBytes(100, 20 * 128 + 50);
  std::uint32_t codeSize = std::uint32_t(request.size() - 6);
  std::memcpy(&request[6 + 24], &codeSize, 4);
  SendBlocks(request, 1, 7);
  Disconnect();
  Run(10100);
  ASSERT_EQ(Dispatcher.logouts, 1u);
  Connect();
  ASSERT_TRUE(client_->SendRequest(request, {}, 7)) << client_->Error();
  EXPECT_EQ(client_->Acks().front(), (Ack{kAck, 7}));
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(Dispatcher.requests[0].at(0), 100);
  std::vector<std::uint8_t> code(Kernel.memory[0].begin(), Kernel.memory[0].begin() + codeSize);
  EXPECT_TRUE(code == std::vector<std::uint8_t>(request.begin() + 6, request.end()));
  EXPECT_EQ(StreamedImageLength, codeSize);
}

// A resume behind blocks the panel never stored leaves a gap: the image
// counts only up to it, and its completion refuses what lies behind. (A new
// TCP client may resume at once.)
TEST_F(LinkFixture, ResumeBehindAGapCountsTheImageUpToTheGap) {
  auto request = RequestBytes(100, 20 * 128 + 50);
  std::uint32_t codeSize = std::uint32_t(request.size() - 6);
  std::memcpy(&request[6 + 24], &codeSize, 4);
  SendBlocks(request, 1, 5);
  EXPECT_EQ(StreamedImageLength, 5 * 128 - 6u);
  Connect();
  ASSERT_TRUE(client_->SendRequest(request, {}, 7)) << client_->Error();
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(StreamedImageLength, 5 * 128 - 6u);
  // The next download starts counting afresh.
  Connect();
  ASSERT_TRUE(client_->SendRequest(request)) << client_->Error();
  EXPECT_EQ(StreamedImageLength, codeSize);
}

// The links share the request and answer buffers: a request waits while the
// other link owns the answer, and goes on when that answer is done.
TEST_P(BlockLink, RequestWaitsWhileTheOtherLinkOwnsTheAnswer) {
  AnswerPending = kLinkB;
  Dispatcher.answer = {0, 0, 42};
  const std::uint8_t code = 4;
  ASSERT_TRUE(client_->SendBlock(1, &code, 1, true));
  Frame f;
  EXPECT_FALSE(Next(f, 300));
  EXPECT_TRUE(Dispatcher.requests.empty());
  AnswerPending = kLinkNone;
  ASSERT_TRUE(Next(f));
  EXPECT_EQ(f.code, kAck);
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->FetchAnswer(answer)) << client_->Error();
  EXPECT_EQ(answer, Dispatcher.answer);
}

TEST_F(LinkFixture, RequestBeyondTheBufferIsRefused) {
  auto request = RequestBytes(9, kOnlineBufferSize + 1);
  client_->SetRetries(0);
  EXPECT_FALSE(client_->SendRequest(request));
  EXPECT_EQ(client_->Acks().back(), (Ack{kNak, 1025}));
  EXPECT_TRUE(Dispatcher.requests.empty());
}

// A download of layout 100 in `blocks` blocks, the last one short, and the
// stream of all its blocks as a client that sends ahead puts them on the wire.
struct StreamedDownload {
  explicit StreamedDownload(std::uint8_t code, std::size_t blocks)
      : request(RequestBytes(code, blocks * 128 - 40)) {
    const std::uint32_t codeSize = std::uint32_t(request.size() - 6);
    std::memcpy(&request[6 + 24], &codeSize, 4);
    FrameRecorder recorder;
    plcclient::LinkAClient writer(recorder, plcclient::Pacer{});
    for (std::size_t n = 1; n <= blocks; ++n) {
      const std::size_t at = (n - 1) * 128;
      writer.SendBlock(std::uint16_t(n), request.data() + at,
                       std::min<std::size_t>(128, request.size() - at), n == blocks);
    }
    stream = recorder.Take();
  }
  // The code as the code memory should hold it.
  std::vector<std::uint8_t> Code() const { return {request.begin() + 6, request.end()}; }
  std::vector<std::uint8_t> Stored() const {
    return {Kernel.memory[0].begin(), Kernel.memory[0].begin() + long(request.size() - 6)};
  }
  std::vector<std::uint8_t> request, stream;
};

// While a download streams into the code memory no program runs, and the
// link serves its blocks back to back as they come: wherever TCP cuts the
// stream (in a head, behind it, in the data, between blocks), what was sent
// ahead is served in one poll, and the rest in the next one, whole.
TEST_F(LinkFixture, StreamingDownloadIsServedBackToBackWhereverTheStreamIsCut) {
  const StreamedDownload download(100, 3);
  RealTime realTime;
  plcclient::LinkAClient reader(*transport_, PatientPacer(BlockLinkPoll));
  const std::vector<std::size_t> cuts = {0, 1, 5, 8, 70, 136, 137, 143, 144, 200, 272, 300};
  ForEachCut(reader, download.stream, cuts, BlockLinkPoll, [&] {
    BlockLinkPoll();
    ASSERT_EQ(Dispatcher.requests.size(), 1u);
    EXPECT_EQ(download.Stored(), download.Code());
    std::fill(Kernel.memory[0].begin(), Kernel.memory[0].end(), 0);
    for (std::uint16_t n = 1; n <= 3; ++n) {
      Frame ack;
      ASSERT_TRUE(reader.ReadFrame(ack)) << reader.Error();
      EXPECT_EQ((Ack{ack.code, ack.number}), (Ack{kAck, n}));
    }
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(reader.FetchAnswer(answer)) << reader.Error();
  });
}

// An online change streams while the program runs: its blocks wait for the
// loop, one a poll, even when they were all sent ahead.
TEST_F(LinkFixture, OnlineChangeIsServedOneBlockAPoll) {
  const StreamedDownload change(34, 3);
  RealTime realTime;
  ASSERT_TRUE(client_->SendRaw(change.stream));
  for (std::uint16_t n = 1; n <= 3; ++n) {
    BlockLinkPoll();
    Frame ack;
    ASSERT_TRUE(client_->ReadFrame(ack)) << client_->Error();
    EXPECT_EQ((Ack{ack.code, ack.number}), (Ack{kAck, n}));
  }
  EXPECT_EQ(Dispatcher.requests.size(), 1u);
}

// A peer gone in the middle of a block ends the poll that waited for it; a
// new peer resumes the download behind the last block served.
TEST_F(LinkFixture, PeerGoneMidStreamEndsThePollAndTheDownloadResumes) {
  const StreamedDownload download(100, 4);
  RealTime realTime;
  ASSERT_TRUE(client_->SendRaw({download.stream.begin(), download.stream.begin() + 2 * 136 + 50}));
  Disconnect();
  BlockLinkPoll();
  ASSERT_EQ(LinkA.expectedBlock, 3);
  Connect();
  client_ = std::make_unique<plcclient::LinkAClient>(*transport_, PatientPacer(BlockLinkPoll));
  ASSERT_TRUE(client_->SendRequest(download.request, {}, 2)) << client_->Error();
  ASSERT_EQ(Dispatcher.requests.size(), 1u);
  EXPECT_EQ(download.Stored(), download.Code());
}

} // namespace
