// Link A's serial transport: the configured port, and a write that drops
// what arrived before it and was not read yet.
#include <chrono>
#include <thread>

#include "host/kernel/clock.h"
#include "plclink/online/links/block_link.h"
#include "tests/plclink/online/links/link_fixture.h"

namespace {

using plcclient::Frame;

class LinkSerial : public LinkFixture {
protected:
  void SetUp() override {}
};

TEST_F(LinkSerial, ThirdPortServesRequests) {
  Start(Wire::kSerial, 3);
  Dispatcher.answer = {0, 0, 3};
  std::vector<std::uint8_t> answer;
  ASSERT_TRUE(client_->Request({8}, answer)) << client_->Error();
  EXPECT_EQ(answer, Dispatcher.answer);
}

TEST_F(LinkSerial, WriteDropsBytesNotReadYet) {
  Start(Wire::kSerial);
  auto request = RequestBytes(9, 200);
  ASSERT_TRUE(client_->SendBlock(1, request.data(), 128, false));
  ASSERT_TRUE(client_->SendBlock(2, request.data() + 128, 72, true));
  // Both blocks reach the port before the link looks.
  for (int i = 0; i < 100; ++i) {
    host::ClockAdvance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  BlockLinkPoll(); // block 1 whole; its ACK purges block 2
  Frame f;
  ASSERT_TRUE(Next(f));
  EXPECT_EQ(f.code, plcclient::kAck);
  EXPECT_EQ(f.number, 1);
  EXPECT_FALSE(Next(f, 300));
  EXPECT_TRUE(Dispatcher.requests.empty());
}

} // namespace
