// The CANopen function blocks end to end: HMI.EXE runs the plug-in on a
// machine with the memory-window board of the PLC's start-up (line 0 at
// 1 Mbit/s) and simulated CiA 301 devices; plcclient downloads can_probe,
// which calls the library on what the test pokes into M, and HMI.EXE reads
// what the program copies into M. The frame log shows what went on the bus.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/plc_programs/can_probe.h"
#include "tests/plclink/fieldio/can_hmi_fixture.h"

namespace {

using Strings = std::vector<std::string>;

constexpr std::uint32_t kKindPlain = 0;
constexpr std::uint32_t kMemoryWindow = 7; // attachment type of the window board

class CanFbEndToEnd : public CanHmiTest {
protected:
  // The probe's cells HMI.EXE watches.
  static std::vector<std::string> Reads() {
    return {"--read", "Rx1=M:DWord:" + std::to_string(kCanProbeRx),
            "--read", "Rx2=M:DWord:" + std::to_string(kCanProbeRx + 4),
            "--read", "RxError=M:Byte:" + std::to_string(kCanProbeRxError),
            "--read", "BusOff=M:Byte:" + std::to_string(kCanProbeStateBits + 2),
            "--read", "Events=M:DWord:" + std::to_string(kCanProbeErrProtRuns),
            "--read", "TimeoutEvent=M:Word:" + std::to_string(kCanProbeTimeout),
            "--read", "TimeoutNode=M:Word:" + std::to_string(kCanProbeTimeout + 6),
            "--read", "TimeoutNodeId=M:Word:" + std::to_string(kCanProbeTimeout + 4)};
  }

  static std::string Cell(int offset, std::uint32_t value) {
    return " 0:" + std::to_string(offset) + ":4=" + std::to_string(value);
  }

  // Calls a library function through the probe; its result.
  std::uint32_t Call(CanProbeFunction what, const std::vector<std::uint32_t> &args) {
    std::string verb = "poke";
    for (std::size_t i = 0; i < args.size(); ++i)
      verb += Cell(kCanProbeArgs + 4 * int(i), args[i]);
    verb += Cell(kCanProbeCall, what) + Cell(kCanProbeRequest, ++request_);
    EXPECT_EQ(Ok(verb), "ok\n");
    const std::string served = "0:" + std::to_string(kCanProbeServed) +
                               ":4 = " + std::to_string(request_) +
                               "\n0:" + std::to_string(kCanProbeResult) + ":4 = ";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a watchdog
    while (std::chrono::steady_clock::now() < giveUp) {
      const std::string out = Ok("read 0:" + std::to_string(kCanProbeServed) +
                                 ":4 0:" + std::to_string(kCanProbeResult) + ":4");
      if (out.rfind(served, 0) == 0)
        return std::uint32_t(std::stoul(out.substr(served.size())));
    }
    ADD_FAILURE() << "request " << request_ << " not served";
    return 0xDEADDEAD;
  }

  // An SDO request through CBSRDPAR or CBSWRPAR, then CBSDOSTA until it is
  // no longer pending: {status, CBGETPAR}.
  std::pair<std::uint32_t, std::uint32_t> Sdo(CanProbeFunction what,
                                              const std::vector<std::uint32_t> &args) {
    EXPECT_EQ(Call(what, args), 1u);
    std::uint32_t status = 0;
    for (int i = 0; i < 100; ++i) { // a watchdog: each call is a round trip
      status = Call(kCanProbe_CBSDOSTA, {0, args[1]});
      if (status != 1 && status != 2)
        break;
    }
    return {status, Call(kCanProbe_CBGETPAR, {0, args[1]})};
  }

  // Whether the frame log shows every one of `frames` after its first `from`.
  bool Logged(const Strings &frames, std::size_t from) {
    return WaitFor([&] {
      const Strings log = LoggedFrames(from);
      if (std::all_of(frames.begin(), frames.end(), [&](const std::string &f) {
            return std::find(log.begin(), log.end(), f) != log.end();
          }))
        return true;
      Ok("status"); // a round trip between two looks
      return false;
    });
  }

  static bool HasSync(const Strings &frames) {
    return std::find(frames.begin(), frames.end(), "080#") != frames.end();
  }

  // Waits for `beats` more heartbeats of device 6 (20 ms apart): the
  // bus's own clock.
  void Heartbeats(int beats) {
    const std::size_t from = LoggedFrames().size();
    ASSERT_TRUE(WaitFor([&] {
      const Strings log = LoggedFrames(from);
      return std::count_if(log.begin(), log.end(),
                           [](const std::string &f) { return f.rfind("706#", 0) == 0; }) >= beats;
    }));
  }

  std::uint32_t request_ = 0;
};

// Devices 5 and 6 echo their outputs inverted into their inputs; 5 beats
// every 50 ms, 6 every 20 ms. A raw node plays node 13's PDO1: long frames,
// then one of two bytes.
TEST_F(CanFbEndToEnd, FunctionBlocksDriveEchoingDevices) {
  std::ofstream(folder_ / "pdo13.log") << "(1.000000) can0 18D#AABBCCDDEEFF0011\n"
                                       << "(1.010000) can0 18D#A1A2A3A4A5A6A7A8\n"
                                       << "(1.020000) can0 18D#B1B2B3B4B5B6B7B8\n"
                                       << "(1.030000) can0 18D#1122\n";
  ASSERT_NO_FATAL_FAILURE(StartHmi(std::string(kWindowBoard) +
                                       "Device1=canopen node=5 profile=echo heartbeat=50\n"
                                       "Device2=canopen node=6 profile=echo heartbeat=20\n"
                                       "Node1=script=pdo13.log start=go-pdo13\n",
                                   Reads()));
  ASSERT_NO_FATAL_FAILURE(DownloadAndStart("plc_can_probe"));

  // The first device takes record 1 (record 0 is the own node).
  EXPECT_EQ(Call(kCanProbe_CBDEVINS, {0, kKindPlain, 5, 100}), 2u);
  EXPECT_EQ(Call(kCanProbe_CBDEVINS, {0, kKindPlain, 6, 100}), 3u);
  std::size_t mark = LoggedFrames().size();
  EXPECT_EQ(Call(kCanProbe_CBUSCMD, {0, 2, 1}), 1u);
  EXPECT_TRUE(Logged({"000#0105"}, mark));

  // PDO1 out from the slot on SYNC, most significant byte first, and its
  // inverted echo back; the probe copies what CBRXPDOL read into M.
  EXPECT_EQ(Call(kCanProbe_CBUSSYNC, {0, 2}), 1u);
  mark = LoggedFrames().size();
  ASSERT_EQ(Ok("poke" + Cell(kCanProbeTx, 0x11223344) + Cell(kCanProbeTx + 4, 0x55667788) +
               Cell(kCanProbePdoNode, 2)),
            "ok\n");
  EXPECT_TRUE(Logged({"205#1122334455667788", "185#EEDDCCBBAA998877"}, mark));
  EXPECT_TRUE(HmiPrints("Rx1", std::to_string(0xBBCCDDEEu)));
  EXPECT_TRUE(HmiPrints("Rx2", std::to_string(0x778899AAu)));
  EXPECT_TRUE(HmiPrints("RxError", "0"));

  // CBRXPDOL of node 13 after its short PDO1: its two bytes, then zeros,
  // none of the long frames' bytes.
  EXPECT_EQ(Call(kCanProbe_CBDEVINS, {0, kKindPlain, 13, 100}), 4u);
  EXPECT_EQ(Call(kCanProbe_CBUSCMD, {0, 4, 1}), 1u);
  mark = LoggedFrames().size();
  Go("go-pdo13");
  EXPECT_TRUE(Logged({"18D#1122"}, mark));
  const std::size_t printed = HmiMark();
  ASSERT_EQ(Ok("poke" + Cell(kCanProbePdoNode, 4)), "ok\n");
  EXPECT_TRUE(HmiPrints("Rx1", "8721", printed));
  EXPECT_TRUE(HmiPrints("Rx2", "0", printed));

  // SDO: the identity's vendor id; a write the device keeps; its abort
  // code; a segmented answer the expedited client gives up on.
  EXPECT_EQ(Sdo(kCanProbe_CBSRDPAR, {0, 2, 0x1018, 1}), std::make_pair(3u, 0xABCDu));
  EXPECT_EQ(Sdo(kCanProbe_CBSWRPAR, {0, 3, 0x100C, 0, 0x1234, 2}), std::make_pair(3u, 0u));
  EXPECT_EQ(Sdo(kCanProbe_CBSRDPAR, {0, 3, 0x100C, 0}), std::make_pair(3u, 0x1234u));
  EXPECT_EQ(Sdo(kCanProbe_CBSRDPAR, {0, 2, 0x2000, 0}), std::make_pair(4u, 0x06020000u));
  EXPECT_EQ(Sdo(kCanProbe_CBSRDPAR, {0, 2, 0x1008, 0}), std::make_pair(4u, 0xFFFEu));
  EXPECT_EQ(Call(kCanProbe_CBCLRSDO, {0, 2}), 1u);
  EXPECT_EQ(Call(kCanProbe_CBSDOSTA, {0, 2}), 3u);

  // Heartbeat supervision of device 5; stopping its heartbeat makes it
  // fall silent, and the time-out runs the TASK_ERRPROT POU.
  EXPECT_EQ(Call(kCanProbe_CBErrProtInit, {0, 2, 0, 200, 1}), 1u);
  EXPECT_EQ(Sdo(kCanProbe_CBSWRPAR, {0, 2, 0x1017, 0, 0, 2}), std::make_pair(3u, 0u));
  EXPECT_TRUE(HmiPrints("TimeoutEvent", "4"));
  EXPECT_TRUE(HmiPrints("TimeoutNode", "2"));
  EXPECT_TRUE(HmiPrints("TimeoutNodeId", "5"));

  // A warm reset uninstalls the lines: the SYNC stops. The program's next
  // call opens the link again, and line 0 comes back through the library.
  EXPECT_TRUE(HasSync(LoggedFrames(mark)));
  EXPECT_EQ(Ok("reset warm"), "ok\n");
  ASSERT_NO_FATAL_FAILURE(Heartbeats(3)); // a SYNC on its way has gone
  mark = LoggedFrames().size();
  ASSERT_NO_FATAL_FAILURE(Heartbeats(12)); // the time of four SYNCs and more
  EXPECT_FALSE(HasSync(LoggedFrames(mark)));
  request_ = 0; // M is cleared
  Ok("start");
  EXPECT_EQ(Call(kCanProbe_CBHWDEF, {0, kMemoryWindow, 5, 0, 0xDB000}), 1u);
  EXPECT_EQ(Call(kCanProbe_CBUSINST, {0, 1000, 50}), 1u);
  EXPECT_EQ(Call(kCanProbe_CBUSRUN, {0}), 1u);
  EXPECT_EQ(Call(kCanProbe_CBUSSYNC, {0, 2}), 1u);
  EXPECT_EQ(Call(kCanProbe_CBDEVINS, {0, kKindPlain, 6, 100}), 2u);
  EXPECT_EQ(Sdo(kCanProbe_CBSRDPAR, {0, 2, 0x1018, 4}), std::make_pair(3u, 6u));
  mark = LoggedFrames().size();
  EXPECT_TRUE(Logged({"080#"}, mark));
  EXPECT_TRUE(hmi_.Running());
}

// The start-up runs line 0 at 1 Mbit/s on a bus (and a device) at
// 500 kbit/s: the line's controller is the node at another bit rate, every
// frame it sends fails, and the SYNC, once on, drives it to bus-off.
TEST_F(CanFbEndToEnd, LineAtAnotherBitRateThanItsBusGoesBusOff) {
  ASSERT_NO_FATAL_FAILURE(
      StartHmi(std::string("Bus0=500000\n") + kWindowBoard + "Device1=canopen node=9\n", Reads()));
  ASSERT_NO_FATAL_FAILURE(DownloadAndStart("plc_can_probe"));
  EXPECT_TRUE(HmiPrints("BusOff", "0"));
  EXPECT_EQ(Call(kCanProbe_CBUSSYNC, {0, 2}), 1u);
  EXPECT_TRUE(HmiPrints("BusOff", "1"));
}

} // namespace
