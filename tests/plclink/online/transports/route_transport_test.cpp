// Link B's transport on its TCP port: clients coming and going, a whole
// 128 KB block to a slow reader, and a read with no room that keeps the
// connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "host/kernel/console.h"
#include "host/kernel/machine.h"
#include "host/net/port_map.h"
#include "plclink/online/transports/route_transport.h"
#include "tools/plcclient/transport.h"

namespace {

// Each test gets its own folder and port map. The map is loaded before RouteListen opens the port,
// and Connect asks PublishedPort for the number to use. The tests play both ends in one thread, so
// each wait is a loop with a limit on its turns.
class RouteTransport : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/route_transport_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ + "/machine.ini") << "[PortMap]\n1202=0\n";
    ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
    RouteListen(); // a client may connect from here on, before any read
  }
  void TearDown() override {
    RouteClose();
    std::system(("rm -rf " + folder_).c_str());
  }
  std::unique_ptr<plcclient::Transport> Connect() {
    std::string error;
    auto t = plcclient::TcpConnect("127.0.0.1", host::net::PublishedPort(true, RoutePort), error);
    // An ASSERT cannot be used in a function that returns a value, so callers check the pointer
    // themselves.
    EXPECT_TRUE(t) << error;
    return t;
  }
  // Reads until count bytes came or nothing more comes.
  std::vector<std::uint8_t> ReadOnLink(std::size_t count) {
    std::vector<std::uint8_t> got(count);
    std::size_t have = 0;
    // A read of 0 bytes may only mean that nothing has arrived yet. The loop gives up after about
    // 1,000 empty reads in a row; each byte received starts the count again.
    for (int idle = 0; have < count && idle < 1000; ++idle) {
      std::uint32_t n = RouteRead(got.data() + have, std::uint32_t(count - have));
      have += n;
      if (n)
        idle = 0;
    }
    got.resize(have);
    return got;
  }
  std::string folder_;
};

TEST_F(RouteTransport, ClientsComeAndGo) {
  for (std::uint8_t i = 0; i < 3; ++i) {
    auto client = Connect();
    ASSERT_TRUE(client);
    std::uint8_t bytes[] = {0xCC, 0xCC, i};
    ASSERT_TRUE(client->Write(bytes, sizeof bytes));
    std::uint8_t none[1];
    // A receive with no room gives 0, just as a closed peer does. The three bytes must still
    // arrive afterwards, which shows that the client was kept.
    EXPECT_EQ(RouteRead(none, 0), 0u) << "no room is no closed peer";
    EXPECT_EQ(ReadOnLink(3), std::vector<std::uint8_t>(bytes, bytes + 3));
    client.reset();
    // These empty reads also let the link notice that the client has gone, so that the next
    // round's client can be accepted.
    EXPECT_TRUE(ReadOnLink(1).empty());
  }
}

TEST_F(RouteTransport, WholeBlockReachesASlowReader) {
  auto client = Connect();
  ASSERT_TRUE(client);
  std::uint8_t none[1];
  RouteRead(none, 1); // accepts
  std::vector<std::uint8_t> block(24 + 0x20000);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(i * 31 + i / 509);
  RouteBlckOut(block.data(), std::uint32_t(block.size()));
  std::vector<std::uint8_t> got;
  std::uint8_t chunk[300];
  // Here idle is never set back, so it limits all turns together. The 131,096 bytes need at least
  // 437 reads of 300.
  for (int idle = 0; got.size() < block.size() && idle < 100000; ++idle) {
    RouteFlush();
    std::size_t n = client->Read(chunk, sizeof chunk);
    got.insert(got.end(), chunk, chunk + n);
  }
  EXPECT_TRUE(got == block) << got.size() << " of " << block.size() << " bytes";
}

// SetUp only listens, so there is no client socket to send to. The message must be the whole
// console output.
TEST_F(RouteTransport, SendWithoutClientIsReported) {
  host::ConsoleCapture capture;
  std::uint8_t bytes[] = {1, 2};
  RouteBlckOut(bytes, 2);
  EXPECT_EQ(capture.Stop(), "RouteBlckOut(): Invalid socket\n");
}

} // namespace
