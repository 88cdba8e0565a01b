// Telegram round trips through the network variables: the peer's telegram
// into MD8, the program's MD12 = 2 * MD8, the changed send telegram back to
// the peer; against a plain UDP echo on loopback timed by the same peer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host/kernel/machine.h"
#include "host/net/winsock.h"
#include "plclink/fieldio/netvar/net_dict.h"
#include "plclink/fieldio/netvar/net_variables.h"
#include "plclink/fieldio/netvar/net_wire.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/target_settings.h"
#include "tests/bench/bench_figures.h"
#include "tests/plclink/fieldio/netvar/netvar_peer.h"
#include "tests/plclink/kernel/plc_loader.h"

namespace {

// Both measurements use this count, so the unit and the plain echo are compared over equally many
// trips.
constexpr int kRoundTrips = 200;

// Seconds of the peer's timing line "<what> <count> <seconds>" (0 when lost).
double Seconds(const std::string &line) {
  // The figure is whatever follows the last space. An answer such as "(peer ended)" has a space
  // too, but atof finds no number in "ended)" and gives 0, so it counts as lost as well.
  const std::size_t space = line.rfind(' ');
  return line.compare(0, 4, "lost") == 0 || space == std::string::npos
             ? 0
             : std::atof(line.c_str() + space + 1);
}

// A plain echo: every datagram goes straight back to its sender.
class PlainEcho {
public:
  // The local port stays 0 in bind, so the system picks a free one and getsockname reads it back.
  // port_ is set before the thread starts and is not written afterwards.
  PlainEcho() {
    using namespace winsock;
    socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr("127.0.0.1");
    bind(socket_, reinterpret_cast<sockaddr *>(&local), sizeof local);
    int size = sizeof local;
    getsockname(socket_, reinterpret_cast<sockaddr *>(&local), &size);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] {
      char datagram[600];
      for (;;) {
        sockaddr_in from{};
        int fromSize = sizeof from;
        const int got = recvfrom(socket_, datagram, sizeof datagram, 0,
                                 reinterpret_cast<sockaddr *>(&from), &fromSize);
        // A failed receive is the loop's only way out; an empty datagram gives 0 and is echoed
        // like the others.
        if (got < 0)
          return;
        sendto(socket_, datagram, got, 0, reinterpret_cast<sockaddr *>(&from), fromSize);
      }
    });
  }
  ~PlainEcho() {
    // The socket is closed before the join because the thread leaves its loop only when recvfrom
    // fails.
    winsock::closesocket(socket_);
    thread_.join();
  }
  std::uint16_t Port() const { return port_; }

private:
  winsock::SOCKET socket_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

void BM_NetVarTelegramRoundTrip(benchmark::State &state) {
  const std::string folder = "/tmp/netvar-bench-" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // MachineLoad reads it.
  std::ofstream(folder + "/machine.ini")
      << "[PortMap]\n1201=0\n[Datagrams]\nBroadcast=" << PeerAddress() << "\n";
  if (!host::MachineLoad(folder + "/machine.ini") || !PlcMemoriesAllocate(kDefaultMemorySize)) {
    state.SkipWithError("no machine or memories");
    return;
  }
  PlcInit();
  if (plctest::LoadProgram("plc_netvar") != 0 || !NetVarInit()) {
    state.SkipWithError("the program did not load or the unit did not start");
    return;
  }
  const std::int32_t slot = NetRegistrySlot("UDP");
  NetListsClear(false);
  const std::uint32_t m = PlcGetSegmentAddress(kProgramSegmentM);
  // Each telegram is defined before its variable is added: 30 brings 4 bytes to M offset 8, 31
  // takes 4 bytes from offset 12.
  NetTelegramDefine(slot, 30, 0, 0, 0, kNetFlagReceive, 0);
  NetVariableAdd(slot, 30, m + 8, 4, 7);
  NetTelegramDefine(slot, 31, 0, 0, 0, kNetFlagSend | kNetFlagSendChanged, 0);
  NetVariableAdd(slot, 31, m + 12, 4, 7);
  {
    // The inner block ends the echo and the peer before NetExit and the freeing of the memories
    // below.
    NetVarPeer peer(PeerAddress(), NetBoundPort());
    PlainEcho echo;
    if (!peer.Ready()) {
      state.SkipWithError("no peer");
    } else {
      double unit = 0, plain = 0;
      for (auto _ : state) {
        // The unit runs its steps and the PLC cycle while the peer times.
        peer.Send("echo " + std::to_string(kRoundTrips) + " 30 31");
        std::string line;
        // Line(0) does not wait, so the unit keeps moving until a full line is there. "(peer
        // ended)" also ends the loop, so a peer that dies cannot hang the run.
        while ((line = peer.Line(0)) == "(no answer)") {
          // One exchange stands on each side of the cycle: MD8 has to be in M before the program
          // runs, and the new MD12 is there only after it.
          NetExchange(slot, 0);
          PlcCycle();
          NetExchange(slot, 0);
        }
        unit += Seconds(line);
        plain += Seconds(peer.Command("plain " + std::to_string(kRoundTrips) + " " +
                                      std::to_string(echo.Port())));
      }
      const double trips = double(kRoundTrips) * double(state.iterations());
      // Seconds gives 0 for a lost run, so this also guards the divisions below.
      if (unit > 0 && plain > 0) {
        const char *figure = "telegram round trips through the unit";
        bench::Figure(state, figure, trips / unit, "1/s");
        // The trips cancel out: with 0.02 s for the unit and 0.01 s for the plain echo the ratio
        // is 0.5.
        bench::Ratio(state, figure, (trips / unit) / (trips / plain),
                     "a plain UDP echo on loopback");
      } else {
        state.SkipWithError("round trips lost");
      }
    }
  }
  // The unit goes first, as its variables were defined with addresses inside the M memory that is
  // freed next.
  NetExit();
  PlcMemoriesFree();
  TargetRetainBufferFree();
}
// The round trips depend on another process, so wall time is what counts. Two iterations give 400
// trips each way.
BENCHMARK(BM_NetVarTelegramRoundTrip)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
