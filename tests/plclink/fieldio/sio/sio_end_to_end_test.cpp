// The serial I/O library called by the booted probe program in the real
// plug-in (tests/plclink/libs/sys_probe_fixture.h), results read through the
// HMI runtime, with python3 on the far ends of the COM ports'
// pseudo-terminals; plcclient resets the program.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <string>
#include <thread>

#include "host/kernel/handles.h"
#include "host/kernel/win32_files.h"
#include "plclink/fieldio/sio/sio_block.h"
#include "tests/host/serial/port_probe.h"
#include "tests/plclink/libs/sys_probe_fixture.h"

// From the address sanitizer's run-time, when the build has it.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

using serialtest::PortIsFree;

using sys_probe_test::Bytes;
using sys_probe_test::OnPeer;
using sys_probe_test::Peer;
using sys_probe_test::PeerReads;

// Offsets in M of the records and texts the test hands to the entries.
constexpr std::uint32_t kText = 0x200;
constexpr std::uint32_t kRecord = 0x400;
// SIORX's record: text at 260, count at 516; SIORXBIN's: bytes at 259, count at 514.
constexpr std::uint32_t kRxText = 260, kRxCount = 516;
constexpr std::uint32_t kRxBinBytes = 259, kRxBinCount = 514;

int ProcessThreads() {
  int count = 0;
  DIR *tasks = opendir("/proc/self/task");
  while (dirent *entry = tasks ? readdir(tasks) : nullptr)
    count += entry->d_name[0] != '.';
  if (tasks)
    closedir(tasks);
  return count;
}

std::size_t AllocatedBytes() {
  return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0;
}

// Serial lines move their bytes in clock time: these tests run in real time.
class SioEndToEnd : public sys_probe_test::SysProbe {
protected:
  bool ManualClock() const override { return false; }

  bool Init(int channel, std::uint32_t baud = 9600) {
    return CallBool(kSysProbe_SIOINIT, {std::uint32_t(channel), baud, 0, 8, 0, 0});
  }
  std::uint16_t Status(int channel) {
    return std::uint16_t(Call(kSysProbe_SIOCMD, {std::uint32_t(channel), 2}));
  }
  // Waits (bounded) until the block has handled what the library posted.
  bool OpenSeen(int channel, bool open) {
    for (int i = 0; i < 500; ++i) {
      if (((Status(channel) & kSioStatusOpen) != 0) == open)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  bool Transmit(int channel, const std::string &text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    Put(kText, bytes);
    return CallBool(kSysProbe_SIOTX, {std::uint32_t(channel), M(kText)});
  }
  // A driver Close, then an Open that boots the probe again.
  void Reopen() {
    ASSERT_EQ(runtime_.Close(), 0);
    opened_ = false;
    EXPECT_TRUE(PortIsFree(1));
    DriverConfig config = runtime_test::NoCanConfig();
    ASSERT_EQ(runtime_.Open(config, 0, 0), 0);
    opened_ = true;
    // The probe runs again once it publishes where M is (perhaps elsewhere).
    ASSERT_TRUE(runtime_test::Eventually([&] {
      const hmi::RequestResult r = runtime_.Read(runtime_test::Spec("M:DWord:40"));
      return r.code == 0 && !r.values.empty() && r.values[0] != 0;
    }));
    m_ = ReadWords(kSysProbeMAddress, 1).at(0);
  }
  // SIORX on a record that names the channel: the text and the count.
  std::pair<std::string, int> ReceiveText(int channel) {
    Call(kSysProbe_SIORXinit, {M(kRecord), 0});
    Put(kRecord + 256, {0, 0, std::uint8_t(channel), 0}); // the channel at 258
    Call(kSysProbe_SIORX, {M(kRecord)});
    const Bytes text = Get(kRecord + kRxText, 256);
    const Bytes count = Get(kRecord + kRxCount, 2);
    return {std::string(reinterpret_cast<const char *>(text.data())), count[0] | count[1] << 8};
  }
};

TEST_F(SioEndToEnd, TextsReachThePeerAndComeBack) {
  EXPECT_FALSE(Transmit(1, "never initialised")) << "channel 1 was never initialised";
  ASSERT_TRUE(Init(0));
  ASSERT_TRUE(OpenSeen(0, true));
  EXPECT_FALSE(PortIsFree(1));
  {
    Peer peer(PeerReads(1, 20, 10));
    ASSERT_EQ(peer.First(), "ready\n");
    EXPECT_TRUE(Transmit(0, "twenty characters!!!"));
    EXPECT_EQ(peer.Finish(), "twenty characters!!!");
  }
  {
    Peer peer(OnPeer(1, "os.write(f,b'nineteen characters');time.sleep(1)"));
    ASSERT_EQ(peer.First(), "ready\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // 20 ms on the line
    const auto [text, count] = ReceiveText(0);
    EXPECT_EQ(text, "nineteen characters");
    EXPECT_EQ(count, 19);
  }
  {
    Peer peer(OnPeer(1, "os.write(f,bytes([1,0,2,3,255]));time.sleep(1)"));
    ASSERT_EQ(peer.First(), "ready\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Call(kSysProbe_SIORXBINinit, {M(kRecord), 0});
    Put(kRecord + 256, {0, 0, 0, 0}); // the channel at 257
    Call(kSysProbe_SIORXBIN, {M(kRecord)});
    const Bytes count = Get(kRecord + kRxBinCount, 2);
    EXPECT_EQ(count[0] | count[1] << 8, 5);
    // The bytes sit at an odd offset: read the word that holds them.
    EXPECT_EQ(Get(kRecord + 256, 8), (Bytes{0, 0, 0, 1, 0, 2, 3, 255}));
  }
  EXPECT_EQ(Status(0) & kSioStatusOpen, kSioStatusOpen);
  EXPECT_EQ(std::int16_t(Call(kSysProbe_SIOCMD, {0, 4, 0, 5, 0})), 0);
  EXPECT_EQ(std::int16_t(Call(kSysProbe_SIOCMD, {0, 3})), 1);
  EXPECT_FALSE(Transmit(0, "closed"));
  ASSERT_TRUE(OpenSeen(0, false));
  EXPECT_TRUE(PortIsFree(1));
}

TEST_F(SioEndToEnd, ResetClosesTheProgramsChannels) {
  ASSERT_TRUE(Init(0));
  ASSERT_TRUE(Init(2));
  ASSERT_TRUE(OpenSeen(0, true));
  ASSERT_TRUE(OpenSeen(2, true));
  EXPECT_FALSE(PortIsFree(3));
  ASSERT_EQ(Client({"reset", "cold"}).exitCode, 0);
  ASSERT_EQ(Client({"start"}).exitCode, 0);
  ASSERT_TRUE(OpenSeen(0, false));
  ASSERT_TRUE(OpenSeen(2, false));
  EXPECT_TRUE(PortIsFree(1));
  EXPECT_TRUE(PortIsFree(3));
  EXPECT_FALSE(Transmit(0, "after the reset"));
}

TEST_F(SioEndToEnd, DriverOpenAndCloseCyclesLeaveNothingBehind) {
  auto cycle = [&] {
    ASSERT_TRUE(Init(0));
    ASSERT_TRUE(OpenSeen(0, true));
    ASSERT_NO_FATAL_FAILURE(Reopen());
  };
  cycle();
  const std::size_t handles = host::HandleCount();
  const std::size_t bytes = AllocatedBytes();
  const int threads = ProcessThreads();
  for (int i = 0; i < 10; ++i)
    ASSERT_NO_FATAL_FAILURE(cycle());
  // Ending threads free what they held after the close returns: the counts
  // are compared once they have gone.
  EXPECT_TRUE(runtime_test::Eventually([&] { return ProcessThreads() == threads; }));
  EXPECT_EQ(host::HandleCount(), handles);
  EXPECT_TRUE(runtime_test::Eventually([&] { return AllocatedBytes() <= bytes; }))
      << AllocatedBytes() << " bytes allocated, " << bytes << " after the first cycle";
  // The next Open opens COM1 again.
  ASSERT_TRUE(Init(0));
  EXPECT_TRUE(OpenSeen(0, true));
  EXPECT_FALSE(PortIsFree(1));
}

TEST_F(SioEndToEnd, APortTheProgrammingLinkHoldsLeavesTheChannelClosed) {
  WriteServiceIni("[SoftPLC]\nDbgMode=COM\nComPort=1\nComSpeed=38400\nBootProject=1\n");
  ASSERT_NO_FATAL_FAILURE(Reopen());
  ASSERT_TRUE(Init(0));
  ASSERT_TRUE(Init(2));
  ASSERT_TRUE(OpenSeen(2, true)); // the block has handled both
  EXPECT_EQ(Status(0) & kSioStatusOpen, 0);
  const plcclient_run::ClientResult status =
      plcclient_run::RunClient({"--serial", host::SerialPeerPath(1)}, {"status"});
  EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
}

} // namespace
