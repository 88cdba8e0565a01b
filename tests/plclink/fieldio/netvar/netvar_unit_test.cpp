// The network variables with the PLC kernel running tests/plc_programs/netvar.c,
// the unit stepped between cycles on the test's thread, and a peer station
// (netvar_peer.py) on its own loopback address.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/console.h"
#include "host/kernel/machine.h"
#include "host/net/port_map.h"
#include "plclink/fieldio/netvar/net_dict.h"
#include "plclink/fieldio/netvar/net_variables.h"
#include "plclink/fieldio/netvar/net_wire.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "tests/plclink/fieldio/netvar/netvar_peer.h"
#include "tests/plclink/kernel/plc_fixture.h"
#include "tests/plclink/kernel/plc_loader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The peer speaks lines of text, so data is compared as hex: two lowercase digits a byte, high
// half first, with no separators. {0xBE, 0xEF} becomes "beef".
std::string Hex(const std::uint8_t *data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

// Gives the value's bytes in memory order, lowest first, not the usual reading order: 7 becomes
// "07000000".
std::string Hex32(std::uint32_t value) {
  std::uint8_t bytes[4];
  StoreU32(bytes, value);
  return Hex(bytes, 4);
}

// Waits in real time (bounded) until done() holds, calling it again and again.
template <class Done> bool Until(Done done) {
  // The limit uses the real steady clock because the tests move the host clock by hand. done() is
  // tried before the limit is looked at, so it runs at least once.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::uint32_t InetAddress(const std::string &dotted) {
  unsigned a, b, c, d;
  std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return a | b << 8 | c << 16 | d << 24; // network order on this little-endian target
}

std::string MachineFolder() {
  // The process id keeps test processes that run side by side out of each other's folder. A folder
  // left by an earlier call is simply used again.
  const std::string folder = "/tmp/netvar-" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

void LoadMachine(const std::string &portMap) {
  const std::string path = MachineFolder() + "/machine.ini";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // MachineLoad reads the file. The broadcast entry points at the peer, which is how sent
  // telegrams reach it.
  std::ofstream(path) << "[PortMap]\n1201=" << portMap
                      << "\n[Datagrams]\nBroadcast=" << PeerAddress() << "\n";
  // A fatal assertion needs a function that returns void, and it ends only this helper, not the
  // test that called it.
  ASSERT_TRUE(host::MachineLoad(path));
}

// Items of command 11: a telegram's fields and one variable in PLC segment
// `segment` at `offset`.
struct TelegramItem {
  // Items with the same number add their variables, in order, to one telegram. Only the first of
  // them carries the flags; the later ones pass 0.
  std::uint32_t number;
  std::uint32_t flags;
  std::uint8_t type;
  std::uint16_t size;
  std::uint32_t offset;
  std::uint32_t interval = 0;
  std::uint16_t segment = kProgramSegmentM;
  std::uint16_t group = 0;
};

// The request is a four-byte header, with the item count in its third byte, followed by 56 bytes
// for each item. The count has to fit one byte, so 255 items is the limit. A result of 0 means the
// command was accepted.
std::uint16_t DefineTelegrams(const std::vector<TelegramItem> &items) {
  Bytes request = {147, 11, static_cast<std::uint8_t>(items.size()), 0};
  for (const TelegramItem &t : items) {
    std::uint8_t item[56] = {};
    StoreU32(item, t.number);
    StoreU16(item + 8, t.group);
    item[10] = static_cast<std::uint8_t>(t.flags);
    item[11] = t.type;
    // Three letters are enough: the item starts zeroed, so the name is already terminated.
    std::memcpy(item + 12, "UDP", 3);
    StoreU16(item + 44, t.segment);
    StoreU16(item + 46, t.size);
    StoreU32(item + 48, t.offset);
    StoreU32(item + 52, t.interval);
    request.insert(request.end(), item, item + sizeof item);
  }
  std::uint8_t answer[256];
  std::uint32_t length;
  return NetDictCommand(answer, request.data(), std::uint32_t(request.size()), sizeof answer,
                        &length);
}

// The segment address is looked up on each call, so no pointer outlives a new allocation of the
// data memory.
std::uint8_t *M(std::uint32_t offset) {
  return At(PlcGetSegmentAddress(kProgramSegmentM) + offset);
}

class NetVarUnit : public PlcKernelTest {
protected:
  // The order matters. The machine file must be loaded before NetVarInit, which binds the mapped
  // port, and the peer comes last because it needs the port really bound. The dictionary, telegram
  // lists and drop counters are cleared so that tests can compare absolute numbers.
  void SetUp() override {
    PlcKernelTest::SetUp();
    LoadMachine("0");
    NetDictReset();
    NetListsClear(false);
    ASSERT_TRUE(NetVarInit());
    NetDropsReset();
    slot_ = NetRegistrySlot("UDP");
    ASSERT_GE(slot_, 0);
    ASSERT_EQ(plctest::LoadProgram("plc_netvar"), 0);
    peer_ = std::make_unique<NetVarPeer>(PeerAddress(), NetBoundPort());
    ASSERT_TRUE(peer_->Ready());
  }
  // Takes things down in reverse: the peer first, then the network unit, and the PLC kernel last.
  void TearDown() override {
    peer_.reset();
    NetExit();
    PlcKernelTest::TearDown();
  }

  void Step() {
    NetExchange(slot_, 0);
    NetServeRequests();
  }
  std::string PeerNext() {
    // Step is passed as a callback so that the unit can work while the peer's next line is
    // awaited. A plain Command("next ...") does not step, so the tests call Step themselves before
    // expecting "none".
    return peer_->Next([this] { Step(); });
  }
  // What the unit received lands in PLC memory once the receive thread has
  // filed it and an exchange has scattered it.
  bool ExchangeUntil(std::uint32_t offset, std::uint32_t value) {
    // An exchange runs before each comparison. A word that already holds the value passes at once,
    // so the value should differ from the one before, as 9 does after 7.
    return Until([&] {
      NetExchange(slot_, 0);
      return MWord(offset) == value;
    });
  }

  std::int32_t slot_ = -1;
  std::unique_ptr<NetVarPeer> peer_;
};

// Runs the same telegrams in both byte orders. Number 20 goes out when one of its variables
// changes, number 21 once its interval has passed.
TEST_F(NetVarUnit, TelegramsReachThePeerByteExactOnlyWhenChangedOrDue) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped" : "as is");
    NetListsClear(swap);
    // Telegram 20 gathers four separate pieces of M into 4 + 4 + 2 + 6 = 16 bytes. Telegram 21
    // sends the double word at 0 every 1000 ms.
    ASSERT_EQ(DefineTelegrams({{20, kNetFlagSend | kNetFlagSendChanged, 7, 4, 12},
                               {20, 0, 8, 4, 16},
                               {20, 0, 6, 2, 22},
                               {20, 0, 9, 6, 32},
                               {21, kNetFlagSend | kNetFlagSendInterval, 7, 4, 0, 1000}}),
              0);
    MWordSet(8, swap ? 5 : 3);
    PlcCycle();
    // Reads M at the time of the call, so the same lambda serves after each cycle. It joins bytes
    // 12 to 19, 22 to 23 and 32 to 37, which leaves out the word at 20.
    auto expected = [&] {
      Bytes image(M(12), M(20));
      image.insert(image.end(), M(22), M(24));
      image.insert(image.end(), M(32), M(38));
      // Swapping goes variable by variable, not over the whole telegram: 4, 4 and 2 bytes are
      // reversed, while the six text bytes at the end keep their order.
      if (swap) {
        std::reverse(image.begin(), image.begin() + 4);
        std::reverse(image.begin() + 4, image.begin() + 8);
        std::reverse(image.begin() + 8, image.begin() + 10);
      }
      return "telegram 20 0 0 " + Hex(image.data(), image.size());
    };
    // Five letters and the terminating zero fill the six-byte text variable exactly.
    ASSERT_EQ(std::string(reinterpret_cast<char *>(M(32))), "PANEL");
    EXPECT_EQ(PeerNext(), expected());
    PlcCycle();
    Step();
    EXPECT_EQ(peer_->Command("next 200"), "none") << "nothing changed";
    MWordSet(8, 40);
    PlcCycle();
    EXPECT_EQ(PeerNext(), expected());
    // The interval telegram carries the cycle count, due every second.
    host::ClockAdvance(999);
    Step();
    EXPECT_EQ(peer_->Command("next 200"), "none");
    host::ClockAdvance(1);
    // No cycle runs between this read and the send, so the count in the telegram must be the same.
    const std::uint32_t cycles = MWord(0);
    EXPECT_EQ(PeerNext(), "telegram 21 0 0 " + Hex32(swap ? __builtin_bswap32(cycles) : cycles));
  }
}

TEST_F(NetVarUnit, PeerTelegramsLandInVariablesTheProgramUses) {
  ASSERT_EQ(DefineTelegrams({{30, kNetFlagReceive, 7, 4, 8}}), 0);
  EXPECT_EQ(peer_->Command("telegram 30 0 0 " + Hex32(7)), "sent");
  ASSERT_TRUE(ExchangeUntil(8, 7));
  PlcCycle();
  // The program doubles the double word at 8 into the one at 12: 7 gives 14.
  EXPECT_EQ(MWord(12), 14u);
  float real;
  std::memcpy(&real, M(16), 4);
  EXPECT_EQ(real, 7.0f);
  // The four-byte read also takes in the word at 22, which the program sets to 0x1234. The mask
  // keeps only the word at 20.
  EXPECT_EQ(MWord(20) & 0xFFFF, 8u);

  // Clearing the lists also drops telegram 30, so it has to be defined again for the swapped
  // order.
  NetListsClear(true);
  ASSERT_EQ(DefineTelegrams({{30, kNetFlagReceive, 7, 4, 8}}), 0);
  EXPECT_EQ(peer_->Command("telegram 30 0 0 " + Hex32(__builtin_bswap32(9))), "sent");
  ASSERT_TRUE(ExchangeUntil(8, 9)) << "swapped back on arrival";
}

TEST_F(NetVarUnit, PeerReadsAndWritesValueTextAndReferenceEntries) {
  const std::uint8_t value[4] = {0x44, 0x33, 0x22, 0x11};
  ASSERT_EQ(NetDictWrite(0x2000, 0, 3, 7, 0, 4, value), 0);
  ASSERT_EQ(NetDictWrite(0x2000, 1, 3, 9, 0, 5, reinterpret_cast<const std::uint8_t *>("hello")),
            0);
  // A reference entry onto MD12 by command 10.
  std::uint8_t ref[4 + 20] = {147, 10, 1, 0};
  StoreU16(ref + 4, 0x2000);
  StoreU16(ref + 6, 2);
  ref[8] = 3;
  ref[9] = 7;
  StoreU32(ref + 12, 4);
  StoreU16(ref + 16, kProgramSegmentM);
  StoreU32(ref + 20, 12);
  std::uint8_t answer[64];
  std::uint32_t length;
  ASSERT_EQ(NetDictCommand(answer, ref, sizeof ref, sizeof answer, &length), 0);
  MWordSet(8, 21);
  PlcCycle(); // MD12 = 42

  peer_->Command("read 1 0x2000 0");
  // The second number is the outcome, 2 for found and 1 for refused. Then come the tag, the index
  // in decimal (0x2000 is 8192), the subindex, the type and the data bytes as stored.
  EXPECT_EQ(PeerNext(), "answer 2 2 1 8192 0 7 44332211");
  peer_->Command("read 2 0x2000 1");
  EXPECT_EQ(PeerNext(), "answer 2 2 2 8192 1 9 68656c6c6f");
  peer_->Command("read 3 0x2000 2");
  EXPECT_EQ(PeerNext(), "answer 2 2 3 8192 2 7 " + Hex32(42));
  peer_->Command("read 4 0x2000 9");
  EXPECT_EQ(PeerNext(), "answer 2 1 4 8192 9") << "missing";
  peer_->Command("read 5 0x12000 0");
  // 73728 is 65536 + 8192, so an index cut to 16 bits would have found the existing entry.
  EXPECT_EQ(PeerNext(), "answer 2 1 5 73728 0") << "out of range, not cut to 0x2000";

  peer_->Command("write 6 0x2000 2 7 " + Hex32(1234));
  EXPECT_EQ(PeerNext(), "answer 4 2 6 8192 2");
  // Checked before another cycle, since the program would write its own result over the double
  // word at 12.
  EXPECT_EQ(MWord(12), 1234u) << "written through the reference";
  // No entry 0x2003/5 exists yet: the peer's write creates it, and it gets the server attribute.
  // The same kind of write to 0x2011 below is refused.
  peer_->Command("write 7 0x2003 5 9 " + Hex(reinterpret_cast<const std::uint8_t *>("net"), 3));
  EXPECT_EQ(PeerNext(), "answer 4 2 7 8195 5");
  NetDictRequest created{0x2003, 5, 0, 9, 0, 0, 0};
  ASSERT_EQ(NetDictRead(&created, false), 0);
  EXPECT_EQ(created.attribute, kNetDictServerAttribute);
  peer_->Command("write 8 0x2011 0 7 01000000");
  EXPECT_EQ(PeerNext(), "answer 4 1 8 8209 0");
}

TEST_F(NetVarUnit, RequestsEndAnsweredFailedOrTimedOut) {
  const std::uint32_t peer = InetAddress(PeerAddress());
  std::uint8_t buffer[16] = {};
  std::uint32_t value = 0;
  // A request is known by its peer, tag, index and subindex. The call returns 1 when it was taken
  // and 0 when it was refused, and a second one with the same key is refused while the first still
  // holds its place.
  ASSERT_EQ(NetReadRequest(peer, 5, 0x2000, 0, buffer, buffer, sizeof buffer, 0, 0, 500), 1);
  EXPECT_EQ(NetReadRequest(peer, 5, 0x2000, 0, buffer, buffer, sizeof buffer, 0, 0, 500), 0)
      << "the same request twice";
  EXPECT_EQ(PeerNext(), "request 1 5 8192 0 2");
  // States seen here: 0 no such request, 2 waiting, 3 timed out, 4 answered, 5 failed. FALSE only
  // looks; TRUE also frees a finished request. The 1 asks for a read, and a write is asked for
  // with 2.
  ASSERT_TRUE(
      Until([&] { return NetRequestStatus(peer, 5, 0x2000, 0, FALSE, 1, &value, 0) == 4; }));
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(LoadU32(buffer), 0x11223344u);
  EXPECT_EQ(NetReadRequest(peer, 5, 0x2000, 0, buffer, buffer, sizeof buffer, 0, 0, 500), 0)
      << "refused until consumed";
  EXPECT_EQ(NetRequestStatus(peer, 5, 0x2000, 0, TRUE, 1, &value, 0), 4u);
  EXPECT_EQ(NetRequestStatus(peer, 5, 0x2000, 0, TRUE, 1, &value, 0), 0u);

  // A missing entry fails; so does an answer longer than the buffer.
  ASSERT_EQ(NetReadRequest(peer, 6, 0x2009, 0, buffer, buffer, 4, 0, 0, 500), 1);
  EXPECT_EQ(PeerNext(), "request 1 6 8201 0 1");
  // Polling with TRUE is fine: a waiting request stays, and the call that sees the final state
  // also frees it.
  ASSERT_TRUE(Until([&] { return NetRequestStatus(peer, 6, 0x2009, 0, TRUE, 1, &value, 0) == 5; }));
  // The peer does have this entry and answers it, but the value does not fit the four bytes
  // offered, so the request fails on this side.
  ASSERT_EQ(NetReadRequest(peer, 7, 0x2000, 1, buffer, buffer, 4, 0, 0, 500), 1);
  EXPECT_EQ(PeerNext(), "request 1 7 8192 1 2");
  ASSERT_TRUE(Until([&] { return NetRequestStatus(peer, 7, 0x2000, 1, TRUE, 1, &value, 0) == 5; }));

  // Writes: the peer stores the value and answers.
  const std::uint8_t data[2] = {0xBE, 0xEF};
  ASSERT_EQ(NetWriteRequest(peer, 8, 0x2004, 3, data, 2, 6, 0, 500), 1);
  EXPECT_EQ(PeerNext(), "request 3 8 8196 3 2 6 beef");
  ASSERT_TRUE(Until([&] { return NetRequestStatus(peer, 8, 0x2004, 3, TRUE, 2, &value, 0) == 4; }));
  EXPECT_EQ(value, 2u) << "a write's result word is its length";
  std::uint8_t big[473] = {};
  EXPECT_EQ(NetWriteRequest(peer, 9, 0x2004, 3, big, 473, 9, 0, 500), 0) << "40 + 473 > 512";

  // No answer: state 3 once the time-out has passed, freed by consuming.
  peer_->Command("silent 1");
  ASSERT_EQ(NetReadRequest(peer, 10, 0x2000, 0, buffer, buffer, 4, 0, 0, 500), 1);
  EXPECT_EQ(PeerNext(), "request 1 10 8192 0 0");
  // The limit itself still counts as waiting: state 2 at 500 ms, state 3 at 501.
  host::ClockAdvance(500);
  EXPECT_EQ(NetRequestStatus(peer, 10, 0x2000, 0, TRUE, 1, &value, 0), 2u);
  host::ClockAdvance(1);
  EXPECT_EQ(NetRequestStatus(peer, 10, 0x2000, 0, FALSE, 1, &value, 0), 3u);
  EXPECT_EQ(NetRequestStatus(peer, 10, 0x2000, 0, TRUE, 1, &value, 0), 3u);
  EXPECT_EQ(NetRequestStatus(peer, 10, 0x2000, 0, TRUE, 1, &value, 0), 0u);
  // Twenty at most.
  for (std::uint32_t tag = 0; tag < 20; ++tag)
    EXPECT_EQ(NetReadRequest(peer, 100 + tag, 0x2000, 0, buffer, buffer, 4, 0, 0, 500), 1);
  // The earlier requests were all consumed, so tags 100 to 119 fill the table. Tag 120 is new, so
  // it is refused for lack of room and not as a duplicate.
  EXPECT_EQ(NetReadRequest(peer, 120, 0x2000, 0, buffer, buffer, 4, 0, 0, 500), 0);
}

TEST_F(NetVarUnit, RequestBlocksCarryPlcData) {
  NetRequestBlock read{};
  // Set before the initialisation to show that this field is left alone, while the slot becomes
  // all ones and the time-out 200.
  read.extra = 77;
  NetRequestBlockInit(&read);
  EXPECT_EQ(std::uint32_t(read.slot), 0xFFFFFFFFu);
  EXPECT_EQ(std::uint32_t(read.timeout), 200u);
  EXPECT_EQ(std::uint32_t(read.extra), 77u);
  std::strcpy(read.interfaceName, "UDP");
  read.address = InetAddress(PeerAddress());
  read.tag = 1;
  read.index = 0x2000;
  read.subindex = 0;
  // The block holds a PLC address, not a host pointer. The slot is filled in from the interface
  // name by the first call.
  read.data = PlcGetSegmentAddress(kProgramSegmentM) + 40;
  read.size = 4;
  read.enable = 1;
  ASSERT_TRUE(NetReadRequestBlock(&read));
  EXPECT_EQ(std::uint32_t(read.slot), std::uint32_t(slot_));
  EXPECT_EQ(PeerNext(), "request 1 1 8192 0 2");
  ASSERT_TRUE(Until([&] {
    NetReadRequestBlock(&read);
    return read.state == 4;
  }));
  EXPECT_EQ(MWord(40), 0x11223344u) << "the answer lands in M";
  // Dropping enable consumes the request: that call still reports 4, and the next one reports 0.
  read.enable = 0;
  NetReadRequestBlock(&read);
  EXPECT_EQ(std::uint32_t(read.state), 4u) << "consumed";
  NetReadRequestBlock(&read);
  EXPECT_EQ(std::uint32_t(read.state), 0u);

  NetRequestBlock write{};
  NetRequestBlockInit(&write);
  std::strcpy(write.interfaceName, "UDP");
  write.address = read.address;
  write.tag = 2;
  write.index = 0x2006;
  write.subindex = 1;
  write.data = PlcGetSegmentAddress(kProgramSegmentM) + 22; // MW22 = 16#1234
  write.size = 2;
  // The cycle must run first, because the program fills the word being sent. 0x1234 leaves as the
  // bytes 34 12.
  PlcCycle();
  write.enable = 1;
  ASSERT_TRUE(NetWriteRequestBlock(&write));
  EXPECT_EQ(PeerNext(), "request 3 2 8198 1 2 6 3412");
  ASSERT_TRUE(Until([&] {
    NetWriteRequestBlock(&write);
    return write.state == 4;
  }));

  NetRequestBlock nowhere{};
  NetRequestBlockInit(&nowhere);
  std::strcpy(nowhere.interfaceName, "TCP");
  EXPECT_FALSE(NetReadRequestBlock(&nowhere));
}

TEST_F(NetVarUnit, MalformedDatagramsAreDroppedAndCounted) {
  ASSERT_EQ(DefineTelegrams({{30, kNetFlagReceive, 7, 4, 8}}), 0);
  const std::string sent = peer_->Command("malformed");
  ASSERT_EQ(sent, "sent badlength=11 short=6 unawaited=3 unknownkind=2");
  // Datagrams are counted as they arrive, without an exchange, so the test waits for the sum 11 +
  // 6 + 3 + 2 = 22 before it looks at each counter.
  ASSERT_TRUE(Until([] {
    const NetDropCounts d = NetDrops();
    return d.badLength + d.shortDatagram + d.unawaitedAnswer + d.unknownKind == 22;
  }));
  const NetDropCounts d = NetDrops();
  EXPECT_EQ(d.badLength, 11u);
  EXPECT_EQ(d.shortDatagram, 6u);
  EXPECT_EQ(d.unawaitedAnswer, 3u);
  EXPECT_EQ(d.unknownKind, 2u);
  // Well-formed telegrams the lists do not take.
  peer_->Command("telegram 4242 0 0 01020304");
  peer_->Command("telegram 30 0 0 010203");
  // These two are well formed and are judged against the telegram lists, so exchanges have to run
  // while waiting.
  ASSERT_TRUE(Until([&] {
    NetExchange(slot_, 0);
    const NetDropCounts e = NetDrops();
    return e.unknownTelegram == 1 && e.lengthMismatch == 1;
  }));
  // Three bytes for a four-byte variable must not be stored in part; 01 02 03 would read as
  // 0x030201.
  EXPECT_NE(MWord(8), 0x030201u);
  peer_->Command("telegram 30 0 0 " + Hex32(55));
  EXPECT_TRUE(ExchangeUntil(8, 55)) << "the next valid telegram is taken";
}

TEST_F(NetVarUnit, SendTelegramLimitsAndReplace) {
  std::uint8_t data[493] = {1};
  // A telegram has 20 bytes of header: 20 + 493 = 513 is one over the 512 limit, and 492 just
  // fits.
  EXPECT_EQ(NetSendTelegram(1, 0, 0, data, 493, 0), 0) << "513 bytes";
  EXPECT_EQ(NetSendTelegram(1, 0, 0, data, 492, 0), 1);
  data[0] = 2;
  EXPECT_EQ(NetSendTelegram(1, 0, 0, data, 492, 1), 1) << "replaces the queued one";
  EXPECT_EQ(NetSendTelegram(1, 0, 0, data, 4, 1), 1) << "another length: queued anew";
  NetTransmitTelegrams();
  // The prefix is 15 characters, so 20 reach into the data. The leading 02 shows that the
  // replacement was sent and not the first version with 01.
  EXPECT_EQ(peer_->Command("next 5000").substr(0, 20), "telegram 1 0 0 02000");
  EXPECT_EQ(peer_->Command("next 5000"), "telegram 1 0 0 02000000");
  EXPECT_EQ(peer_->Command("next 200"), "none");
}

// A download that frees the data memory leaves the telegrams' variables
// pointing at nothing: the exchange skips them instead of touching freed memory.
TEST_F(NetVarUnit, FreedDataMemoryIsNeverTouched) {
  ASSERT_EQ(DefineTelegrams({{30, kNetFlagReceive, 7, 4, 8},
                             {31, kNetFlagSend | kNetFlagSendInterval, 7, 4, 12, 10}}),
            0);
  // The telegrams are defined first, so their variables refer to the memory that this call frees.
  ASSERT_EQ(DataMemAlloc(DataMemSize()), 1) << "a new data memory, the old one freed";
  peer_->Command("telegram 30 0 0 " + Hex32(5));
  host::ClockAdvance(10);
  ASSERT_TRUE(Until([&] {
    NetExchange(slot_, 0);
    // One telegram has arrived and one is due after 10 ms. Exchanges repeat until both are dealt
    // with, so the count may pass two.
    return NetDrops().unreachableVariable >= 2;
  }));
}

// Start and end without a program or peer.
class NetVarStart : public ::testing::Test {
protected:
  // The count includes "." and "..", and for the descriptor folder the one opened here. Both sides
  // of a comparison carry the same extra. A folder that cannot be opened gives 0.
  static std::size_t Entries(const char *folder) {
    std::size_t count = 0;
    if (DIR *dir = ::opendir(folder)) {
      while (::readdir(dir))
        ++count;
      ::closedir(dir);
    }
    return count;
  }
};

TEST_F(NetVarStart, TenStartsLeaveNoSocketOrThread) {
  LoadMachine("0");
  // One full start and end comes before the baseline, so whatever the first start sets up for good
  // is not taken for a leak.
  ASSERT_TRUE(NetVarInit());
  NetExit();
  const std::size_t files = Entries("/proc/self/fd"), threads = Entries("/proc/self/task");
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(NetVarInit());
    EXPECT_TRUE(NetVarInit()) << "running: nothing changes";
    EXPECT_EQ(NetRegistryCount(), 1u);
    NetExit();
    // Ending twice in a row must do no harm.
    NetExit();
    EXPECT_EQ(NetRegistryCount(), 0u);
  }
  // A joined thread may linger in the system for a moment after it ended.
  EXPECT_TRUE(Until([&] {
    return Entries("/proc/self/fd") == files && Entries("/proc/self/task") <= threads;
  })) << Entries("/proc/self/fd")
      << " files, " << Entries("/proc/self/task") << " threads";
}

TEST_F(NetVarStart, ATakenPortPrintsTheBindingLineAndFails) {
  const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t size = sizeof address;
  // The zeroed address asks for any free port on all local addresses. getsockname then tells which
  // one was given, and the machine file maps the unit onto it.
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr *>(&address), &size), 0);
  LoadMachine(std::to_string(ntohs(address.sin_port)));
  // The capture has to start before NetVarInit, which prints the line.
  host::ConsoleCapture capture;
  EXPECT_FALSE(NetVarInit());
  EXPECT_EQ(capture.Stop(), "**** UDP/IP NETWORK SERVER ERROR: Binding stream socket failed");
  EXPECT_FALSE(NetVarRunning());
  EXPECT_EQ(NetRegistryCount(), 0u);
  ::close(taken);
}

} // namespace
