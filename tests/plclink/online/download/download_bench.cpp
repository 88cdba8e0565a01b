// A download over link A and over link B as the programming system makes it:
// plcclient streams a builder image of about 1 MiB into prPlcLink.DLL, opened
// by the runtime library in this process, over loopback TCP. Each is compared
// with the same bytes copied over a plain loopback TCP connection, and, less
// the client's own start, with its protocol's limit: the same frames, each
// acknowledged before the next, exchanged over plain loopback TCP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/hmi/driver_host.h"
#include "host/kernel/program_starter.h"
#include "tests/bench/bench_drive.h"
#include "tests/bench/bench_figures.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kImage = PLC_DIR "/plc_huge/image128.bin";
constexpr const char *kSmallImage = PLC_DIR "/plc_empty/image128.bin";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Socket {
public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0)
      close(fd_);
  }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  int fd() const { return fd_; }

private:
  int fd_;
};

// A listening socket on a free loopback port; its address in `address`.
bool ListenOnLoopback(const Socket &listener, sockaddr_in &address) {
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  return bind(listener.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
         listen(listener.fd(), 1) == 0 &&
         getsockname(listener.fd(), reinterpret_cast<sockaddr *>(&address), &length) == 0;
}

bool SendAll(int fd, const char *data, std::size_t size) {
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += std::size_t(n);
  }
  return true;
}

bool ReceiveAll(int fd, char *data, std::size_t size) {
  for (std::size_t received = 0; received < size;) {
    const ssize_t n = recv(fd, data + received, size - received, 0);
    if (n <= 0)
      return false;
    received += std::size_t(n);
  }
  return true;
}

// Seconds to copy the bytes from one loopback TCP connection end to the
// other, from connect to the last byte read.
double LoopbackCopySeconds(const std::vector<char> &bytes) {
  Socket listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address;
  if (!ListenOnLoopback(listener, address))
    return 0;
  const auto start = Clock::now();
  std::thread sender([&] {
    Socket out(socket(AF_INET, SOCK_STREAM, 0));
    if (connect(out.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
      SendAll(out.fd(), bytes.data(), bytes.size());
  });
  Socket in(accept(listener.fd(), nullptr, nullptr));
  std::vector<char> buffer(65536);
  std::size_t received = 0;
  for (ssize_t n; (n = recv(in.fd(), buffer.data(), buffer.size(), 0)) > 0;)
    received += std::size_t(n);
  const double seconds = SecondsSince(start);
  sender.join();
  return received == bytes.size() ? seconds : 0;
}

// A protocol's limit: seconds for `frames` frames of `frameBytes` over one
// loopback TCP connection, each answered with `ackBytes` before the next
// goes out (the last frame of `lastFrameBytes`), from connect to the last
// answer read.
double LoopbackExchangeSeconds(std::size_t frames, std::size_t frameBytes,
                               std::size_t lastFrameBytes, std::size_t ackBytes) {
  Socket listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address;
  if (!ListenOnLoopback(listener, address))
    return 0;
  const int on = 1;
  std::vector<char> frame(frameBytes), ack(ackBytes);
  const auto start = Clock::now();
  std::thread answerer([&] {
    Socket in(accept(listener.fd(), nullptr, nullptr));
    setsockopt(in.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::vector<char> received(frameBytes);
    for (std::size_t i = 0; i < frames; ++i)
      if (!ReceiveAll(in.fd(), received.data(), i + 1 < frames ? frameBytes : lastFrameBytes) ||
          !SendAll(in.fd(), ack.data(), ack.size()))
        return;
  });
  Socket out(socket(AF_INET, SOCK_STREAM, 0));
  setsockopt(out.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  bool ok = connect(out.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  for (std::size_t i = 0; ok && i < frames; ++i)
    ok = SendAll(out.fd(), frame.data(), i + 1 < frames ? frameBytes : lastFrameBytes) &&
         ReceiveAll(out.fd(), ack.data(), ack.size());
  const double seconds = SecondsSince(start);
  if (!ok)
    shutdown(out.fd(), SHUT_RDWR); // the answerer is not left waiting
  answerer.join();
  return ok ? seconds : 0;
}

// A link's frames: a header and at most `blockBytes` of data each, every
// one acknowledged with `ack` bytes before the next.
struct LinkFrames {
  std::size_t header, blockBytes, ack;
};
constexpr LinkFrames kLinkA{8, 128, 6};
constexpr LinkFrames kLinkB{24, 0x20000, 24};

double ProtocolLimitSeconds(const LinkFrames &link, std::size_t bytes) {
  const std::size_t frames = (bytes + link.blockBytes - 1) / link.blockBytes;
  const std::size_t last = link.header + (bytes - (frames - 1) * link.blockBytes);
  return LoopbackExchangeSeconds(frames, link.header + link.blockBytes, last, link.ack);
}

// Seconds of one plcclient run, or 0 unless it ended with `exitCode` and,
// when one is given, printed `output`.
double ClientSeconds(const std::vector<std::string> &arguments, int exitCode, const char *output) {
  host::ProgramStart start;
  start.program = PLCCLIENT_PATH;
  start.arguments = arguments;
  start.captureOutput = true;
  const auto begin = Clock::now();
  host::ChildProgram client = host::ChildProgram::Start(start);
  const bool ended = client.Wait(300000);
  const double seconds = SecondsSince(begin);
  return ended && client.Exited() && client.ExitCode() == exitCode &&
                 (!output || client.Output() == output)
             ? seconds
             : 0;
}

// plcclient's download of an image.
double DownloadSeconds(const char *link, unsigned port, const char *image) {
  return ClientSeconds(
      {link, "127.0.0.1:" + std::to_string(port), "--timeout", "5000", "download", image}, 0,
      "status 0\n");
}

// plcclient started with nothing to do (it refuses the empty command line):
// what every download through it spends before and after its link.
double ClientStartSeconds() {
  return ClientSeconds({}, 2, nullptr);
}

template <class Measure> double MeanOf(int runs, Measure measure) {
  measure(); // first use
  double sum = 0;
  for (int i = 0; i < runs; ++i) {
    const double one = measure();
    if (one == 0)
      return 0;
    sum += one;
  }
  return sum / runs;
}

// link: "--tcp" (link A on 1200) or "--route" (link B on 1202).
void DownloadOf1MiB(benchmark::State &state, const char *link) {
  const bool route = std::string(link) == "--route";
  bench::Drive drive("[PortMap]\n1200=0\n1202=0\n");
  drive.Write("SERVICE.INI", "[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=0\n");
  hmi::HmiDriver runtime;
  std::string error;
  DriverConfig config = hmi::DefaultDriverConfig();
  config.SetU8(DriverConfig::kCanBoardKind, 2); // no CAN board: nothing to settle
  if (!drive.ok() || !runtime.Load(PLCLINK_PLUGIN_DIR, error) || runtime.Open(config, 0, 0) != 0) {
    state.SkipWithError("the driver did not open");
    return;
  }
  // The link publishes the port it got beside the machine description.
  unsigned port = 0;
  for (int i = 0; i < 6000 && port == 0; ++i) {
    std::ifstream(drive.path() + (route ? "/port-tcp-1202" : "/port-tcp-1200")) >> port;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The first download, of a small program, brings the link up.
  if (port == 0 || DownloadSeconds(link, port, kSmallImage) == 0) {
    state.SkipWithError("the first download failed");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const double one = DownloadSeconds(link, port, kImage);
    if (one == 0) {
      state.SkipWithError("a download failed");
      return;
    }
    seconds += one;
  }
  seconds /= double(state.iterations());

  std::ifstream file(kImage, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  const double copy = MeanOf(10, [&] { return LoopbackCopySeconds(bytes); });
  const double limit =
      MeanOf(3, [&] { return ProtocolLimitSeconds(route ? kLinkB : kLinkA, bytes.size()); });
  const double clientStart = MeanOf(5, ClientStartSeconds);
  if (copy == 0 || limit == 0 || clientStart == 0) {
    state.SkipWithError("a comparison failed");
    return;
  }
  const std::string name = route ? "link B" : "link A";
  const std::string figure = name + " download of a 1 MiB image through plcclient";
  bench::Figure(state, figure, seconds * 1e3, "ms");
  bench::Ratio(state, figure, seconds / copy, "the same bytes over a plain loopback TCP copy");
  bench::Figure(state, name + ": plcclient started with nothing to do", clientStart * 1e3, "ms");
  const std::string frames = route ? "128 KiB frames" : "128-byte frames";
  bench::Figure(state, name + ": the image's " + frames + ", each acknowledged, over plain TCP",
                limit * 1e3, "ms");
  const std::string download = name + " download, less plcclient's start";
  bench::Figure(state, download, (seconds - clientStart) * 1e3, "ms");
  bench::Ratio(state, download, (seconds - clientStart) / limit,
               "the image's " + frames + ", each acknowledged, over plain TCP");
}

void LinkADownloadOf1MiB(benchmark::State &state) {
  DownloadOf1MiB(state, "--tcp");
}
void LinkBDownloadOf1MiB(benchmark::State &state) {
  DownloadOf1MiB(state, "--route");
}
// One run is seconds long and all repetitions must have the same count; a
// link B download is short beside the client's start, which it is measured
// less, so it runs more often.
BENCHMARK(LinkADownloadOf1MiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LinkBDownloadOf1MiB)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
