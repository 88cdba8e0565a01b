// The delivered receive rate of a serial port against its configured line
// rate (a ratio of 1.0 is exact pacing).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/kernel/serial_driver.h"
#include "serial_peer.h"
#include "tests/bench/bench_figures.h"

namespace {

// Takes the baud rate and the bytes per iteration as arguments. One port and one peer serve all
// iterations, and the callback only adds up byte counts.
void ReceiveRate(benchmark::State &state) {
  const DWORD baud = static_cast<DWORD>(state.range(0));
  const std::size_t bytes = static_cast<std::size_t>(state.range(1));
  std::atomic<std::size_t> received{0};
  SerialCallbacks callbacks{sizeof(SerialCallbacks), nullptr,
                            [](void *context, DWORD count, const BYTE *) {
                              *static_cast<std::atomic<std::size_t> *>(context) += count;
                            },
                            nullptr, nullptr};
  HANDLE port = EtsSerialOpen(1, &received, &callbacks);
  if (!port) {
    state.SkipWithError("COM1 cannot be opened");
    return;
  }
  EtsSerialSetSpeed(port, baud);
  serialtest::Peer peer(1);
  const auto data = serialtest::Pattern(bytes);
  double seconds = 0;
  for (auto _ : state) {
    // Can be reset here because the previous iteration waited until all of its bytes were counted,
    // so none can arrive late.
    received = 0;
    auto start = std::chrono::steady_clock::now();
    peer.Write(data);
    // Write returns once the terminal has taken the bytes, which can be well before the port has
    // delivered them.
    while (received < bytes)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  EtsSerialClose(port);
  // For 115200 baud this is 11520 bytes a second, so 2880 bytes take 0.25 s; for 9600 baud it is
  // 960, and 240 bytes take just as long.
  double lineRate = baud / 10.0; // 8N1: ten bits a character
  double delivered = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / seconds;
  const std::string figure = "serial delivery at " + std::to_string(baud) + " baud";
  bench::Figure(state, figure, delivered, "B/s");
  bench::Ratio(state, figure, delivered / lineRate, "the line rate (8N1)");
}

// A quarter of a second of line time per iteration.
BENCHMARK(ReceiveRate)->Args({115200, 2880})->Args({9600, 240})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
