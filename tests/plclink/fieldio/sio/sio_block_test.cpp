// The serial I/O block's messages, ports and rings.
#include "sio_fixture.h"

namespace {

using namespace siotest;

// Follows channel 0 on COM1 through its life. Events() hands over what has gathered since its last
// call, so each check sees only new events.
TEST_F(SioBlock, OpenSendAndClose) {
  Peer peer(1);
  ASSERT_TRUE(peer.IsOpen());
  Open(0);
  EXPECT_EQ(Status(0) & kSioStatusOpen, kSioStatusOpen);
  EXPECT_EQ(Channel(0).dataBits, 8);
  EXPECT_FALSE(PortIsFree(1));
  std::uint16_t status = 0;
  EXPECT_EQ(FbObjectReadByIndex(kSioObjectStatus, &status), kFbDone);
  EXPECT_EQ(status & kSioStatusOpen, kSioStatusOpen);

  SendBytes(4, "hello"); // a = 4 is channel 0
  EXPECT_EQ(PeerRead(peer, 5), "hello");
  // A message carries at most eight bytes. The lengths 9 and 0 together raise a single event 5,
  // and nothing reaches the peer.
  Send(kSioSend, 0, 9);
  Send(kSioSend, 0, 0);
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 25001);
  EXPECT_EQ(events[0].number, 5u);
  EXPECT_EQ(PeerRead(peer, 1, 50), "");

  Open(0);
  ASSERT_EQ(Events().size(), 1u); // already open: event 1

  // Closing puts the channel back to its idle values, terminator 13 and owner 255, and frees the
  // port. A send to the closed channel raises event 4.
  Send(kSioClose, 0);
  EXPECT_EQ(Status(0), 0);
  EXPECT_EQ(Channel(0).terminator, 13);
  EXPECT_EQ(Channel(0).owner, 255);
  EXPECT_TRUE(PortIsFree(1));
  SendBytes(0, "x");
  const auto closed = Events();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].number, 4u);
}

TEST_F(SioBlock, ChannelsOwnTheirPorts) {
  Peer one(1), three(3);
  Open(0);
  Open(2); // channel 2 on COM3
  EXPECT_EQ(Status(0) & kSioStatusOpen, kSioStatusOpen);
  EXPECT_EQ(Status(2) & kSioStatusOpen, kSioStatusOpen);
  SendBytes(0, "to one");
  SendBytes(2, "to three");
  EXPECT_EQ(PeerRead(one, 6), "to one");
  EXPECT_EQ(PeerRead(three, 8), "to three");
  // Closing one channel must leave the other's port held.
  Send(kSioClose, 2);
  EXPECT_TRUE(PortIsFree(3));
  EXPECT_FALSE(PortIsFree(1));
}

TEST_F(SioBlock, FailedOpensLeaveTheChannelClosedWithoutEvent) {
  // Share mode 0 makes this handle exclusive, so the block cannot open COM2 as well.
  HANDLE held =
      CreateFile("COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The second value packs the line settings: baud code in the low bits, data bits from bit 16,
  // stop bits from bit 24 and echo in bit 31.
  Open(0, 8 | 8 << 16);           // baud code 8
  Open(1, 3 | 8 << 16);           // COM2 held
  // The port is the first value plus one, 35 + 1 = 36, while the channel comes from the low bits,
  // here 3.
  Open(3 | 0x20, 3 | 8 << 16);    // COM36 does not exist
  Open(0, 3 | 8 << 16 | 1 << 24); // 1.5 stop bits with 8 data bits
  for (int channel : {0, 1, 3})
    EXPECT_EQ(Channel(channel).status & kSioStatusOpen, 0) << channel;
  EXPECT_TRUE(Events().empty());
  CloseHandle(held);
  // Looked at again once COM2 is free, to show that a failed open is not tried again later.
  for (int channel : {0, 1, 3})
    EXPECT_EQ(Channel(channel).status & kSioStatusOpen, 0);
  EXPECT_TRUE(PortIsFree(1));
}

TEST_F(SioBlock, ReceiveAnswersEightThenTheRestWithEcho) {
  Peer peer(1);
  Open(0, 3 | 8 << 16 | 0x80000000u); // echo on
  EXPECT_EQ(Status(0) & kSioStatusEcho, kSioStatusEcho);
  const std::vector<std::uint8_t> eleven = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'};
  peer.Write(eleven);
  // All eleven bytes must be in before the first receive, or it could answer with fewer than
  // eight.
  LineSettle(0, eleven.size());
  auto first = Receive(0);
  EXPECT_EQ(first.first, 8);
  EXPECT_EQ(first.second, "abcdefgh");
  auto second = Receive(0);
  EXPECT_EQ(second.first, 3);
  // The length is given because the unused bytes are zeros, which would otherwise end the string.
  EXPECT_EQ(second.second, std::string("ijk\0\0\0\0\0", 8));
  EXPECT_EQ(PeerRead(peer, 11), "abcdefghijk");
  EXPECT_EQ(Receive(0).first, 0);
}

TEST_F(SioBlock, OptionsModeAndChannelChoice) {
  Open(1, 3 | 8 << 16); // COM2
  ASSERT_EQ(Status(1) & kSioStatusOpen, kSioStatusOpen);
  Send(kSioSetOption, 5, 4); // a = 5 acts on channel 1
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].channel, 1);
  EXPECT_EQ(events[0].value, 4);
  EXPECT_EQ(events[0].number, 8u);
  Send(kSioSetOption, 1, 1, ';');
  EXPECT_EQ(Channel(1).terminator, ';');
  Send(kSioSetOption, 1, 2, 1, 0x1234);
  EXPECT_EQ(Status(1) & kSioStatusEvents, kSioStatusEvents);
  EXPECT_EQ(std::uint32_t{Channel(1).eventTarget}, 0x1234u);
  // Switching events off clears the target, even though the message names one.
  Send(kSioSetOption, 1, 2, 0, 0x1234);
  EXPECT_EQ(std::uint32_t{Channel(1).eventTarget}, 0u);
  Send(kSioSetMode, 1, 1);
  EXPECT_EQ(Status(1) & kSioStatusMode, kSioStatusMode);
  Send(kSioSetMode, 1, 0);
  EXPECT_EQ(Status(1) & kSioStatusMode, 0);
  // Any value other than 0 turns echo on, as 7 does here.
  Send(kSioSetEcho, 1, 7);
  EXPECT_EQ(Status(1) & kSioStatusEcho, kSioStatusEcho);
  EXPECT_TRUE(Events().empty());
}

TEST_F(SioBlock, TransmitRingDrainsAndReportsEverySecondLostByte) {
  Peer peer(1);
  // All sends are handled in one cycle, while the line stands still: the
  // port's queue takes 1024 bytes, the ring 256, and 24 are lost.
  Open(0, 7 | 8 << 16);
  std::string sent;
  for (int i = 0; i < 163; ++i) {
    // The letter changes with each block of eight, so a lost or misplaced block shows in the
    // comparison.
    std::string chunk(8, char('A' + i % 26));
    std::uint32_t cd[2];
    std::memcpy(cd, chunk.data(), 8);
    ASSERT_EQ(FbMessageSend(block_, kSioSend, 0, 8, cd[0], cd[1]), 1);
    sent += chunk;
  }
  Ticks(1);
  EXPECT_EQ(Status(0) & kSioStatusTxBusy, kSioStatusTxBusy);
  const auto events = Events();
  // 163 * 8 = 1304 bytes, less 1024 and 256, leaves 24. With an event for every second one that
  // makes 12.
  const std::size_t lost = 163 * 8 - 1024 - 256;
  EXPECT_EQ(events.size(), (lost + 1) / 2);
  for (const auto &event : events)
    EXPECT_EQ(event.number, 6u);
  // The first 1280 bytes arrive in order, so the lost ones are those sent last.
  const std::string got = PeerRead(peer, 1024 + 256);
  EXPECT_EQ(got, sent.substr(0, 1024 + 256));
  Ticks(20);
  EXPECT_EQ(Status(0) & (kSioStatusTxBusy | kSioStatusTxData), 0);
}

TEST_F(SioBlock, KeepsRunningOverManyTicks) {
  Open(0);
  Ticks(500);
  EXPECT_EQ(block_->status & kFbStatusHalted, 0);
  EXPECT_EQ(block_->status & kFbStatusRunning, kFbStatusRunning);
}

} // namespace
