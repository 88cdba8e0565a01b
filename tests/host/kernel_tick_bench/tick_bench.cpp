// The real-time tick service: how many of the due ticks run, and how late.
// Reports ratios and microseconds; asserts nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "host/kernel/kernel.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::size_t kMaxTicks = 20000;
std::vector<Steady::time_point> stamps(kMaxTicks);
std::atomic<std::size_t> count{0};

int Stamp() {
  std::size_t i = count.load();
  if (i < kMaxTicks) {
    stamps[i] = Steady::now();
    count = i + 1;
  }
  return 1;
}

void TickRateAndLateness(benchmark::State &state) {
  host::ClockSetManual(false);
  // Starts the interrupt thread, which is not what is measured.
  EtsRegisterCallback(ETS_CB_TICK, Stamp, 0, 1);
  EtsRegisterCallback(ETS_CB_TICK, Stamp, 0, 0);
  const DWORD runMs = static_cast<DWORD>(state.range(0));
  double rate = 0, meanLate = 0, p99Late = 0, maxLate = 0, maxGap = 0;
  for (auto _ : state) {
    count = 0;
    Steady::time_point registered = Steady::now();
    EtsRegisterCallback(ETS_CB_TICK, Stamp, 0, 1);
    Sleep(runMs);
    EtsRegisterCallback(ETS_CB_TICK, Stamp, 0, 0);
    double ranMs = std::chrono::duration<double, std::milli>(Steady::now() - registered).count();
    std::size_t n = count.load();
    if (n < 2)
      continue;
    // Tick i is due i + 1 ms after the registration.
    std::vector<double> late;
    for (std::size_t i = 0; i < n; ++i) {
      auto due = registered + std::chrono::milliseconds(i + 1);
      double us = std::chrono::duration<double, std::micro>(stamps[i] - due).count();
      late.push_back(std::max(0.0, us));
      if (i > 0)
        maxGap = std::max(
            maxGap, std::chrono::duration<double, std::micro>(stamps[i] - stamps[i - 1]).count());
    }
    rate = static_cast<double>(n) / ranMs;
    std::sort(late.begin(), late.end());
    for (double l : late)
      meanLate += l / static_cast<double>(n);
    p99Late = late[n * 99 / 100];
    maxLate = late.back();
  }
  state.counters["ticks_per_due_tick"] = rate;
  state.counters["late_mean_us"] = meanLate;
  state.counters["late_p99_us"] = p99Late;
  state.counters["late_max_us"] = maxLate;
  state.counters["gap_max_us"] = maxGap;
}
BENCHMARK(TickRateAndLateness)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// What entering and leaving interrupt context costs, against a plain mutex.
void InterruptLockPair(benchmark::State &state) {
  for (auto _ : state) {
    _disable();
    _enable();
  }
}
BENCHMARK(InterruptLockPair);

void PlainMutexPair(benchmark::State &state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(PlainMutexPair);

} // namespace

BENCHMARK_MAIN();
