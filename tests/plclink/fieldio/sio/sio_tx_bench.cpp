// SIOTX throughput to a peer on COM1's pseudo-terminal at 115200 baud 8N1:
// a program's 2 KB go out in 255-character texts, each posted when the
// status word shows the transmit ring empty, on the real clock that paces
// the line; the rate at which the peer has them all is compared with the
// line rate (11520 characters a second; 1 means the line never waits for
// the library or the block).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/memory_check.h"
#include "plclink/fieldio/sio/sio_library.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_system.h"
#include "sio_framework.h"
#include "tests/bench/bench_figures.h"
#include "tests/host/serial/serial_peer.h"

namespace {

constexpr std::uint32_t kBaud = 115200;
constexpr double kLineRate = kBaud / 10.0; // characters a second at 8N1
constexpr std::size_t kBytesPerIteration = 2048;
constexpr std::size_t kText = 255;

using Clock = std::chrono::steady_clock;

// What a program sees in its next cycles: the block has taken the texts
// posted so far (and finished the cycle that took them), and its transmit
// ring is empty.
bool TransmitIdle(FbInstance *block) {
  if (FbMessagePending(block) != 0)
    return false;
  const std::uint64_t taken = FbSystemTime();
  while (FbSystemTime() - taken < 20) // two ticks of 1 ms, in 0.1 ms
    std::this_thread::yield();
  return (SIOCMD(0, 2, 0, 0, 0) & (kSioStatusTxData | kSioStatusTxBusy)) == 0;
}

void SiotxThroughput(benchmark::State &state) {
  host::ClockSetManual(false);
  FbInstance *block = siotest::SioFrameworkStart();
  if (!block) {
    state.SkipWithError("no framework");
    return;
  }
  serialtest::Peer peer(1);
  std::atomic<std::size_t> received{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop)
      received += peer.Read(4096, 5).size();
  });
  const auto waitUntil = [](auto done) {
    const auto giveUp = Clock::now() + std::chrono::seconds(30); // a watchdog
    while (!done() && Clock::now() < giveUp)
      std::this_thread::yield();
    return done();
  };
  // The bench's texts stand for the program's: every address counts as PLC
  // memory here.
  const host::MemoryRegionEntry everything(0x1000, 0xFFFFF000u, true);
  const std::string text(kText, 'x');
  // The first open and the first text stay out of the timed loop.
  bool ok = SIOINIT(0, kBaud, 0, 8, 0, 0) == PlcTrue &&
            waitUntil([] { return (SIOCMD(0, 2, 0, 0, 0) & kSioStatusOpen) != 0; }) &&
            SIOTX(0, text.c_str()) == PlcTrue && waitUntil([&] { return received == kText; });
  double seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (!ok)
      break;
    const std::size_t target = received + kBytesPerIteration;
    const auto start = Clock::now();
    for (std::size_t sent = 0; ok && sent < kBytesPerIteration; sent += kText) {
      const std::size_t n = std::min(kText, kBytesPerIteration - sent);
      ok = waitUntil([&] { return TransmitIdle(block); }) &&
           SIOTX(0, text.substr(0, n).c_str()) == PlcTrue;
    }
    ok = ok && waitUntil([&] { return received >= target; });
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    bytes += kBytesPerIteration;
  }
  stop = true;
  reader.join();
  SioCloseAll();
  siotest::SioFrameworkStop();
  if (!ok) {
    state.SkipWithError("the peer did not get every byte");
    return;
  }
  const double rate = bytes / seconds;
  bench::Figure(state, "SIOTX throughput at 115200 baud", rate, "characters/s");
  bench::Ratio(state, "SIOTX throughput at 115200 baud", rate / kLineRate, "the line rate");
}

BENCHMARK(SiotxThroughput)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
