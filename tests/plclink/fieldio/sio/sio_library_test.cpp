// The serial I/O library against the block, in-process: what it posts, what
// it refuses, and what programs read back from a peer on the line.
#include <algorithm>
#include <chrono>
#include <future>

#include "host/kernel/memory_check.h"
#include "plclink/fieldio/sio/sio_library.h"
#include "sio_fixture.h"

namespace {

using namespace siotest;

class SioLibrary : public SioBlock {
protected:
  void TearDown() override {
    SioCloseAll();
    SioBlock::TearDown();
  }
  // The messages the library posted and the block has not handled yet.
  std::vector<FbMessage> Posted() {
    std::vector<FbMessage> posted;
    FbMessage m;
    while (FbMessageGet(block_, &m))
      posted.push_back(m);
    return posted;
  }
  // Runs an entry in a thread of its own, as the PLC thread would, while the
  // clock moves.
  template <class F> auto InPlcThread(F entry) {
    auto future = std::async(std::launch::async, entry);
    for (int i = 0; i < 5000; ++i) {
      if (future.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
        break;
      Ticks(1);
    }
    return future.get();
  }

private:
  // The test's own texts and records stand for the program's: every address
  // counts as PLC memory here. Where a program's must lie is the matter of
  // tests/plclink/libs/sys_records_test.cpp.
  host::MemoryRegionEntry everything_{0x1000, 0xFFFFF000u, true};
};

TEST_F(SioLibrary, InitPostsTheOpenRequest) {
  const struct {
    std::uint16_t channel;
    std::int32_t baud;
    std::uint16_t parity, data, stop;
    PlcBool echo;
    std::uint16_t a;
    std::uint32_t d;
  } cases[] = {
      {0, 9600, 0, 8, 0, 0, 0, 3 | 8 << 16},
      {0, 19201, 0, 8, 0, 0, 0, 4 | 8 << 16},
      {5, 115200, 2, 7, 2, 2, 1, 7 | 2 << 8 | 7 << 16 | 2 << 24},
      {3, 1200, 1, 8, 0x80, 1, 3, 0 | 1 << 8 | 8 << 16 | 0x80000000u},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(SIOINIT(c.channel, c.baud, c.parity, c.data, c.stop, c.echo), PlcTrue);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, kSioOpen);
    EXPECT_EQ(posted[0].a, c.a);
    EXPECT_EQ(posted[0].d, c.d) << c.baud;
  }
}

TEST_F(SioLibrary, SendsInMessagesOfEightAndRefusesWhatItCannot) {
  EXPECT_EQ(SIOTX(0, "never opened"), PlcFalse);
  EXPECT_TRUE(Posted().empty());
  ASSERT_EQ(SIOINIT(0, 9600, 0, 8, 0, 0), PlcTrue);
  Posted();
  EXPECT_EQ(SIOTX(4, "twenty characters!!!"), PlcTrue);
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].b, 8);
  EXPECT_EQ(posted[1].b, 8);
  EXPECT_EQ(posted[2].b, 4);
  EXPECT_EQ(posted[2].c, 0x21212173u); // "s!!!"
  EXPECT_EQ(posted[2].d, 0u);
  EXPECT_EQ(SIOTX(0, ""), PlcTrue);
  const std::string tooLong(256, 'x');
  EXPECT_EQ(SIOTX(0, tooLong.c_str()), PlcFalse);
  EXPECT_EQ(SIOTXBIN(0, reinterpret_cast<const std::uint8_t *>(tooLong.data()), 256), PlcFalse);
  EXPECT_EQ(SIOTXBIN(0, reinterpret_cast<const std::uint8_t *>(tooLong.data()), 255), PlcTrue);
  // Below the first page no PLC memory lies: refused, nothing posted.
  const auto *nowhere = reinterpret_cast<const std::uint8_t *>(std::uintptr_t{0x10});
  EXPECT_EQ(SIOTX(0, reinterpret_cast<const char *>(nowhere)), PlcFalse);
  EXPECT_EQ(SIOTXBIN(0, nowhere, 8), PlcFalse);
  EXPECT_EQ(Posted().size(), 32u);
  // A mailbox without room for the whole text takes none of it.
  for (int i = 0; i < kFbMailboxCapacity - 2; ++i)
    FbMessageSend(block_, 1, 0, 0, 0, 0);
  EXPECT_EQ(SIOTX(0, "three messages needed"), PlcFalse);
  EXPECT_EQ(Posted().size(), std::size_t(kFbMailboxCapacity - 2));

  EXPECT_EQ(SIOCMD(0, 4, 0, 5, 0), 0);
  EXPECT_EQ(SIOCMD(0, 7, 0, 0, 0), 0);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(SIOCMD(0, 3, 0, 0, 0), 1);
  EXPECT_EQ(SIOTX(0, "closed"), PlcFalse);
  posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].code, kSioClose);
}

TEST_F(SioLibrary, ReceivesWhatThePeerSent) {
  Peer peer(1);
  ASSERT_EQ(SIOINIT(0, 9600, 0, 8, 0, 0), PlcTrue);
  Ticks(1);
  EXPECT_EQ(SIOCMD(0, 2, 0, 0, 0) & kSioStatusOpen, kSioStatusOpen);
  const std::string text = "nineteen characters";
  peer.Write(std::vector<std::uint8_t>(text.begin(), text.end()));
  LineSettle(0, text.size());
  SioRxRecord record;
  SIORXinit(&record, 0);
  InPlcThread([&] { SIORX(&record); });
  EXPECT_EQ(record.count, 19);
  EXPECT_STREQ(record.text, text.c_str());
  EXPECT_EQ(record.status & kSioStatusOpen, kSioStatusOpen);

  peer.Write({'x', 0, 'y'});
  LineSettle(0, 3);
  SioRxBinRecord binary;
  SIORXBINinit(&binary, 0);
  InPlcThread([&] { SIORXBIN(&binary); });
  EXPECT_EQ(binary.count, 3);
  EXPECT_EQ(binary.bytes[1], 0);
  EXPECT_EQ(binary.bytes[2], 'y');

  EXPECT_EQ(SIOTX(0, "answer"), PlcTrue);
  EXPECT_EQ(PeerRead(peer, 6), "answer");
}

// Every byte value crosses the line unchanged both ways, control characters
// (interrupt, flow control, line editing) included.
TEST_F(SioLibrary, EveryByteValuePassesBothWays) {
  Peer peer(1);
  ASSERT_EQ(SIOINIT(0, 115200, 0, 8, 0, 0), PlcTrue);
  Ticks(1);
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i)
    all[std::size_t(i)] = std::uint8_t(i);
  peer.Write(all);
  LineSettle();
  std::string received;
  SioRxBinRecord record;
  SIORXBINinit(&record, 0);
  for (int round = 0; round < 50 && received.size() < all.size(); ++round) {
    InPlcThread([&] { SIORXBIN(&record); });
    received.append(reinterpret_cast<const char *>(record.bytes), record.count);
    LineSettle();
  }
  EXPECT_EQ(received, std::string(all.begin(), all.end()));

  ASSERT_EQ(SIOTXBIN(0, all.data(), 255), PlcTrue);
  ASSERT_EQ(SIOTXBIN(0, all.data() + 255, 1), PlcTrue);
  EXPECT_EQ(PeerRead(peer, all.size()), std::string(all.begin(), all.end()));
}

TEST_F(SioLibrary, CloseAllClosesTheChannelsAndFreesTheirPorts) {
  ASSERT_EQ(SIOINIT(0, 9600, 0, 8, 0, 0), PlcTrue);
  ASSERT_EQ(SIOINIT(2, 9600, 0, 8, 0, 0), PlcTrue);
  Ticks(1);
  EXPECT_FALSE(PortIsFree(3));
  SioCloseAll();
  Ticks(1);
  EXPECT_TRUE(PortIsFree(1));
  EXPECT_TRUE(PortIsFree(3));
  EXPECT_EQ(SIOTX(0, "closed"), PlcFalse);
}

// 2 KB each way: sends of 255 bytes, each when the status word shows the
// transmit ring empty, and receives polled until everything is there.
TEST_F(SioLibrary, TwoKilobytesEachWayArriveCompleteAndInOrder) {
  Peer peer(1);
  ASSERT_EQ(SIOINIT(0, 9600, 0, 8, 0, 0), PlcTrue);
  Ticks(1);
  const std::vector<std::uint8_t> out = serialtest::Pattern(2048);
  std::string got;
  for (std::size_t done = 0; done < out.size();) {
    for (int i = 0; i < 2000 && (SIOCMD(0, 2, 0, 0, 0) & (kSioStatusTxData | kSioStatusTxBusy));
         ++i)
      Ticks(1);
    const auto n = std::uint16_t(std::min<std::size_t>(255, out.size() - done));
    ASSERT_EQ(SIOTXBIN(0, out.data() + done, n), PlcTrue);
    done += n;
    Ticks(1);
    for (std::uint8_t byte : peer.Read(4096, 1))
      got += char(byte);
  }
  got += PeerRead(peer, out.size() - got.size());
  EXPECT_EQ(got, std::string(out.begin(), out.end()));
  EXPECT_TRUE(Events().empty());

  const std::string in(out.begin(), out.end());
  peer.Write(out);
  std::string received;
  SioRxRecord record;
  SIORXinit(&record, 0);
  for (int round = 0; round < 20000 && received.size() < in.size(); ++round) {
    InPlcThread([&] { SIORX(&record); });
    received.append(record.text, record.count);
    Ticks(1);
  }
  EXPECT_EQ(received, in);
}

} // namespace
