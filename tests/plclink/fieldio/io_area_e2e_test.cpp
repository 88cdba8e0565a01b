// End to end: HMI.EXE runs the soft PLC with a memory-window CAN board at
// 0xDB000 (the start-up's line 0, 1 Mbit/s) and simulated CANopen devices
// placed by its machine description; a builder program installs and starts
// the devices (plc_can_io), and the I/O configuration, in the boot project
// or sent by plcclient, maps segments I and Q onto them. HMI.EXE and
// plcclient write Q; the devices echo their outputs inverted, and HMI.EXE
// reads the echo in I.
//
// plc_can_io: MW200.. node ids, MB208.. device kinds, MW212.. the handles
// CBDEVINS gave, MW220 1 once all were installed, started and SYNC is on.
// can_io.json: 100/101 PDO1 of node 5 at I0/Q0; 10004 of node 6 at I16/Q16;
// can_remote.json: remote words and bits (below).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/plclink/fieldio/can_hmi_fixture.h"
#include "tests/plclink/fieldio/io_config/record_writer.h"

namespace {

using namespace std::chrono_literals;

class IoAreaEndToEnd : public CanHmiTest {
protected:
  // The machine description after [CAN]: no settle wait for the board, and
  // the PLC's retain memory in a file of the folder.
  const std::string more_ = std::string(kSteppingClock) + "[NVRAM]\nFile=nvram.bin\n";

  // Writes `record` into the folder and sends it by plcclient io-config.
  std::string SendConfiguration(const Bytes &record) {
    const std::filesystem::path path = folder_ / "sent.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(record.data()), std::streamsize(record.size()));
    return Ok("io-config " + path.string());
  }
};

// Two echoing devices: node 5 (PDO1 on 100/101) and node 6 (10004).
const char kEchoDevices[] = "Board0 = window DB000 irq=5\n"
                            "Device5 = canopen node=5 profile=echo tpdotype=255\n"
                            "Device6 = canopen node=6 profile=echo tpdotype=255\n";

// The program's device list: nodes 5 and 6, kind 2 (PDO1 only). The kinds
// go first: the program installs a device once its node id is set.
const std::vector<std::string> kInstallFiveAndSix = {"--write", "M:Byte:208:2=2,2", "--write",
                                                     "M:Word:200:2=5,6"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The boot project's I/O configuration is loaded at power-up: Q that
// HMI.EXE writes goes to the devices as PDO1, and their echo comes back
// into I, for 100/101 and for both halves of a 10004 module.
TEST_F(IoAreaEndToEnd, BootProjectConfigurationCarriesQToTheDevicesAndTheEchoIntoI) {
  BootProject("plc_can_io_boot");
  ASSERT_NO_FATAL_FAILURE(
      StartHmi(kEchoDevices,
               Join(kInstallFiveAndSix,
                    {"--write", "Q:Byte:0:8=1,2,3,4,5,6,7,8", "--write", "Q:Byte:16:4=16,32,48,64",
                     "--read", "Ready=M:Word:220", "--read", "Handles=M:Word:212:2", "--read",
                     "Echo=I:Byte:0:8", "--read", "Module=I:Byte:16:20"}),
               more_));
  EXPECT_EQ(hmi_.Output().find("ERROR"), std::string::npos) << hmi_.Output();
  EXPECT_TRUE(HmiPrints("Handles", "2 3"));
  EXPECT_TRUE(HmiPrints("Ready", "1"));
  EXPECT_TRUE(HmiPrints("Echo", "254 253 252 251 250 249 248 247"));
  // 10004: PDO1 received (8 bytes), PDO2 received (8), PDO3 received (4);
  // the output sets the first 4 bytes of the transmit PDO1.
  EXPECT_TRUE(HmiPrints("Module", "239 223 207 191 255 255 255 255 0 0 0 0 0 0 0 0 0 0 0 0"));
  EXPECT_TRUE(Logged("205#0102030405060708"));
  EXPECT_TRUE(Logged("185#FEFDFCFBFAF9F8F7"));
  EXPECT_TRUE(Logged("206#1020304000000000"));
  EXPECT_TRUE(Logged("186#EFDFCFBFFFFFFFFF"));
}

// The same configuration sent by plcclient while the program runs: until
// then nothing reaches I; afterwards Q written by plcclient reaches the
// devices and the echo I, and a new value follows.
TEST_F(IoAreaEndToEnd, ConfigurationSentByPlcclientCarriesQToTheDevicesAndTheEchoIntoI) {
  BootProject("plc_can_io");
  ASSERT_NO_FATAL_FAILURE(
      StartHmi(kEchoDevices,
               Join(kInstallFiveAndSix, {"--read", "Ready=M:Word:220", "--read", "Echo=I:Byte:0:8",
                                         "--read", "Module=I:Byte:16:20"}),
               more_));
  EXPECT_TRUE(HmiPrints("Ready", "1"));
  // The devices run and echo their zero outputs, but no entry maps them yet.
  EXPECT_TRUE(Logged("185#FFFFFFFFFFFFFFFF"));
  EXPECT_EQ(Ok("read 1:0:8 1:16:4"), "1:0:8 = 0\n1:16:4 = 0\n");

  EXPECT_EQ(Ok("io-config " + PlcFile("plc_can_io_boot", "ioconf.bin")), "status 0\n");
  EXPECT_EQ(Ok("write 2:0:8=0x0807060504030201 2:16:4=0x40302010"), "ok\n");
  EXPECT_TRUE(HmiPrints("Echo", "254 253 252 251 250 249 248 247"));
  EXPECT_TRUE(HmiPrints("Module", "239 223 207 191 255 255 255 255 0 0 0 0 0 0 0 0 0 0 0 0"));
  EXPECT_EQ(Ok("write 2:0:8=0xFFFFFFFFFFFFFF00"), "ok\n");
  EXPECT_TRUE(HmiPrints("Echo", "255 0 0 0 0 0 0 0"));
  EXPECT_TRUE(Logged("205#00FFFFFFFFFFFFFF"));
}

// A "CommConf" tree of one group (type 2) holding `modules`.
Bytes Configuration(std::vector<NodeSpec> modules) {
  NodeSpec group;
  group.type = 2;
  group.children = std::move(modules);
  NodeSpec root;
  root.type = 1;
  root.children = {group};
  return CommConfRecord(0, root);
}

// A CANopen module of node 5's PDO1: input (100) at byte `offset` of I, or
// output (101) at that byte of Q.
NodeSpec Pdo1(std::uint32_t type, std::uint32_t offset) {
  NodeSpec n;
  n.type = type;
  (type == 100 ? n.inputAddress : n.outputAddress) = 8 * offset;
  (type == 100 ? n.inputSize : n.outputSize) = 64;
  n.params = {Param(1, 0), Param(2, 5), Param(3, 1)};
  return n;
}

NodeSpec Remote(std::uint32_t type, std::vector<ParamSpec> params) {
  NodeSpec n;
  n.type = type;
  n.params = std::move(params);
  return n;
}

// Entries whose ranges lie past their segments (I and Q are 4 KiB, M 64
// KiB), remote buffer numbers out of range and a 65th input entry are not
// built; what fits is built and runs, and nothing outside the built
// entries' ranges changes: guard values at the end of M, at the start of I
// and Q and where the 65th entry would lie keep their values while the
// devices echo.
TEST_F(IoAreaEndToEnd, BadConfigurationsBuildWhatFitsAndWriteNothingOutside) {
  BootProject("plc_can_io");
  ASSERT_NO_FATAL_FAILURE(StartHmi(
      kEchoDevices,
      Join(kInstallFiveAndSix, {"--read", "Ready=M:Word:220", "--read", "Echo=I:Byte:64:8"}),
      more_));
  EXPECT_TRUE(HmiPrints("Ready", "1"));
  const std::string guards = "0:65528:8 = 1234605616436508552\n1:0:8 = 2387509390608836392\n"
                             "2:0:8 = 3544952156018063160\n";
  EXPECT_EQ(Ok("write 0:65528:8=1234605616436508552 1:0:8=2387509390608836392 "
               "2:0:8=3544952156018063160 1:1148:4=0xAABBCCDD"),
            "ok\n");

  NodeSpec memoryPastM = Remote(64003, {Param(1, 2)});
  memoryPastM.inputAddress = 8 * 1024;
  memoryPastM.memoryAddress = 8 * 65532;
  memoryPastM.memorySize = 64;
  NodeSpec remoteWords = Remote(64001, {Param(1, 2), Param(2, 63)}); // buffer 125: fits
  remoteWords.inputAddress = 8 * 2048;
  std::vector<NodeSpec> modules = {
      Pdo1(100, 4092),                             // 8 bytes from I 4092
      Pdo1(101, 4093),                             // 8 bytes from Q 4093
      memoryPastM,                                 // M 65532..65539 zeroed
      Remote(64003, {Param(1, 128)}),              // word buffers end at 127
      Remote(64002, {Param(1, 128)}),              //
      Remote(64005, {Param(1, 256)}),              // bit buffers end at 255
      Remote(64000, {Param(1, 63), Param(2, 64)}), // buffer 63 + 2 * 64 - 3
      remoteWords,
      Pdo1(100, 64),
      Pdo1(101, 8),
  };
  // 62 more input entries fill the table; the next two find it full.
  for (std::uint16_t k = 0; k < 64; ++k) {
    modules.push_back(Remote(64005, {Param(1, k)}));
    modules.back().inputAddress = 8 * (1024 + 2 * k);
    modules.back().inputSize = 16;
  }
  EXPECT_EQ(SendConfiguration(Configuration(modules)), "status 0\n");
  EXPECT_EQ(Ok("write 2:8:8=0x0807060504030201"), "ok\n");
  EXPECT_TRUE(HmiPrints("Echo", "254 253 252 251 250 249 248 247"));
  EXPECT_TRUE(Logged("205#0102030405060708"));
  EXPECT_EQ(Ok("read 1:1144:4 1:1148:4 1:4088:8"),
            "1:1144:4 = 0\n1:1148:4 = 2864434397\n1:4088:8 = 0\n");
  EXPECT_EQ(Ok("read 0:65528:8 1:0:8 2:0:8"), guards);
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
  EXPECT_EQ(hmi_.Errors().find("Sanitizer"), std::string::npos) << hmi_.Errors();
}

// How often HMI.EXE printed `line` so far.
int Printed(host::ChildProgram &hmi, const std::string &line) {
  const std::string &out = hmi.Output();
  int count = 0;
  for (std::size_t at = out.find(line + "\n"); at != std::string::npos;
       at = out.find(line + "\n", at + 1))
    count += at == 0 || out[at - 1] == '\n';
  return count;
}

// A warm reset uninstalls the lines (no SYNC goes out any more) and forgets
// the link; after the start the program's first CB call opens it again and
// installs its devices anew.
TEST_F(IoAreaEndToEnd, WarmResetUninstallsTheLinesAndTheNextCallReopensTheLink) {
  BootProject("plc_can_io_boot");
  ASSERT_NO_FATAL_FAILURE(
      StartHmi(kEchoDevices, Join(kInstallFiveAndSix, {"--read", "Handles=M:Word:212:2"}), more_));
  EXPECT_TRUE(HmiPrints("Handles", "2 3"));
  EXPECT_TRUE(Logged("080#"));
  EXPECT_EQ(Ok("reset warm"), "ok\n");
  std::this_thread::sleep_for(200ms); // a SYNC in flight lands
  const std::size_t syncs = LoggedCount("080#");
  std::this_thread::sleep_for(500ms); // ten SYNC periods
  EXPECT_EQ(LoggedCount("080#"), syncs) << "the line still runs";

  EXPECT_EQ(Ok("write 0:208:1=2 0:209:1=2 0:200:2=5 0:202:2=6"), "ok\n");
  EXPECT_EQ(Ok("start"), "ok\n");
  WaitFor([&] { return Printed(hmi_, "Handles = 2 3") >= 2; });
  EXPECT_EQ(Printed(hmi_, "Handles = 2 3"), 2) << hmi_.Output();
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

// Remote words and bits with a kind-7 station at node 64 (can_remote.json
// in the boot project): 64000 elements 0..7 of buffer 126 (pair 1, node
// 64) at Q32, 64002 buffer 5 at Q64, 64004 buffer 7 at Q128 go to the
// station one message per changed element; what the station sends reaches
// 64001 at I32, 64003 at I64 and 64005 at I128. A rebuild without those
// entries sends 0 for each non-zero remote output first.
TEST_F(IoAreaEndToEnd, RemoteWordsAndBitsWithAStation) {
  std::ofstream(folder_ / "station.txt") << "# what the station sends once started\n"
                                         << "0 word 126 3 0x11223344\n0 word 5 15 77\n"
                                         << "0 bit 7 0 1\n0 bit 7 1 0\n0 bit 7 2 1\n";
  const std::string can = "Board0 = window DB000 irq=5\nDevice64 = station node=64 script=" +
                          (folder_ / "station.txt").string() + "\n";
  BootProject("plc_can_remote");
  ASSERT_NO_FATAL_FAILURE(StartHmi(can,
                                   {"--write", "M:Byte:208=7", "--write", "M:Word:200=64", "--read",
                                    "Ready=M:Word:220", "--read", "Words=I:DWord:32:8", "--read",
                                    "Buffer=I:DWord:124", "--read", "Bits=I:Word:128"},
                                   more_));
  EXPECT_TRUE(HmiPrints("Ready", "1"));
  EXPECT_TRUE(HmiPrints("Words", "0 0 0 287454020 0 0 0 0"));
  EXPECT_TRUE(HmiPrints("Buffer", "77"));
  EXPECT_TRUE(HmiPrints("Bits", "5"));

  // Element byte (| 0x10 for words), buffer, value: little-endian.
  const std::string word126 = "2C0#05117E002A000000"; // 64000 element 1 = 42
  const std::string word5 = "2C0#0512050007000000";   // 64002 element 2 = 7
  const std::string bit0 = "2C0#0500070001000000", bit2 = "2C0#0502070001000000";
  EXPECT_EQ(Ok("write 2:36:4=42"), "ok\n");
  EXPECT_TRUE(Logged(word126));
  EXPECT_EQ(Ok("write 2:72:4=7 2:128:2=5"), "ok\n");
  EXPECT_TRUE(Logged(word5));
  EXPECT_TRUE(Logged(bit0));
  EXPECT_TRUE(Logged(bit2));
  // Many cycles later each changed element went out once, and bit 1,
  // unchanged, not at all.
  EXPECT_EQ(Ok("write 2:76:4=8"), "ok\n");
  EXPECT_TRUE(Logged("2C0#0513050008000000"));
  for (const std::string &frame : {word126, word5, bit0, bit2})
    EXPECT_EQ(LoggedCount(frame), 1u) << frame;
  EXPECT_EQ(LoggedCount("2C0#0501070001000000"), 0u);

  // A configuration without remote entries: the release sends 0 for every
  // non-zero remote output, and nothing for those already 0.
  const std::size_t zeroBefore = LoggedCount("2C0#0510050000000000");
  EXPECT_EQ(SendConfiguration(Configuration({})), "status 0\n");
  for (const char *zero : {"2C0#05117E0000000000", "2C0#0512050000000000", "2C0#0513050000000000",
                           "2C0#0500070000000000", "2C0#0502070000000000"})
    EXPECT_TRUE(Logged(zero)) << zero;
  EXPECT_EQ(LoggedCount("2C0#0510050000000000"), zeroBefore);
  EXPECT_TRUE(hmi_.Running()) << hmi_.Errors();
}

} // namespace
