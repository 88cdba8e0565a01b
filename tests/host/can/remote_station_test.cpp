// The remote station alone, with a raw node standing for the panel's
// master: its message check, NMT and guarding, what it keeps of good and
// bad frames, what it sends and when, and its script from [CAN].
#include <gtest/gtest.h>

#include <memory>

#include "host/hw/can/can_machine.h"
#include "host/hw/can/can_raw_node.h"
#include "host/hw/canopen/remote_data.h"
#include "host/hw/canopen/remote_station.h"
#include "host/hw/canopen/station_script.h"
#include "tests/host/can/can_fixture.h"
#include "tests/host/hw/machine_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
using host::RemoteData;

// With station 64 (0x40) these come to 0x2C0 and 0x2C1, the identifiers in the expected frame
// texts and log lines below; 0x740 in the guarding test is 0x700 plus the same number.
constexpr std::uint8_t kStation = 64;
constexpr std::uint16_t kToStation = 0x280 + kStation, kFromStation = 0x281 + kStation;

// The first member tells a word (true) from a bit (false), and element comes before buffer in the
// struct, so the arguments change places here.
RemoteData Word(std::uint16_t buffer, std::uint8_t element, std::uint32_t value) {
  return {true, element, buffer, value};
}
RemoteData Bit(std::uint16_t buffer, std::uint8_t element, std::uint32_t value) {
  return {false, element, buffer, value};
}
// The encoder is handed no length, so the vector must already have its full eight bytes when its
// data is passed.
Bytes Encoded(const RemoteData &d) {
  Bytes b(8);
  host::RemoteDataEncode(d, b.data());
  return b;
}

TEST(RemoteData, MessagesAndTheirChecks) {
  // Byte 1 holds the word mark in bit 4 and the element in bits 0-3, so element 3 of a word gives
  // 0x13; buffer and value follow with the low byte first, 0xCAFE as FE CA 00 00.
  EXPECT_EQ(Encoded(Word(5, 3, 0xCAFE)), (Bytes{5, 0x13, 5, 0, 0xFE, 0xCA, 0, 0}));
  // Buffer 0x1FF is beyond what the decoder takes, but the encoder writes it all the same, which
  // shows that both buffer bytes are filled.
  EXPECT_EQ(Encoded(Bit(0x1FF, 15, 1)), (Bytes{5, 0x0F, 0xFF, 1, 1, 0, 0, 0}));
  const struct {
    Bytes bytes;
    bool ok;
    RemoteData data;
  } cases[] = {
      {{5, 0x13, 5, 0, 0xFE, 0xCA, 0, 0}, true, Word(5, 3, 0xCAFE)},
      {{5, 0x1F, 127, 0, 0xFF, 0xFF, 0xFF, 0xFF}, true, Word(127, 15, 0xFFFFFFFF)},
      {{5, 0x00, 255, 0, 1, 0, 0, 0}, true, Bit(255, 0, 1)},
      {{5, 0x10, 128, 0, 1, 0, 0, 0}, false, {}},  // no word buffer 128
      {{5, 0x10, 0, 1, 1, 0, 0, 0}, false, {}},    // nor 256
      {{5, 0x00, 0, 1, 1, 0, 0, 0}, false, {}},    // no bit buffer 256
      {{5, 0x01, 0, 0, 2, 0, 0, 0}, false, {}},    // a bit is 0 or 1
      {{5, 0x01, 0, 0, 0, 0, 0, 1}, false, {}},    // in all four bytes
      {{6, 0x13, 5, 0, 1, 0, 0, 0}, false, {}},    // another command
      {{5, 0x23, 5, 0, 1, 0, 0, 0}, false, {}},    // element byte bits 5-7
      {{5, 0x83, 5, 0, 1, 0, 0, 0}, false, {}},    //
      {{5, 0xF0, 5, 0, 1, 0, 0, 0}, false, {}},    //
      {{5, 0x13, 5, 0, 0xFE, 0xCA, 0}, false, {}}, // 7 bytes
  };
  for (const auto &c : cases) {
    // The target starts with a value that no case uses, so that a refused message can be seen to
    // leave it untouched.
    RemoteData d = Word(99, 9, 99);
    EXPECT_EQ(host::RemoteDataDecode(c.bytes.data(), unsigned(c.bytes.size()), &d), c.ok)
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(d, c.ok ? c.data : Word(99, 9, 99)) << testing::PrintToString(c.bytes);
  }
  // Every cut of a good message is refused.
  const Bytes good = Encoded(Word(1, 2, 3));
  for (unsigned length = 0; length < 8; ++length) {
    RemoteData d;
    EXPECT_FALSE(host::RemoteDataDecode(good.data(), length, &d)) << length;
  }
}

// A line is a time in milliseconds, word or bit in either case, then buffer, element and value,
// each number decimal or with 0x. Blanks and tabs separate them: "  1500\tBIT 0xFF 15 1" becomes
// bit 15 of buffer 255 set to 1 at 1500 ms. A missing or extra field makes the whole line bad.
TEST(StationScript, Lines) {
  const struct {
    const char *text;
    host::StationLine kind;
    std::uint64_t atMs;
    RemoteData data;
  } cases[] = {
      {"0 word 5 3 42", host::StationLine::kStep, 0, Word(5, 3, 42)},
      {"  1500\tBIT 0xFF 15 1", host::StationLine::kStep, 1500, Bit(255, 15, 1)},
      {"10 word 127 0 0xFFFFFFFF", host::StationLine::kStep, 10, Word(127, 0, 0xFFFFFFFF)},
      {"", host::StationLine::kEmpty, 0, {}},
      {"   ", host::StationLine::kEmpty, 0, {}},
      {"# 0 word 5 3 42", host::StationLine::kEmpty, 0, {}},
      {"10 word 128 0 1", host::StationLine::kBad, 0, {}},
      {"10 bit 256 0 1", host::StationLine::kBad, 0, {}},
      {"10 bit 1 16 1", host::StationLine::kBad, 0, {}},
      {"10 bit 1 1 2", host::StationLine::kBad, 0, {}},
      {"10 word 1 1 0x100000000", host::StationLine::kBad, 0, {}},
      {"-1 word 1 1 1", host::StationLine::kBad, 0, {}},
      {"10 byte 1 1 1", host::StationLine::kBad, 0, {}},
      {"10 word 1 1", host::StationLine::kBad, 0, {}},
      {"10 word 1 1 1 1", host::StationLine::kBad, 0, {}},
      {"10 word one 1 1", host::StationLine::kBad, 0, {}},
  };
  for (const auto &c : cases) {
    host::CanStationStep step;
    EXPECT_EQ(host::StationScriptLine(c.text, &step), c.kind) << c.text;
    // The time and data columns count only for steps; for empty and bad lines they are fillers and
    // just the kind is compared.
    if (c.kind == host::StationLine::kStep) {
      EXPECT_EQ(step.atMs, c.atMs) << c.text;
      EXPECT_EQ(step.data, c.data) << c.text;
    }
  }
}

// Stands for the master's controller, whose going on line boots the nodes.
class Controller final : public host::CanNode {
public:
  explicit Controller(unsigned bus) { Attach(bus); }
  ~Controller() override { Detach(); }
  void GoOnline() {
    // The node changes its state while holding the guard of the bus it is attached to, so Attach
    // must have come first.
    host::CanBus::Guard guard(*Bus());
    SetOnline(true);
  }
};

class RemoteStationTest : public CanFixture {
protected:
  // The order matters: the master is there first so that it catches the station's boot message,
  // and the station must exist before the controller goes on line, because that is what boots it.
  void SetUp() override {
    CanFixture::SetUp();
    master_ = std::make_unique<host::CanRawNode>(kBus);
    host::CanStationConfig config;
    config.bus = kBus;
    config.nodeId = kStation;
    station_ = std::make_unique<host::CanRemoteStation>(config);
    controller_ = std::make_unique<Controller>(kBus);
    controller_->GoOnline();
  }
  // Releases the nodes in the reverse order of SetUp, and before the base fixture takes down what
  // they are attached to.
  void TearDown() override {
    controller_.reset();
    station_.reset();
    master_.reset();
    CanFixture::TearDown();
  }
  void Run(unsigned ms) { host::ClockAdvance(ms); }
  // Sends from the master and runs the clock for 1 ms, so that the frame has been delivered when
  // the caller looks at the station. Frames sent straight through master_ wait for the next Run.
  void ToStation(const Bytes &bytes, std::uint16_t id = kToStation) {
    master_->Send(Frame(id, bytes));
    Run(1);
  }
  // An NMT message is two bytes on identifier 0, the command and the node number, where node 0
  // addresses every node. The commands used here are 1 for start, 2 for stop and 0x82 for a
  // communication reset.
  void Nmt(std::uint8_t command, std::uint8_t node = kStation) { ToStation({command, node}, 0); }
  // What the master saw since the last call, as frame texts.
  Strings Seen() {
    Strings out;
    for (const host::CanReceived &r : master_->Take())
      out.push_back(host::CanLogFrameText(r.frame));
    return out;
  }

  std::unique_ptr<host::CanRawNode> master_;
  std::unique_ptr<host::CanRemoteStation> station_;
  std::unique_ptr<Controller> controller_;
};

TEST_F(RemoteStationTest, NmtGuardingAndDataOnlyWhileOperational) {
  Run(1);
  // The boot message is a single zero byte on 0x740; after it the station is pre-operational,
  // state 0x7F.
  EXPECT_EQ(Seen(), Strings{"740#00"});
  EXPECT_EQ(station_->State(), 0x7F);
  // Before the start: data to it is not taken, data from it waits.
  ToStation(Encoded(Word(1, 1, 1)));
  station_->Send(Word(2, 2, 2));
  // An ordinary data frame on the guarding identifier is no request. Only the remote frame below
  // is answered, so exactly one 740#7F is expected, carrying the state with the toggle bit clear.
  master_->Send(Frame(0x740, {}));
  {
    host::CanBusFrame guard;
    guard.id = 0x740;
    guard.remote = true;
    master_->Send(guard);
  }
  Run(2);
  EXPECT_EQ(Seen(), Strings{"740#7F"});
  Nmt(1, 5); // another node's start
  EXPECT_EQ(station_->State(), 0x7F);
  Nmt(1, 0); // every node's
  Run(1);
  EXPECT_EQ(station_->State(), 5);
  // The word handed over before the start was held back and goes out now: 05, 12 for word element
  // 2, buffer 2, value 2.
  EXPECT_EQ(Seen(), Strings{"2C1#0512020002000000"});
  // The word received before the start was dropped, not queued for later.
  EXPECT_TRUE(station_->Take().empty());
  // Stopped: nothing taken; a reset boots it again and keeps its data.
  ToStation(Encoded(Word(1, 1, 7)));
  Nmt(2);
  ToStation(Encoded(Word(1, 1, 8)));
  EXPECT_EQ(station_->State(), 4);
  // The reset leads through the boot message back to pre-operational, so the station would need
  // another start before taking data.
  Nmt(0x82);
  Run(1);
  EXPECT_EQ(Seen(), Strings{"740#00"});
  EXPECT_EQ(station_->State(), 0x7F);
  std::uint32_t v = 0;
  // The 7 taken while operational survived the reset both as the stored value and in the list of
  // arrivals, while the 8 sent to the stopped station left no trace in either.
  EXPECT_TRUE(station_->Word(1, 1, &v));
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(station_->Take(), std::vector<RemoteData>{Word(1, 1, 7)});
}

TEST_F(RemoteStationTest, KeepsGoodMessagesAndCountsBadOnes) {
  Nmt(1);
  const Bytes good = Encoded(Word(5, 3, 0xCAFE));
  unsigned bad = 0;
  // Lengths 0 to 7 give eight bad messages and the list below adds seven, so 15 rejections are
  // expected in the end.
  for (unsigned length = 0; length < 8; ++length, ++bad)
    ToStation(Bytes(good.begin(), good.begin() + length));
  // In order: another command, bit 5 set in the element byte, everything out of range, word buffer
  // 128, word buffer 65535, bit buffer 256 and a bit value of 255.
  for (const Bytes &b :
       {Bytes{6, 0x13, 5, 0, 1, 0, 0, 0}, Bytes{5, 0x33, 5, 0, 1, 0, 0, 0},
        Bytes{5, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, Bytes{5, 0x10, 0x80, 0, 1, 0, 0, 0},
        Bytes{5, 0x10, 0xFF, 0xFF, 1, 0, 0, 0}, Bytes{5, 0x0F, 0, 1, 1, 0, 0, 0},
        Bytes{5, 0x0F, 0, 0, 0xFF, 0, 0, 0}}) {
    ToStation(b);
    ++bad;
  }
  // A length field above 8 carries 8 bytes.
  host::CanBusFrame long_ = Frame(kToStation, Encoded(Bit(255, 15, 1)));
  long_.dlc = 15;
  // The clock does not run here; the next ToStation carries this frame too, ahead of its own.
  master_->Send(long_);
  ToStation(good);
  ToStation(Encoded(Word(5, 3, 7)));
  ToStation(Encoded(Word(5, 4, 9)), 0x2C2); // to another station
  Run(2);
  // Neither the frame with the large length field nor the one on another identifier adds to the
  // count.
  EXPECT_EQ(station_->Rejected(), bad);
  // Take lists every accepted message in order of arrival, so both values for word 5/3 appear,
  // whereas Word and Bit below give only the latest value.
  EXPECT_EQ(station_->Take(),
            (std::vector<RemoteData>{Bit(255, 15, 1), Word(5, 3, 0xCAFE), Word(5, 3, 7)}));
  std::uint32_t v = 0;
  EXPECT_TRUE(station_->Word(5, 3, &v));
  EXPECT_EQ(v, 7u);
  EXPECT_TRUE(station_->Bit(255, 15, &v));
  EXPECT_EQ(v, 1u);
  // Returns false for an element that has received nothing as well as for a buffer or element out
  // of range.
  EXPECT_FALSE(station_->Word(5, 4, &v));
  EXPECT_FALSE(station_->Word(128, 0, &v));
  EXPECT_FALSE(station_->Bit(256, 0, &v));
  EXPECT_FALSE(station_->Bit(1, 16, &v));
}

TEST_F(RemoteStationTest, PlaysItsScriptFromTheStart) {
  // The steps are given out of order on purpose. They play by time, and the two at 20 ms keep the
  // order in which they were listed.
  station_->Play({{20, Word(1, 2, 0x11)}, {0, Bit(3, 4, 1)}, {20, Bit(3, 4, 0)}});
  // Raw bytes go out unchecked, even a two-byte message that a station would reject. Like other
  // data they wait for the start, and they leave ahead of the script.
  station_->SendRaw({5, 0x10});
  // Ten milliseconds pass before the start and must not count towards the script's times.
  Run(10);
  EXPECT_EQ(Seen(), Strings{"740#00"});
  Nmt(1);
  Run(30);
  const std::vector<host::CanReceived> got = master_->Take();
  Strings frames;
  for (const host::CanReceived &r : got)
    frames.push_back(host::CanLogFrameText(r.frame));
  EXPECT_EQ(frames, (Strings{"2C1#0510", "2C1#0504030001000000", "2C1#0512010011000000",
                             "2C1#0504030000000000"}));
  // Stops the test here if frames are missing, since the lines below index up to got[2].
  ASSERT_EQ(got.size(), 4u);
  // Times are in nanoseconds from the raw frame, which marks the start: the step at 0 follows
  // within 1 ms, the first step at 20 ms comes between 19 and 21 ms. Counted from SetUp instead,
  // it would come about 10 ms too early.
  EXPECT_LT(got[1].timeNs - got[0].timeNs, 1000000u);
  EXPECT_GE(got[2].timeNs - got[0].timeNs, 19000000u);
  EXPECT_LT(got[2].timeNs - got[0].timeNs, 21000000u);
}

// A station placed by [CAN]: its script plays after the start, and lines
// it cannot be built from are left out.
TEST_F(RemoteStationTest, PlacedByTheMachineDescription) {
  // The station from SetUp has node number 64 as well, so it has to go before the description
  // places its own.
  station_.reset();
  // Only Device1 can be built. The others have node 0, a profile, the silent option or no node
  // number, and each must be named in a warning.
  MachineFile machine("[CAN]\n"
                      "Log = can.log\n"
                      "Device1 = station node=64 bus=1 script=station.txt\n"
                      "Device2 = station node=0 bus=1\n"
                      "Device3 = station node=65 bus=1 profile=echo\n"
                      "Device4 = station node=66 bus=1 silent\n"
                      "Device5 = station bus=1\n");
  // The temporary stream is closed at the end of the statement, so the script is on disk before
  // the reload reads it. Comment lines count in the numbering, which is why the bad lines are 4
  // and 5.
  std::ofstream(machine.Folder() + "/station.txt") << "# remote data\n"
                                                      "0 word 5 3 42\n"
                                                      "10 bit 9 0 1\n"
                                                      "not a step\n"
                                                      "5 word 128 0 1\n";
  testing::internal::CaptureStderr();
  host::CanMachineReload();
  const std::string warnings = testing::internal::GetCapturedStderr();
  for (const char *bad : {"[CAN] Device2", "[CAN] Device3", "[CAN] Device4", "[CAN] Device5",
                          "station.txt:4 not understood", "station.txt:5 not understood"})
    EXPECT_NE(warnings.find(bad), std::string::npos) << bad << "\n" << warnings;
  // Bad lines in a script are reported under the script's name and skipped; they do not cost the
  // device its place.
  EXPECT_EQ(warnings.find("Device1"), std::string::npos) << warnings;
  Run(5);
  EXPECT_EQ(Seen(), Strings{"740#00"});
  Nmt(1);
  Run(12);
  EXPECT_EQ(Seen(), (Strings{"2C1#051305002A000000", "2C1#0500090001000000"}));
  // What it got is in the log, as an out-of-process test reads it.
  ToStation(Encoded(Word(7, 1, 0x1234)));
  std::ifstream in(machine.Folder() + "/can.log");
  Strings logged;
  for (std::string line; std::getline(in, line);)
    logged.push_back(line.substr(line.find(' ') + 1));
  // The log has the frames of both directions in bus order, including the start command as
  // 000#0140.
  EXPECT_EQ(logged, (Strings{"can1 740#00", "can1 000#0140", "can1 2C1#051305002A000000",
                             "can1 2C1#0500090001000000", "can1 2C0#0511070034120000"}));
  // Empties the description and loads it again, so that the station and log placed here do not
  // remain for later tests.
  std::ofstream(machine.Path()) << "";
  host::MachineLoad(machine.Path());
  host::CanMachineReload();
}

} // namespace
