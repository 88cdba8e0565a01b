// ZMODEM framing: checksums, the panel's headers and subpackets byte for
// byte, and a table of received frames fed to the receive ring as the serial
// driver would.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <thread>

#include "host/kernel/clock.h"
#include "setup/filetransfer/com_port.h"
#include "setup/filetransfer/zm_crc.h"
#include "setup/filetransfer/zm_protocol.h"
#include "tests/host/kernel_files/temp_drives.h"
#include "tests/host/serial/serial_peer.h"
#include "tests/setup/filetransfer/zm_wire.h"

namespace {

using zmwire::Bytes;

// The usual check string for CRC algorithms, whose published results the first test expects.
const Bytes kCheck = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// The receive ring, the stop request and the receiver state are global, so a test or table case
// would otherwise start with what the last one left.
void ResetLayer() {
  ComPortRequestStop(false);
  zqueue_init(&zm_receive_queue);
  zm_reset_receiver();
  zm_clear_capabilities();
}

// The wire bytes are all in the ring before the reader starts, which limits a case to 1023 bytes.
// A longer one fails here and is not fed, but the calling test runs on.
void Feed(const Bytes &wire) {
  ASSERT_LT(wire.size(), 1024u);
  ComPortRxData(&zm_receive_queue, static_cast<DWORD>(wire.size()), wire.data());
}

class ZmChecksums : public TempDrives {};

TEST_F(ZmChecksums, CheckValuesAndTheFileChecksum) {
  EXPECT_EQ(crc16_block(kCheck.data(), kCheck.size()), 0x31C3);
  // crc32_block returns the register without the final inversion, hence the ~ here. The file
  // checksum below is left uninverted too: 0x340BC6D9 is ~0xCBF43926, and an empty file gives the
  // untouched start value of all ones. A missing file gives 0 instead.
  EXPECT_EQ(~crc32_block(kCheck.data(), kCheck.size()), 0xCBF43926u);
  Put("flash/check.txt", "123456789");
  Put("flash/empty.bin", "");
  EXPECT_EQ(crc32file("C:\\CHECK.TXT"), 0x340BC6D9u);
  EXPECT_EQ(crc32file("C:\\empty.bin"), 0xFFFFFFFFu);
  EXPECT_EQ(crc32file("C:\\missing.txt"), 0u);
}

// The panel's side, read at the far end of a pseudo-terminal.
class FrameTransmit : public ::testing::Test {
protected:
  void SetUp() override {
    ResetLayer();
    ASSERT_EQ(ComPortOpen(1), 1);
    ASSERT_EQ(ComPortSet(921600, 'N', 8, 0, 0), 1);
  }
  void TearDown() override {
    zm_clear_capabilities();
    ComPortClose();
  }

  Bytes Sent(std::size_t count) { return peer_.Read(count, 10000); }

  // Built with the fixture, so the far end exists before SetUp opens the port.
  serialtest::Peer peer_{1};
};

TEST_F(FrameTransmit, ZrinitIsByteExact) {
  tx_zrinit();
  // The literal is split after \x18 because a hex escape takes in every hex digit that follows,
  // and 'B' and the digits behind it are such digits. After the 'B' come type 01, the four bytes
  // 00 00 00 27, the CRC fed4, then CR, LF and XON.
  const std::string expected = "**\x18"
                               "B0100000027fed4\r\n\x11";
  const Bytes sent = Sent(expected.size());
  EXPECT_EQ(std::string(sent.begin(), sent.end()), expected);
}

TEST_F(FrameTransmit, HeadersAndSubpacketsMatchTheWireFormat) {
  // Every byte value once, so that each value needing an escape, and each that must stay raw, is
  // covered.
  Bytes all(256);
  for (int i = 0; i < 256; ++i)
    all[i] = static_cast<std::uint8_t>(i);
  const Bytes header = zmwire::Header(ZDATA, 0x93181110); // every byte escaped

  // send is a closure so that it runs only in the loop below, once can_fcs_32 has been set for its
  // case. CommTxHeader and CommTxData take no checksum argument and go by that global.
  struct Case {
    const char *name;
    bool crc32;
    std::function<void()> send;
    Bytes expected;
  } cases[] = {
      {"hex ZRPOS", false, [] { CommTxPosHeader(ZRPOS, 0x01020304); },
       zmwire::HexHeader(zmwire::Header(ZRPOS, 0x01020304))},
      {"binary CRC-32 header", true, [&] { CommTxHeader(header.data()); },
       zmwire::Join({{'*'}, zmwire::Bin32Header(header)})},
      {"binary CRC-16 header", false, [&] { CommTxBin16Header(header.data()); },
       zmwire::Join({{'*'}, zmwire::Bin16Header(header)})},
      {"CRC-16 subpacket ZCRCW then XON", false, [&] { CommTxData(ZCRCW, all.data(), 256); },
       zmwire::Join({zmwire::Subpacket(all, ZCRCW, false), {0x11}})},
      {"CRC-32 subpacket ZCRCQ", true, [&] { CommTxData(ZCRCQ, all.data(), 256); },
       zmwire::Subpacket(all, ZCRCQ, true)},
  };
  for (const Case &c : cases) {
    can_fcs_32 = c.crc32;
    c.send();
    EXPECT_EQ(Sent(c.expected.size()), c.expected) << c.name;
  }
}

TEST_F(FrameTransmit, EscapingAllControlCharactersCrIncluded) {
  const Bytes data = {'@', 0x0D, 'a', 0x8D, 0x01, 0x81, 0x7F, 'b'};
  CommTxData(ZCRCE, data.data(), data.size());
  // Eight data bytes, CAN, the frame end and a two-byte CRC. Reading them all also clears the line
  // for the second subpacket.
  Bytes plain = Sent(data.size() + 4);
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 8), data) << "0x0D unescaped without the flag";

  // An escaped byte goes out as CAN and the byte with bit 0x40 flipped: 0x0D becomes 0x18 0x4D,
  // and 0x81 becomes 0x18 0xC1. 0x7F is no control character in this sense and stays raw.
  escape_all_control_characters = true;
  CommTxData(ZCRCE, data.data(), data.size());
  // A peer that asked for escaping drops every raw control byte, CR too.
  const Bytes escaped = {'@', 0x18, 0x4D, 'a', 0x18, 0xCD, 0x18, 0x41, 0x18, 0xC1, 0x7F, 'b'};
  // Two bytes for CAN and the frame end, and four for a CRC whose two bytes are both escaped. Only
  // the data part is compared.
  Bytes sent = Sent(escaped.size() + 2 + 4);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + escaped.size()), escaped);
}

// Frames fed to the ring; each case reads a header, optionally a subpacket,
// optionally the next header.
constexpr int kNone = INT_MIN;

// kNone in dataResult or next leaves that read out. data is compared only when dataResult is
// positive.
struct RxCase {
  const char *name;
  Bytes wire;
  int header;
  int dataResult = kNone;
  Bytes data = {};
  int next = kNone;
};

// The byte goes in after the checksum was made, so the reader must leave it out of both the data
// and the CRC.
Bytes WithXon(Bytes wire, std::size_t at) {
  wire.insert(wire.begin() + at, 0x11);
  return wire;
}

// Changes the first match only, and after encoding: the CRC still belongs to the original data, so
// the new spelling must decode to the same byte.
Bytes Replace(Bytes wire, std::uint8_t from, const Bytes &with) {
  for (std::size_t i = 0; i < wire.size(); ++i)
    if (wire[i] == from) {
      wire.erase(wire.begin() + i);
      wire.insert(wire.begin() + i, with.begin(), with.end());
      break;
    }
  return wire;
}

// Index 15 of a hex header is the second CRC digit: four bytes of lead-in, two type digits and
// eight position digits come before the CRC at 14.
Bytes Damaged(Bytes wire, std::size_t at) {
  wire[at] ^= 0x01;
  return wire;
}

TEST(FrameReceive, TableOfFrames) {
  using namespace zmwire;
  const Bytes abc = {'a', 'b', 'c', 'd', 'e'};
  const Bytes rub = {'x', 0x7F, 0xFF, 0x18, 0x11, 'y'};
  // The 0x03 is a placeholder that the table replaces with four CAN and 0x43. Read as one escape,
  // 0x43 ^ 0x40 gives 0x03 again, so the CRC holds, one CAN short of an abort.
  const Bytes fourCans = {'a', 'b', 0x03, 'c', 'd'};
  // A refused or damaged header has no result of its own: the hunt goes on and ends in ZM_TIMEOUT,
  // as silence would.
  const RxCase cases[] = {
      {"hex header with CR LF XON", HexHeader(Header(ZRINIT, 0x27000000)), ZRINIT},
      {"hex ZACK ended by CR and 0x8A, next header right behind",
       Join({HexHeader(Header(ZACK, 0x1234), "\r\x8a"), HexHeader(Header(ZRPOS, 7))}),
       ZACK,
       kNone,
       {},
       ZRPOS},
      {"hex header without its line end, next header right behind",
       Join({HexHeader(Header(ZFIN, 0), ""), HexHeader(Header(ZRPOS, 7))}),
       ZFIN,
       kNone,
       {},
       ZRPOS},
      {"upper-case hex refused", HexHeader(Header(ZRINIT, 0x27000000), "\r\n", true), ZM_TIMEOUT},
      {"hex header with a damaged CRC", Damaged(HexHeader(Header(ZRPOS, 5)), 15), ZM_TIMEOUT},
      {"junk and a bad format byte before the header",
       Join({{'x', '*', 0x18, 'Z', '*', '*', 'q'}, HexHeader(Header(ZRQINIT, 0))}), ZRQINIT},
      {"five CAN while hunting", {'*', 0x18, 0x18, 0x18, 0x18, 0x18}, ZM_ABORT},
      {"CRC-32 header and subpacket, XON inside the data",
       Join({Bin32Header(Header(ZDATA, 100)), WithXon(Subpacket(abc, ZCRCW, true), 2)}), ZDATA,
       ZM_FRAME_END, abc},
      {"escaped 0x7F, 0xFF, CAN and XON",
       Join({Bin32Header(Header(ZDATA, 0)),
             Replace(Replace(Subpacket(rub, ZCRCQ, true), 0x7F, {0x18, 'l'}), 0xFF, {0x18, 'm'})}),
       ZDATA, ZM_MORE, rub},
      {"CRC-16 header and ZCRCG subpacket",
       Join({Bin16Header(Header(ZDATA, 0)), Subpacket(abc, ZCRCG, false)}), ZDATA, ZM_MORE, abc},
      {"damaged subpacket",
       Join({Bin32Header(Header(ZDATA, 0)), Damaged(Subpacket(abc, ZCRCE, true), 1)}), ZDATA,
       ZM_TIMEOUT},
      {"five CAN inside the data end the read",
       Join({Bin32Header(Header(ZDATA, 0)), {'a', 'b', 0x18, 0x18, 0x18, 0x18, 0x18, 'c'}}), ZDATA,
       ZM_ABORT},
      {"four CAN inside the data do not",
       Join({Bin32Header(Header(ZDATA, 0)),
             Replace(Subpacket(fourCans, ZCRCE, true), 0x03, {0x18, 0x18, 0x18, 0x18, 0x43})}),
       ZDATA, ZM_FRAME_END, fourCans},
  };
  for (const RxCase &c : cases) {
    SCOPED_TRACE(c.name);
    ResetLayer();
    Feed(c.wire);
    EXPECT_EQ(CommRxHeader(2000), c.header);
    if (c.header == ZDATA) {
      EXPECT_EQ(zm_position, rxd_header_pos());
    }
    // Only a good subpacket moves zm_position, by its decoded length: from 100 to 105 for five
    // bytes. After a damaged or aborted one it must still name the place to resume from.
    const std::uint32_t start = zm_position;
    if (c.dataResult != kNone) {
      std::size_t len = 0;
      int end = 0;
      EXPECT_EQ(CommRxData(zm_rx_buffer, kRxBufferSize, len, end), c.dataResult);
      if (c.dataResult > 0) {
        EXPECT_EQ(Bytes(zm_rx_buffer, zm_rx_buffer + len), c.data);
        EXPECT_EQ(zm_position, start + len);
      } else {
        EXPECT_EQ(zm_position, start);
      }
    }
    if (c.next != kNone) {
      EXPECT_EQ(CommRxHeader(2000), c.next);
    }
  }
}

// A subpacket longer than the buffer: refused at once, nothing written past it.
TEST(FrameReceive, OversizedSubpacketIsRefusedWithinTheBuffer) {
  ResetLayer();
  // Too long for Feed, so a second thread fills the ring while the reader empties it, trying the
  // same byte again whenever zqueue_insert returns nonzero.
  Bytes big(9000, 'z');
  const Bytes wire = zmwire::Join(
      {zmwire::Bin32Header(zmwire::Header(ZDATA, 0)), zmwire::Subpacket(big, ZCRCW, true)});
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (std::size_t at = 0; at < wire.size() && !done;) {
      if (zqueue_insert(&zm_receive_queue, wire[at]) == 0)
        ++at;
      else
        std::this_thread::yield();
    }
  });
  static std::uint8_t area[8192 + 64];
  // The last 64 bytes are a guard area: a write past the 8192 given to CommRxData would change the
  // pattern.
  std::fill(std::begin(area), std::end(area), 0xEE);
  ASSERT_EQ(CommRxHeader(5000), ZDATA);
  std::size_t len = 0;
  int end = 0;
  EXPECT_EQ(CommRxData(area, 8192, len, end), ZM_TIMEOUT);
  // Set before the join: the reader has stopped early, and a feeder facing a full ring would
  // otherwise retry for ever.
  done = true;
  feeder.join();
  EXPECT_EQ(len, 8192u);
  for (std::size_t i = 8192; i < sizeof area; ++i)
    ASSERT_EQ(area[i], 0xEE) << i;
}

class HeaderHunt : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClockSetManual(true);
    ResetLayer();
  }
  void TearDown() override {
    ComPortRequestStop(false);
    host::ClockSetManual(false);
  }
  // Until the reader waits on the clock or has returned.
  static void WaitBlocked(const std::atomic<int> &result) {
    // The result is checked too, because a reader that has returned will never wait on the clock
    // again.
    while (host::ClockWaiters() == 0 && result == INT_MIN)
      std::this_thread::yield();
  }
};

// A steady stream of junk, with header starts that lead nowhere, ends the
// hunt when the caller's time-out has passed, with or without the check.
TEST_F(HeaderHunt, JunkEndsTheHuntByItsDeadline) {
  // Fresh bytes arrive every 25 ms, so a time-out that started again with each byte would never
  // run out.
  const Bytes junk = {'x', '*', 0x18, 'Z', 0x11, 'y', '*', '*', 'q', 0x18, 0x00};
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "CommRxHeaderAndCheck" : "CommRxHeader");
    std::atomic<int> result{INT_MIN};
    const std::uint64_t start = host::ClockNowMs();
    std::thread reader([&] { result = check ? CommRxHeaderAndCheck(3000) : CommRxHeader(3000); });
    while (result == INT_MIN && host::ClockNowMs() - start < 10000) {
      Feed(junk);
      // The clock moves only once the reader has used up the junk and waits, so reading takes no
      // clock time.
      WaitBlocked(result);
      if (result == INT_MIN)
        host::ClockAdvance(25);
    }
    reader.join();
    EXPECT_EQ(result.load(), ZM_TIMEOUT);
    EXPECT_GE(host::ClockNowMs() - start, 3000u);
    // 120 steps of 25 ms reach the deadline exactly; one more is allowed, as the clock may step
    // again before the reader's result shows.
    EXPECT_LE(host::ClockNowMs() - start, 3025u);
  }
}

TEST_F(HeaderHunt, StopRequestEndsAWaitingRead) {
  std::atomic<int> result{INT_MIN};
  std::thread reader([&] { result = CommRxHeader(60000); });
  // Makes the stop request meet a read that is already waiting.
  WaitBlocked(result);
  ComPortRequestStop(true);
  // One step wakes the reader to see the request. With 60000 ms to wait and 1 ms passed, the
  // ZM_TIMEOUT can only come from the stop.
  host::ClockAdvance(1);
  reader.join();
  EXPECT_EQ(result.load(), ZM_TIMEOUT);
}

} // namespace
