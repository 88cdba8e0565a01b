// The real-time tick service: how many of the due ticks run, and how late,
// against the 1 ms tick period and against a plain thread that sleeps to the
// same kind of deadlines meanwhile (what this machine and its emulator give
// any thread); and what entering and leaving interrupt context costs against
// a plain mutex.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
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

struct Lateness {
  double p50 = 0, p99 = 0, max = 0; // microseconds
};

// Stamp i is due i ms after the grid's origin, which the stamps do not know:
// it is taken from the most punctual one.
Lateness LatenessOf(const std::vector<Steady::time_point> &at, std::size_t n) {
  Lateness result;
  if (n < 2)
    return result;
  std::vector<double> late;
  for (std::size_t i = 0; i < n; ++i)
    late.push_back(std::chrono::duration<double, std::micro>(at[i] - at[0]).count() -
                   1000.0 * double(i));
  const double origin = *std::min_element(late.begin(), late.end());
  for (double &l : late)
    l -= origin;
  std::sort(late.begin(), late.end());
  result.p50 = late[n / 2];
  result.p99 = late[n * 99 / 100];
  result.max = late.back();
  return result;
}

// A plain thread sleeping to absolute 1 ms deadlines on the clock the ticks
// run on, half a period off the ticks' grid so that the two never wake
// together; stamps each wake-up until `stop`.
void PlainSleeper(std::vector<Steady::time_point> &woke, std::size_t &n,
                  const std::atomic<bool> &stop) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec = (deadline.tv_nsec / 1000000) * 1000000 + 500000;
  n = 0;
  while (!stop.load() && n < woke.size()) {
    deadline.tv_nsec += 1000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_nsec -= 1000000000;
      ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
    woke[n++] = Steady::now();
  }
}

void TickRateAndLateness(benchmark::State &state) {
  host::ClockSetManual(false);
  // Starts the interrupt thread, which is not what is measured.
  EtsRegisterCallback(ETS_CB_TICK, Stamp, 0, 1);
  EtsRegisterCallback(ETS_CB_TICK, Stamp, 0, 0);
  const DWORD runMs = static_cast<DWORD>(state.range(0));
  double rate = 0;
  Lateness tick, plain;
  std::vector<Steady::time_point> woke(kMaxTicks);
  for (auto _ : state) {
    count = 0;
    std::size_t plainCount = 0;
    std::atomic<bool> stop{false};
    std::thread sleeper(PlainSleeper, std::ref(woke), std::ref(plainCount), std::cref(stop));
    Steady::time_point registered = Steady::now();
    EtsRegisterCallback(ETS_CB_TICK, Stamp, 0, 1);
    Sleep(runMs);
    EtsRegisterCallback(ETS_CB_TICK, Stamp, 0, 0);
    double ranMs = std::chrono::duration<double, std::milli>(Steady::now() - registered).count();
    stop = true;
    sleeper.join();
    const std::size_t n = count.load();
    rate = static_cast<double>(n) / ranMs;
    tick = LatenessOf(stamps, n);
    plain = LatenessOf(woke, plainCount);
  }
  bench::Figure(state, "ticks delivered", rate, "per ms");
  bench::Ratio(state, "ticks delivered", rate, "one tick per millisecond");
  const struct {
    const char *figure;
    double us;
  } lateness[] = {{"tick lateness p50", tick.p50},
                  {"tick lateness p99", tick.p99},
                  {"tick lateness max", tick.max}};
  for (const auto &l : lateness) {
    bench::Figure(state, l.figure, l.us, "us");
    bench::Ratio(state, l.figure, l.us / 1000.0, "the 1 ms tick period");
  }
  bench::Figure(state, "plain sleeper lateness p50", plain.p50, "us");
  bench::Figure(state, "plain sleeper lateness p99", plain.p99, "us");
  bench::Figure(state, "plain sleeper lateness max", plain.max, "us");
  bench::Ratio(state, "tick lateness p99", plain.p99 > 0 ? tick.p99 / plain.p99 : 0,
               "a plain thread sleeping to 1 ms deadlines (p99)");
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
