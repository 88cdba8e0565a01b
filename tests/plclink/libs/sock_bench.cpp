// TCP echo round trips per second through the socket library's entries, as
// a ratio to the same round trips made with direct winsock calls. The echo
// peer is a thread of this process on 127.0.0.1; both clients send and
// receive 32 bytes per round trip with TCP_NODELAY.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "host/net/winsock.h"
#include "plclink/libs/sys_sock.h"
#include "tests/bench/bench_figures.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoundTrips = 2000;
constexpr int kMessage = 32;

winsock::sockaddr_in Loopback(std::uint16_t port) {
  winsock::sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = winsock::htons(port);
  address.sin_addr.s_addr = winsock::htonl(INADDR_LOOPBACK);
  return address;
}

// Echoes every connection, one after the other, until the listener closes.
class EchoPeer {
public:
  EchoPeer() {
    listener_ = winsock::socket(AF_INET, SOCK_STREAM, 0);
    for (port_ = 41000; port_ < 42000; ++port_) {
      winsock::sockaddr_in address = Loopback(port_);
      if (winsock::bind(listener_, reinterpret_cast<winsock::sockaddr *>(&address),
                        sizeof address) == 0)
        break;
    }
    winsock::listen(listener_, 2);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EchoPeer() {
    winsock::closesocket(listener_);
    thread_.join();
  }
  EchoPeer(const EchoPeer &) = delete;
  EchoPeer &operator=(const EchoPeer &) = delete;

  std::uint16_t Port() const { return port_; }

private:
  void Serve() {
    for (;;) {
      const winsock::SOCKET c = winsock::accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET)
        return;
      NoDelay(c);
      char buffer[256];
      for (int n; (n = winsock::recv(c, buffer, sizeof buffer, 0)) > 0;)
        winsock::send(c, buffer, n, 0);
      winsock::closesocket(c);
    }
  }

public:
  static void NoDelay(winsock::SOCKET s) {
    const int on = 1;
    winsock::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on),
                        sizeof on);
  }

private:
  winsock::SOCKET listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Round trips per second of the library's entries.
double LibraryRate(std::uint16_t port) {
  const std::int32_t s = SysSockCreate(AF_INET, SOCK_STREAM, 0);
  const std::int32_t on = 1;
  SysSockSetOption(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  iec::SOCKADDRESS address{AF_INET, SysSockHtons(port), SysSockHtonl(INADDR_LOOPBACK), {}};
  SysSockConnect(s, &address);
  char message[kMessage] = "round trip";
  const auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) {
    SysSockSend(s, message, kMessage, 0);
    for (int got = 0; got < kMessage;)
      got += SysSockRecv(s, message + got, kMessage - got, 0);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  SysSockClose(s);
  return kRoundTrips / seconds;
}

// Round trips per second of direct winsock calls.
double DirectRate(std::uint16_t port) {
  const winsock::SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
  EchoPeer::NoDelay(s);
  winsock::sockaddr_in address = Loopback(port);
  winsock::connect(s, reinterpret_cast<winsock::sockaddr *>(&address), sizeof address);
  char message[kMessage] = "round trip";
  const auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) {
    winsock::send(s, message, kMessage, 0);
    for (int got = 0; got < kMessage;)
      got += winsock::recv(s, message + got, kMessage - got, 0);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  winsock::closesocket(s);
  return kRoundTrips / seconds;
}

void BM_TcpEchoRoundTrips(benchmark::State &state) {
  EchoPeer peer;
  // First uses (the socket tables, the stack's set-up) stay out of the timing.
  LibraryRate(peer.Port());
  DirectRate(peer.Port());
  double library = 0, direct = 0;
  for (auto _ : state) {
    library = LibraryRate(peer.Port());
    direct = DirectRate(peer.Port());
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
  bench::Figure(state, "TCP echo round trips through the library", library, "round trips/s");
  bench::Ratio(state, "TCP echo round trips through the library", library / direct,
               "direct winsock calls");
}
BENCHMARK(BM_TcpEchoRoundTrips)->UseRealTime()->Iterations(3);

} // namespace
BENCHMARK_MAIN();
