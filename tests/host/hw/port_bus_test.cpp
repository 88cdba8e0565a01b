/*
 * Drives the port functions of each width and checks what reaches an attached device, what the
 * program gets back and what the trace records. A device answers for a range of ports as long as
 * its claim object lives. The bus and its trace are shared by the tests, so those that count
 * entries clear the trace first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/hw/port_bus.h"
#include "host/kernel/clock.h"

namespace {

// Remembers every access and answers reads with a value derived from the port.
struct RecordingDevice : host::PortDevice {
  struct Access {
    std::uint16_t port;
    unsigned width;
    bool write;
    std::uint32_t value;
    // Lets whole vectors of accesses be compared in one expectation.
    bool operator==(const Access &o) const {
      return port == o.port && width == o.width && write == o.write && value == o.value;
    }
  };
  std::vector<Access> seen;
  std::uint32_t PortRead(std::uint16_t port, unsigned width) override {
    // The upper bytes are filled on purpose, so a result that wasn't narrowed to the access width
    // stands out: port 0x397 gives 0xA5A5A597, of which a byte read keeps 0x97.
    std::uint32_t value = 0xA5A5A500u | (port & 0xFF);
    seen.push_back({port, width, false, value});
    return value;
  }
  void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) override {
    seen.push_back({port, width, true, value});
  }
};

TEST(PortBus, WritesReachTheModelInOrderWithEachWidth) {
  auto device = std::make_shared<RecordingDevice>();
  host::PortClaim claim = host::PortBusAttach(0x394, 4, device);
  ASSERT_TRUE(claim.Claimed());
  host::PortTrace().Clear();

  outp(0x394, 0x10E); // only the low byte goes out
  // A word on an odd port arrives as one access, not as two bytes.
  _outpw(0x395, 0xBEEF);
  outpd(0x394, 0x12345678);
  EXPECT_EQ(inp(0x397), 0x97); // a byte read returns only the low byte
  EXPECT_EQ(_inpw(0x396), 0xA596);
  EXPECT_EQ(inpd(0x394), 0xA5A5A594u);

  using A = RecordingDevice::Access;
  // Reads are listed with the device's full answer, before the bus narrows it.
  std::vector<A> expected = {{0x394, 1, true, 0x0E},        {0x395, 2, true, 0xBEEF},
                             {0x394, 4, true, 0x12345678},  {0x397, 1, false, 0xA5A5A597},
                             {0x396, 2, false, 0xA5A5A596}, {0x394, 4, false, 0xA5A5A594}};
  EXPECT_EQ(device->seen, expected);

  // The trace holds the same accesses, with the values the program saw, in order.
  std::vector<host::BusAccess> trace = host::PortTrace().Snapshot();
  ASSERT_EQ(trace.size(), expected.size());
  for (std::size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].address, expected[i].port) << i;
    EXPECT_EQ(trace[i].width, expected[i].width) << i;
    EXPECT_EQ(trace[i].write, expected[i].write) << i;
  }
  // Entry 3 is the byte read. The trace has 0x97 where the device recorded 0xA5A5A597, which is
  // why the loop leaves the values out.
  EXPECT_EQ(trace[3].value, 0x97u);
}

TEST(PortBus, TraceStampsAccessesWithTheKernelClock) {
  // With the manual clock the time moves by ClockAdvance, so the two stamps differ by exactly 5.
  host::ClockSetManual(true);
  host::PortTrace().Clear();
  std::uint64_t start = host::ClockNowMs();
  outp(0x80, 1);
  host::ClockAdvance(5);
  outp(0x80, 2);
  std::vector<host::BusAccess> trace = host::PortTrace().Snapshot();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].time, start);
  EXPECT_EQ(trace[1].time, start + 5);
}

TEST(PortBus, UnclaimedPortsReadAllOnesAndDropWrites) {
  EXPECT_EQ(inp(0x3F0), 0xFF);
  EXPECT_EQ(inpw(0x3F0), 0xFFFF);
  EXPECT_EQ(inpd(0x3F0), 0xFFFFFFFFul);
  outp(0x3F0, 1); // nothing to reach, nothing happens
}

TEST(PortBus, ClaimsDoNotOverlapAndEndWithTheirOwner) {
  auto first = std::make_shared<RecordingDevice>();
  auto second = std::make_shared<RecordingDevice>();
  {
    // Covers 0x300 to 0x304. The claim on 0x304 therefore collides, while 0x305 is free. An empty
    // range is refused as well.
    host::PortClaim a = host::PortBusAttach(0x300, 5, first);
    ASSERT_TRUE(a.Claimed());
    EXPECT_FALSE(host::PortBusAttach(0x304, 1, second).Claimed());
    EXPECT_FALSE(host::PortBusAttach(0xFFFF, 2, second).Claimed()); // passes the last port
    EXPECT_FALSE(host::PortBusAttach(0x70, 0, second).Claimed());
    host::PortClaim b = host::PortBusAttach(0x305, 1, second);
    EXPECT_TRUE(b.Claimed());
    outp(0x304, 0xD4);
    outp(0x305, 1);
    EXPECT_EQ(first->seen.size(), 1u);
    EXPECT_EQ(second->seen.size(), 1u);
  }
  EXPECT_EQ(inp(0x304), 0xFF); // released with the claim
  // Six ports from 0x300 span both former ranges, so this succeeds only if both claims are gone.
  host::PortClaim again = host::PortBusAttach(0x300, 6, second);
  EXPECT_TRUE(again.Claimed());
}

TEST(PortBus, TraceKeepsTheMostRecentAccesses) {
  host::PortTrace().Clear();
  for (int i = 0; i < 5000; ++i)
    outp(0x3F8, i & 0xFF);
  std::vector<host::BusAccess> trace = host::PortTrace().Snapshot();
  ASSERT_FALSE(trace.empty());
  // The trace has a limit, and the test works with any limit below 5000.
  ASSERT_LT(trace.size(), 5000u);
  EXPECT_EQ(trace.back().value, 4999u & 0xFF);
  // With n entries kept, the oldest is write number 5000 - n. If n were 4096, that would be 904,
  // whose low byte is 136.
  EXPECT_EQ(trace.front().value, (5000u - trace.size()) & 0xFF);
}

} // namespace
