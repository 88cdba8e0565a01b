/*
 * Exercises the Winsock calls over loopback, with two threads or the nc program where a second
 * party is needed. The fixture loads a machine description that maps the panel's ports to free
 * host ports and then calls WSAStartup. Listener binds by the panel's port number; a client has to
 * ask PublishedPort for the host port behind it, which is how Pair connects its two ends. Tests
 * close the sockets they open, because TearDown counts the ones left. Errors are read with
 * WSAGetLastError straight after the failing call, in the thread that made it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "host/net/port_map.h"
#include "host/net/socket_table.h"
#include "host/net/winsock.h"

using namespace winsock;

namespace {

constexpr u_short kStreamPort = 1200; // remapped to free host ports below
// A second stream port, so that one test can hold two separate pairs.
constexpr u_short kOtherPort = 1202;
constexpr u_short kDatagramPort = 1201;

// Each test runs in its own process with a machine description that remaps
// the panel's ports to free host ports, published next to the description.
class Sockets : public ::testing::Test {
protected:
  // The description is written and loaded before WSAStartup, and the port entries of 0 ask for
  // free host ports. Tests running side by side therefore do not compete for 1200.
  void SetUp() override {
    char pattern[] = "/tmp/winsock_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ + "/machine.ini") << "[PortMap]\n1200=0\n1201=0\n1202=0\n";
    ASSERT_TRUE(host::MachineLoad(folder_ + "/machine.ini"));
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  }
  void TearDown() override {
    std::system(("rm -rf " + folder_).c_str());
    // A socket that a test forgets to close makes that test fail here.
    EXPECT_EQ(host::net::SocketCount(), 0u) << "sockets left open";
  }

  // Takes address and port in host order and stores them in network order: port 1200 is 0x04B0 and
  // lies in memory as 04 B0.
  static sockaddr_in Address(u_long ip, u_short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    return a;
  }
  static sockaddr *Raw(sockaddr_in &a) { return reinterpret_cast<sockaddr *>(&a); }

  // Returns a listening socket that the caller must close. The checks are EXPECT because ASSERT
  // returns without a value and cannot be used in a function that returns one.
  static SOCKET Listener(u_short panelPort) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in any = Address(INADDR_ANY, panelPort);
    EXPECT_EQ(bind(s, Raw(any), sizeof any), 0) << WSAGetLastError();
    EXPECT_EQ(listen(s, 1), 0) << WSAGetLastError();
    return s;
  }
  // A connected pair over loopback through a listener on panelPort.
  static void Pair(u_short panelPort, SOCKET &client, SOCKET &server) {
    SOCKET listener = Listener(panelPort);
    client = socket(AF_INET, SOCK_STREAM, 0);
    // The client goes to the published host port, since nothing listens on the panel's own number
    // once it is remapped.
    sockaddr_in there = Address(INADDR_LOOPBACK, host::net::PublishedPort(true, panelPort));
    // connect finishes before accept is called because the listener's backlog holds the
    // connection, so one thread can play both sides.
    ASSERT_EQ(connect(client, Raw(there), sizeof there), 0) << WSAGetLastError();
    server = accept(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    // The accepted connection does not depend on the listener, which can go now; the caller is
    // left with two sockets to close.
    closesocket(listener);
  }

  std::string folder_;
};

// Tokens start at 0x1000, well away from 0 and from small descriptor numbers. Once closed, a token
// is refused by closesocket and by send alike with WSAENOTSOCK.
TEST_F(Sockets, TokensAreNeitherZeroNorDescriptors) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_NE(s, 0u);
  EXPECT_GE(s, 0x1000u);
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  char byte = 0;
  EXPECT_EQ(send(s, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(socket(17, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(Sockets, NonBlockingAcceptWithNothingPendingWouldBlock) {
  SOCKET listener = Listener(kStreamPort);
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(listener, FIONBIO, &on), 0);
  sockaddr_in peer;
  // A known fill shows whether accept writes to the address. Both bytes of the port are the same,
  // so 0xA5A5 holds in either byte order.
  std::memset(&peer, 0xA5, sizeof peer);
  int length = 1234;
  EXPECT_EQ(accept(listener, Raw(peer), &length), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(length, 1234); // untouched on failure
  EXPECT_EQ(peer.sin_port, 0xA5A5);
  closesocket(listener);
}

// The first send after the close can still succeed, because the data is merely queued until the
// peer's reset arrives. The loop therefore sends up to 100 blocks of 4096 bytes until one fails. A
// raised SIGPIPE would by default end the whole test process.
TEST_F(Sockets, SendToAClosedPeerFailsInsteadOfRaisingSigpipe) {
  SOCKET client, server;
  Pair(kStreamPort, client, server);
  closesocket(server);
  char block[4096] = {};
  int result = 0;
  for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i)
    result = send(client, block, sizeof block, 0);
  EXPECT_EQ(result, SOCKET_ERROR);
  int error = WSAGetLastError();
  EXPECT_TRUE(error == WSAECONNRESET || error == WSAECONNABORTED) << error;
  closesocket(client);
}

TEST_F(Sockets, RemappedListeningPortIsReachableWithNc) {
  SOCKET listener = Listener(kStreamPort);
  u_short port = host::net::PublishedPort(true, kStreamPort);
  ASSERT_NE(port, 0);
  ASSERT_NE(port, kStreamPort);
  std::ifstream published(folder_ + "/port-tcp-1200");
  // Starts at 0, which cannot equal the port checked above, so a missing or empty file fails the
  // comparison.
  unsigned fromFile = 0;
  published >> fromFile;
  EXPECT_EQ(fromFile, port);

  // With -N nc ends its sending side after the text, so the receive loop below sees the end of the
  // stream and stops.
  std::string command = "printf 'hello panel' | nc -N -w 10 127.0.0.1 " + std::to_string(port);
  FILE *nc = popen(command.c_str(), "r");
  ASSERT_NE(nc, nullptr);
  sockaddr_in peer{};
  int length = sizeof peer;
  SOCKET connection = accept(listener, Raw(peer), &length);
  ASSERT_NE(connection, INVALID_SOCKET) << WSAGetLastError();
  EXPECT_EQ(length, 16);
  EXPECT_STREQ(inet_ntoa(peer.sin_addr), "127.0.0.1");
  std::string got;
  char buffer[64];
  for (int n; (n = recv(connection, buffer, sizeof buffer, 0)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "hello panel");
  EXPECT_EQ(pclose(nc), 0);
  closesocket(connection);
  closesocket(listener);
}

TEST_F(Sockets, BindAndListenRefuseWhatWinsockRefuses) {
  SOCKET unbound = socket(AF_INET, SOCK_STREAM, 0);
  // Linux would give an unbound socket a port by itself here; Winsock demands a bind first and
  // reports WSAEINVAL.
  EXPECT_EQ(listen(unbound, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

  SOCKET first = Listener(kStreamPort);
  // Asks for the very host port that the first listener holds.
  sockaddr_in taken = Address(INADDR_ANY, host::net::PublishedPort(true, kStreamPort));
  EXPECT_EQ(bind(unbound, Raw(taken), sizeof taken), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
  // The port is still taken, yet the error is now WSAEFAULT: an address length of 8 is refused
  // before the port matters.
  EXPECT_EQ(bind(unbound, Raw(taken), 8), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  closesocket(unbound);
  closesocket(first);

  // The listener's port is free again at once for the next run of a service.
  SOCKET again = Listener(kStreamPort);
  closesocket(again);
}

// A Winsock fd_set is a count and an array of sockets, not a bit map, so the test can look at
// both. Only b has data: the count drops from 2 to 1 and b is left in the first slot.
TEST_F(Sockets, SelectRewritesSetsToTheReadySockets) {
  SOCKET a, b, c, d;
  Pair(kStreamPort, a, b);
  Pair(kOtherPort, c, d);
  ASSERT_EQ(send(a, "x", 1, 0), 1);

  winsock::fd_set readable;
  FD_ZERO(&readable);
  FD_SET(b, &readable);
  FD_SET(d, &readable);
  FD_SET(b, &readable); // a second add changes nothing
  ASSERT_EQ(readable.fd_count, 2u);
  // Five seconds is an upper bound; select returns as soon as the byte has arrived.
  timeval wait{5, 0};
  EXPECT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1);
  ASSERT_EQ(readable.fd_count, 1u);
  EXPECT_EQ(readable.fd_array[0], b);
  EXPECT_TRUE(FD_ISSET(b, &readable));
  EXPECT_FALSE(FD_ISSET(d, &readable));

  // Nothing ready: 0 after the time-out, sets emptied.
  winsock::fd_set none;
  FD_ZERO(&none);
  FD_SET(d, &none);
  // The fields are seconds and microseconds, so this waits one millisecond.
  timeval brief{0, 1000};
  EXPECT_EQ(select(0, &none, nullptr, nullptr, &brief), 0);
  EXPECT_EQ(none.fd_count, 0u);

  // A set naming no socket, or a closed one, is an error.
  EXPECT_EQ(select(0, &none, nullptr, nullptr, &brief), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  FD_SET(0x7777u, &none);
  EXPECT_EQ(select(0, &none, nullptr, nullptr, &brief), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  for (SOCKET s : {a, b, c, d})
    closesocket(s);
}

TEST_F(Sockets, SelectTimeOutFollowsTheHostClock) {
  // Manual time has to be in force before the waiter starts, as its deadline is reckoned from the
  // clock's value on entry to select.
  host::ClockSetManual(true);
  SOCKET client, server;
  Pair(kStreamPort, client, server);
  // select returns a count, 0 or SOCKET_ERROR (-1), so -2 can mean that it has not returned yet.
  std::atomic<int> result{-2};
  std::thread waiter([&] {
    winsock::fd_set readable;
    FD_ZERO(&readable);
    FD_SET(server, &readable);
    // 200000 microseconds are 200 ms of host clock time.
    timeval wait{0, 200000};
    result = select(0, &readable, nullptr, nullptr, &wait);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // One millisecond short of the deadline, for a waiter that entered select before this step. One
  // that enters after it is due at 399 ms instead, which is why the loop below allows many more
  // steps.
  host::ClockAdvance(199);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result, -2) << "returned before its time";
  // Due now; a waiter that began late (a loaded machine) is due later.
  for (int step = 0; step < 2000 && result == -2; ++step) {
    host::ClockAdvance(1);
    // The pause is real time and gives the waiter a chance to notice the new clock value; 2000
    // steps make about ten seconds at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(result, 0);
  host::ClockAdvance(1000); // never leave the waiter behind
  waiter.join();
  host::ClockSetManual(false);
  closesocket(client);
  closesocket(server);
}

TEST_F(Sockets, IoctlCountsWaitingBytesAndSwitchesBlocking) {
  SOCKET client, server;
  Pair(kStreamPort, client, server);
  // A value other than 0, so that the check proves the call wrote its answer.
  u_long waiting = 99;
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0u);

  u_long on = 1;
  ASSERT_EQ(ioctlsocket(server, FIONBIO, &on), 0);
  char buffer[16];
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  ASSERT_EQ(send(client, "12345", 5, 0), 5);
  // send returning does not mean that the bytes have reached the other socket. Waiting for
  // readability first keeps the count of 5 from being taken too early.
  winsock::fd_set readable;
  FD_ZERO(&readable);
  FD_SET(server, &readable);
  timeval wait{5, 0};
  ASSERT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1);
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 5u);
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 5);

  // An unknown command is refused with WSAEINVAL.
  EXPECT_EQ(ioctlsocket(server, 3, &waiting), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  closesocket(client);
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 0); // the peer closed
  closesocket(server);
}

TEST_F(Sockets, OptionsUseWinsockNumbersAndForms) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  // The value set and the value that must be read back. Time-outs travel as milliseconds in four
  // bytes, as in Winsock, and not as the host's timeval: 1500 must return as 1500.
  struct Case {
    int level, name;
    std::uint32_t set, expect;
  };
  const Case cases[] = {
      {SOL_SOCKET, SO_KEEPALIVE, 1, 1},    {SOL_SOCKET, SO_RCVTIMEO, 1500, 1500},
      {SOL_SOCKET, SO_SNDTIMEO, 200, 200}, {IPPROTO_TCP, TCP_NODELAY, 1, 1},
      {SOL_SOCKET, SO_DONTLINGER, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(setsockopt(s, c.level, c.name, reinterpret_cast<const char *>(&c.set), 4), 0)
        << WSAGetLastError();
    // Starts at a value that no row expects, so an option that was not written back is noticed.
    std::uint32_t got = 77;
    int length = 4;
    EXPECT_EQ(getsockopt(s, c.level, c.name, reinterpret_cast<char *>(&got), &length), 0);
    EXPECT_EQ(got, c.expect);
  }
  linger l{1, 7};
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&l), sizeof l), 0);
  linger back{};
  int length = sizeof back;
  EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&back), &length), 0);
  EXPECT_EQ(back.l_onoff, 1);
  EXPECT_EQ(back.l_linger, 7);

  std::uint32_t type = 0;
  // The length is both input and output, so it is set again before the next call.
  length = 4;
  EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &length), 0);
  EXPECT_EQ(type, static_cast<std::uint32_t>(SOCK_STREAM));
  // The socket type can be read but not set, and it gives the same error as the unknown option
  // number after it.
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), 4), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x4242, reinterpret_cast<char *>(&type), 4), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  closesocket(s);
}

TEST_F(Sockets, DatagramsCarryTheSenderAndReportTruncation) {
  SOCKET receiver = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any = Address(INADDR_ANY, kDatagramPort);
  ASSERT_EQ(bind(receiver, Raw(any), sizeof any), 0);
  // false selects the datagram side of the port map, where the stream tests pass true.
  u_short port = host::net::PublishedPort(false, kDatagramPort);
  ASSERT_NE(port, 0);
  SOCKET sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in there = Address(INADDR_LOOPBACK, port);
  ASSERT_EQ(sendto(sender, "0123456789", 10, 0, Raw(there), sizeof there), 10);
  ASSERT_EQ(sendto(sender, "ab", 2, 0, Raw(there), sizeof there), 2);

  // Smaller than the first datagram on purpose. Of its ten bytes the buffer gets "0123" and the
  // rest is dropped; Winsock reports this as an error, though buffer and sender address are filled
  // in. The second receive must return the 2 bytes of "ab" and not the remainder "456789".
  char buffer[4];
  sockaddr_in from{};
  int length = sizeof from;
  EXPECT_EQ(recvfrom(receiver, buffer, sizeof buffer, 0, Raw(from), &length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(recvfrom(receiver, buffer, sizeof buffer, 0, Raw(from), &length), 2);
  closesocket(sender);
  closesocket(receiver);
}

TEST_F(Sockets, CloseWakesABlockedReceiveInAnotherThread) {
  SOCKET client, server;
  Pair(kStreamPort, client, server);
  int result = 0, error = 0;
  std::thread reader([&] {
    char byte;
    result = recv(server, &byte, 1, 0);
    // Read inside the thread, because Winsock keeps the last error per thread.
    error = WSAGetLastError();
  });
  // Give the reader time to block; the outcome is the same if it has not yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(closesocket(server), 0);
  // The join also makes result and error fit to read here, as both are plain variables written by
  // the reader.
  reader.join();
  EXPECT_EQ(result, SOCKET_ERROR);
  // WSAEINTR belongs to a receive that was already blocked, WSAENOTSOCK to one that came after the
  // close.
  EXPECT_TRUE(error == WSAEINTR || error == WSAENOTSOCK) << error;
  closesocket(client);
}

// Uses no fixture, so these helpers run without a machine description or WSAStartup. The first two
// values assume a little-endian host, where conversion swaps the bytes.
TEST(WinsockHelpers, AddressesAndByteOrder) {
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohl(0x12345678u), 0x78563412u);
  // 0xC0, 0xA8, 0x64 and 0xC8 are 192, 168, 100 and 200.
  EXPECT_EQ(inet_addr("192.168.100.200"), htonl(0xC0A864C8u));
  EXPECT_EQ(inet_addr("not an address"), INADDR_NONE);
  in_addr a;
  a.s_addr = inet_addr("10.0.0.254");
  EXPECT_STREQ(inet_ntoa(a), "10.0.0.254");
  char name[256];
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  hostent *self = gethostbyname("localhost");
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->h_length, 4);
  ASSERT_NE(self->h_addr, nullptr);
  // The .invalid domain is reserved and does not resolve, so the lookup must give null.
  EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
}

} // namespace
