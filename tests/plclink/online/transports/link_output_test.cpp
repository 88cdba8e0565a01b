// A whole answer through a socket whose peer reads slowly: what the socket
// does not take at once waits and goes out with later flushes, in order.
#include <gtest/gtest.h>

#include <fstream>

#include "host/kernel/machine.h"
#include "host/net/port_map.h"
#include "host/net/winsock.h"
#include "plclink/online/transports/link_output.h"

using namespace winsock;

namespace {

// Reader and writer share one thread. A writer that does not block gets one block far bigger than
// the 4,096-byte buffers asked for, so Write has to keep a rest, and the loop then takes turns
// between Flush and recv until all of it came.
TEST(LinkOutput, LargeBlockReachesASlowReaderWhole) {
  char pattern[] = "/tmp/link_output_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string folder = pattern;
  std::ofstream(folder + "/machine.ini") << "[PortMap]\n1202=0\n";
  ASSERT_TRUE(host::MachineLoad(folder + "/machine.ini"));

  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(1202);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  SOCKET reader = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  int small = 4096;
  // Set before connect, because the window offered to the peer is settled from this size when the
  // connection is made.
  setsockopt(reader, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&small), sizeof small);
  sockaddr_in there{};
  there.sin_family = AF_INET;
  there.sin_port = htons(host::net::PublishedPort(true, 1202));
  there.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(reader, reinterpret_cast<sockaddr *>(&there), sizeof there), 0);
  SOCKET writer = accept(listener, nullptr, nullptr);
  ASSERT_NE(writer, INVALID_SOCKET);
  u_long on = 1;
  // A blocking send would wait here for ever: the only reader is further down in this same thread.
  ioctlsocket(writer, FIONBIO, &on);
  setsockopt(writer, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char *>(&small), sizeof small);

  std::vector<std::uint8_t> block(24 + 0x20000);
  // The i / 251 term keeps the pattern from repeating every 256 bytes: block[0] is 0, block[256]
  // is 1. A lost or swapped piece therefore shows in the comparison.
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
  LinkOutput output(block.size());
  ASSERT_TRUE(output.Write(writer, block.data(), block.size()));
  EXPECT_GT(output.Waiting(), 0u) << "the socket took everything at once";

  std::vector<std::uint8_t> got;
  char chunk[700];
  while (got.size() < block.size()) {
    // Flush comes first, since recv blocks and would hang if the rest were still held back in
    // output.
    ASSERT_TRUE(output.Flush(writer));
    int n = recv(reader, chunk, sizeof chunk, 0);
    ASSERT_GT(n, 0);
    got.insert(got.end(), chunk, chunk + n);
  }
  EXPECT_EQ(output.Waiting(), 0u);
  EXPECT_TRUE(got == block);

  closesocket(writer);
  closesocket(reader);
  closesocket(listener);
  std::system(("rm -rf " + folder).c_str());
}

} // namespace
