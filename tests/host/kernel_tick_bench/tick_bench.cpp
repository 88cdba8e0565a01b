// The real-time tick service: how many of the due ticks run, and how late,
// against the 1 ms tick period; and what entering and leaving interrupt
// context costs against a plain mutex.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "host/kernel/kernel.h"
#include "tests/bench/bench_figures.h"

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
  double rate = 0, p50Late = 0, p99Late = 0, maxLate = 0;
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
    // Ticks fall due on the clock's millisecond boundaries, which the
    // registration does not know: tick i is due i ms after the grid's origin,
    // taken from the most punctual tick.
    std::vector<double> late;
    for (std::size_t i = 0; i < n; ++i)
      late.push_back(std::chrono::duration<double, std::micro>(stamps[i] - stamps[0]).count() -
                     1000.0 * double(i));
    const double origin = *std::min_element(late.begin(), late.end());
    for (double &l : late)
      l -= origin;
    rate = static_cast<double>(n) / ranMs;
    std::sort(late.begin(), late.end());
    p50Late = late[n / 2];
    p99Late = late[n * 99 / 100];
    maxLate = late.back();
  }
  bench::Figure(state, "ticks delivered", rate, "per ms");
  bench::Ratio(state, "ticks delivered", rate, "one tick per millisecond");
  const struct {
    const char *figure;
    double us;
  } lateness[] = {{"tick lateness p50", p50Late},
                  {"tick lateness p99", p99Late},
                  {"tick lateness max", maxLate}};
  for (const auto &l : lateness) {
    bench::Figure(state, l.figure, l.us, "us");
    bench::Ratio(state, l.figure, l.us / 1000.0, "the 1 ms tick period");
  }
}
BENCHMARK(TickRateAndLateness)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

template <class Fn> double NanosPerPair(Fn pair, int pairs) {
  const auto start = Steady::now();
  for (int i = 0; i < pairs; ++i)
    pair();
  return std::chrono::duration<double, std::nano>(Steady::now() - start).count() / pairs;
}

void InterruptLockPair(benchmark::State &state) {
  std::mutex mutex;
  const double plain = NanosPerPair(
      [&] {
        mutex.lock();
        mutex.unlock();
      },
      1 << 20);
  _disable(); // first use
  _enable();
  const auto start = Steady::now();
  for (auto _ : state) {
    _disable();
    _enable();
  }
  const double lock = std::chrono::duration<double, std::nano>(Steady::now() - start).count() /
                      double(state.iterations() ? state.iterations() : 1);
  const char *figure = "interrupt lock entered and left";
  bench::Figure(state, figure, lock, "ns");
  bench::Ratio(state, figure, lock / plain, "a plain mutex locked and unlocked");
}
BENCHMARK(InterruptLockPair);

} // namespace

BENCHMARK_MAIN();
