// A download over link A and over link B as the programming system makes it:
// plcclient streams a builder image of about 1 MiB into prPlcLink.DLL, opened
// by the runtime library in this process, over loopback TCP. Each is compared
// with the same bytes copied over a plain loopback TCP connection.
#include <arpa/inet.h>
#include <netinet/in.h>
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

// Seconds to copy the bytes from one loopback TCP connection end to the
// other, from connect to the last byte read.
double LoopbackCopySeconds(const std::vector<char> &bytes) {
  Socket listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener.fd(), 1) != 0 ||
      getsockname(listener.fd(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
    return 0;
  const auto start = Clock::now();
  std::thread sender([&] {
    Socket out(socket(AF_INET, SOCK_STREAM, 0));
    if (connect(out.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
      return;
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = send(out.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return;
      sent += std::size_t(n);
    }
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

// plcclient's download of an image; seconds, or 0 when it failed.
double DownloadSeconds(const char *link, unsigned port, const char *image) {
  host::ProgramStart start;
  start.program = PLCCLIENT_PATH;
  start.arguments = {link, "127.0.0.1:" + std::to_string(port), "--timeout", "5000", "download",
                     image};
  start.captureOutput = true;
  const auto begin = Clock::now();
  host::ChildProgram client = host::ChildProgram::Start(start);
  const bool ended = client.Wait(300000);
  const double seconds = SecondsSince(begin);
  return ended && client.Exited() && client.ExitCode() == 0 && client.Output() == "status 0\n"
             ? seconds
             : 0;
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
  LoopbackCopySeconds(bytes); // first use
  double copy = 0;
  constexpr int kCopies = 10;
  for (int i = 0; i < kCopies; ++i)
    copy += LoopbackCopySeconds(bytes) / kCopies;
  const std::string figure =
      std::string(route ? "link B" : "link A") + " download of a 1 MiB image through plcclient";
  bench::Figure(state, figure, seconds * 1e3, "ms");
  bench::Ratio(state, figure, seconds / copy, "the same bytes over a plain loopback TCP copy");
}

void LinkADownloadOf1MiB(benchmark::State &state) {
  DownloadOf1MiB(state, "--tcp");
}
void LinkBDownloadOf1MiB(benchmark::State &state) {
  DownloadOf1MiB(state, "--route");
}
BENCHMARK(LinkADownloadOf1MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LinkBDownloadOf1MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
