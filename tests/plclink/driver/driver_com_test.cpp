// The driver's COM layer on a pseudo-terminal port, with a peer on the far
// end of the cable and the manual clock pacing the line.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/comm.h"
#include "host/kernel/win32_files.h"
#include "plclink/driver/driver_com.h"
#include "serial_peer.h"
#include "tests/host/serial/port_probe.h"

namespace {

using serialtest::Peer;
using serialtest::PortIsFree;

// Milliseconds of manual time, not real time. AdvanceUntilReady moves the clock 10 ms a step, so a
// silent line needs at least 20 steps before a read may give up.
constexpr std::uint32_t kReadTimeoutMs = 200;

// Moves manual time on until the future is ready (the line's threads need a
// moment of real time for each step).
template <class T> bool AdvanceUntilReady(std::future<T> &future) {
  // At most 5000 steps of 10 ms, which is 50 seconds of manual time. A call that hangs therefore
  // ends as false instead of blocking the test.
  for (int i = 0; i < 5000; ++i) {
    if (future.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
      return true;
    host::ClockAdvance(10);
  }
  return false;
}

class DriverCom : public ::testing::Test {
protected:
  void SetUp() override { host::ClockSetManual(true); }
  // Closes the port even when a test stopped at an ASSERT. This relies on a close with nothing
  // open also returning 0, since CloseReleasesThePort has already closed it.
  void TearDown() override { EXPECT_EQ(DrvComClose(), 0); }
};

TEST_F(DriverCom, CloseReleasesThePort) {
  EXPECT_EQ(DrvComClose(), 0); // nothing open
  ASSERT_EQ(DrvComOpen(1, 115200, 8, 0, 'n', 0, kReadTimeoutMs), 0);
  EXPECT_FALSE(PortIsFree(1));
  // The port is taken by the first open, hence -1. The refusal must not disturb that open: the
  // close after it still has to free the port.
  EXPECT_EQ(DrvComOpen(1, 115200, 8, 0, 'N', 0, kReadTimeoutMs), -1);
  EXPECT_EQ(DrvComClose(), 0);
  EXPECT_TRUE(PortIsFree(1));
  EXPECT_EQ(DrvComClose(), 0);
}

TEST_F(DriverCom, BytesBothWays) {
  Peer peer(2);
  ASSERT_TRUE(peer.IsOpen());
  ASSERT_EQ(DrvComOpen(2, 115200, 8, 0, 'N', 1, kReadTimeoutMs), 0);
  EXPECT_TRUE(DrvComSetParity(EVENPARITY));

  const std::vector<std::uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(DrvComWrite(hello.data(), 5), 5);
  // The peer reads on its own thread because this thread has to keep moving the clock that paces
  // the bytes.
  auto received = std::async(std::launch::async, [&] { return peer.Read(5, 60000); });
  ASSERT_TRUE(AdvanceUntilReady(received));
  EXPECT_EQ(received.get(), hello);
  // More than the output queue holds is refused whole.
  const std::vector<std::uint8_t> big(kDrvComQueueSize + 1, 'x');
  EXPECT_EQ(DrvComWrite(big.data(), std::uint32_t(big.size())), 0);

  peer.Write({'x'});
  auto read = std::async(std::launch::async, [] {
    std::uint8_t byte = 0;
    // Starts at 9 so that the 1 expected below can come only from the call.
    std::uint32_t count = 9;
    const bool ok = DrvComReadByte(&byte, &count);
    return std::vector<int>{ok, byte, int(count)};
  });
  ASSERT_TRUE(AdvanceUntilReady(read));
  EXPECT_EQ(read.get(), (std::vector<int>{1, 'x', 1}));

  // Nothing comes: the read gives up after its time-out.
  const std::uint64_t start = host::ClockNowMs();
  auto empty = std::async(std::launch::async, [] {
    std::uint8_t byte;
    std::uint32_t count = 9;
    // True if either half is wrong, a successful read or a count left non-zero, so one check
    // covers both.
    return DrvComReadByte(&byte, &count) || count != 0;
  });
  ASSERT_TRUE(AdvanceUntilReady(empty));
  EXPECT_FALSE(empty.get());
  EXPECT_GE(host::ClockNowMs() - start, kReadTimeoutMs);
}

struct OpenCase {
  const char *name;
  std::int16_t port;
  std::uint32_t baud;
  std::int16_t dataBits, stopCode;
  char parity;
  std::int16_t result;
};

TEST_F(DriverCom, RefusedOpensLeaveThePortClosed) {
  // A missing port gives -1, a single setting out of range -3, and settings that do not go
  // together -4, such as stop code 2 with five data bits.
  const OpenCase cases[] = {
      {"no such port", 9, 9600, 8, 0, 'N', -1},
      {"nine data bits", 3, 9600, 9, 0, 'N', -3},
      {"speed 0", 3, 0, 8, 0, 'N', -3},
      {"unknown parity", 3, 9600, 8, 0, 'x', -3},
      {"five data bits, two stop bits", 3, 9600, 5, 2, 'N', -4},
      {"eight data bits, one and a half", 3, 9600, 8, 1, 'E', -4},
  };
  for (const OpenCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DrvComOpen(c.port, c.baud, c.dataBits, c.stopCode, c.parity, 0, 10), c.result);
    EXPECT_TRUE(PortIsFree(3));
    std::uint8_t byte;
    std::uint32_t count = 9;
    // After a refused open the other calls must fail too, and the read still sets the count from 9
    // to 0.
    EXPECT_FALSE(DrvComReadByte(&byte, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DrvComWrite(&byte, 1), 0);
    EXPECT_FALSE(DrvComSetParity(NOPARITY));
  }
}

} // namespace
