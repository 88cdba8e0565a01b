// RETR and STOR of a 16 MiB file through curl against the FTP server
// library on the stack's ether0, compared with the same bytes copied over a
// plain loopback TCP connection by socat (both sides being programs started
// for the copy, as curl is).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "host/hw/pci.h"
#include "host/net/ftp_server.h"
#include "host/net/port_map.h"
#include "host/net/tcp_stack.h"
#include "tests/bench/bench_drive.h"
#include "tests/bench/bench_figures.h"
#include "tests/host/net/ftp_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::size_t kBytes = 16u << 20;

int Root(const char *user, const char *password, DWORD, DWORD) {
  return std::string(user) == "root" && std::string(password) == "bench" ? kFtpLevelSuperuser
                                                                         : kFtpLevelRefused;
}

// Seconds a shell command takes; 0 when it fails.
double Seconds(const std::string &command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0)
    return 0;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double SocatCopySeconds(const std::string &from, const std::string &to) {
  const std::string port = std::to_string(ftp_peer::FreePort());
  return Seconds("socat -u TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr OPEN:" + to +
                 ",creat,trunc & receiver=$!; socat -u OPEN:" + from + " TCP:127.0.0.1:" + port +
                 ",retry=500,interval=0.01 && wait $receiver");
}

void FtpTransfersOf16MiB(benchmark::State &state) {
  bench::Drive drive("[Net]\nppp0=none\n[PCI]\n00:06.0 = 10ec:8139 class=020000 irq=9\n"
                     "[PortMap]\n21=0\n");
  host::PciReload();
  host::net::StackReset();
  EtsTCPDeviceCfg cfg{};
  const DEVHANDLE ether = EtsTCPRtlMakeDevice(&cfg);
  cfg.IpAddress = ::inet_addr("10.0.0.5");
  cfg.SubnetMask = ::inet_addr("255.255.255.0");
  std::string bytes(kBytes, '\0');
  std::mt19937 random(1);
  for (char &c : bytes)
    c = static_cast<char>(random());
  drive.Write("BIG.BIN", bytes);
  FtpServerConfig config{};
  config.Size = kFtpConfigSize;
  config.LoginCallback = Root;
  if (!drive.ok() || !ether || EtsTCPConfigureDevice(ether, &cfg, nullptr) != 0 ||
      EtsTCPBringDeviceUp(ether) != 0 || FtpStartServerEx(&config) == 0) {
    state.SkipWithError("the server did not start");
    return;
  }
  const std::string url =
      "ftp://root:bench@127.0.0.1:" + std::to_string(host::net::PublishedPort(true, 21)) + "/";
  const std::string big = drive.path() + "/BIG.BIN";
  const std::string curl = "curl -s -S --max-time 300 ";
  const auto retr = [&] { return Seconds(curl + "-o /dev/null " + url + "BIG.BIN"); };
  const auto stor = [&] { return Seconds(curl + "-T " + big + " " + url + "UP.BIN"); };
  if (retr() == 0) { // first use
    state.SkipWithError("the first RETR failed");
    FtpStopServer();
    return;
  }
  double retrSeconds = 0, storSeconds = 0;
  for (auto _ : state) {
    const double down = retr(), up = stor();
    if (down == 0 || up == 0) {
      state.SkipWithError("a transfer failed");
      FtpStopServer();
      return;
    }
    retrSeconds += down;
    storSeconds += up;
  }
  FtpStopServer();
  const double n = double(state.iterations());
  retrSeconds /= n;
  storSeconds /= n;

  const std::string copy = drive.path() + "/COPY.BIN";
  SocatCopySeconds(big, copy); // first use
  double socatSeconds = 0;
  constexpr int kCopies = 3;
  for (int i = 0; i < kCopies; ++i)
    socatSeconds += SocatCopySeconds(big, copy) / kCopies;
  if (socatSeconds <= 0) {
    state.SkipWithError("the socat copy failed");
    return;
  }
  const double socatRate = kBytes / kMiB / socatSeconds;
  const char *compared = "the same bytes over a plain loopback TCP copy with socat";
  bench::Figure(state, "FTP RETR of 16 MiB through curl", kBytes / kMiB / retrSeconds, "MiB/s");
  bench::Ratio(state, "FTP RETR of 16 MiB through curl", kBytes / kMiB / retrSeconds / socatRate,
               compared);
  bench::Figure(state, "FTP STOR of 16 MiB through curl", kBytes / kMiB / storSeconds, "MiB/s");
  bench::Ratio(state, "FTP STOR of 16 MiB through curl", kBytes / kMiB / storSeconds / socatRate,
               compared);
}
BENCHMARK(FtpTransfersOf16MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
