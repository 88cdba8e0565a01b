// Round trips through prPlcLink.DLL as the runtime makes them (start, service
// on the TX thread, completion call, fetch), with the soft PLC running an
// empty boot project, against the same copy and conversion done inline:
// single-variable reads, and a list of 1,000 words read with one request
// against 1,000 single reads of the same words and against its floor, one
// single read's round trip plus the inline work. A request needs two thread
// hand-overs (to the TX thread and back), so a single read is also compared
// with the cheapest such pair: an event set by one thread for another and
// answered with a second event.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/hmi/driver_host.h"
#include "host/hmi/var_list.h"
#include "host/kernel/sync.h"
#include "tests/bench/bench_drive.h"
#include "tests/bench/bench_figures.h"

namespace {

using Clock = std::chrono::steady_clock;

double NanosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Nanoseconds per value of copying a word out of a segment and widening it.
double InlineNanosPerValue() {
  alignas(8) static std::uint8_t segment[4096];
  constexpr int kValues = 1 << 20;
  const auto start = Clock::now();
  std::uint32_t offset = 0;
  for (int i = 0; i < kValues; ++i) {
    std::uint16_t raw;
    std::memcpy(&raw, segment + offset, sizeof raw);
    double value = raw;
    benchmark::DoNotOptimize(value);
    offset = (offset + 2) & 4094;
  }
  return NanosSince(start) / kValues;
}

// Nanoseconds per round trip of one kernel event set for a second thread,
// which waits on it and answers with another event.
double EventRoundTripNanos() {
  constexpr int kTrips = 20000;
  HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::thread answerer([&] {
    for (int i = 0; i < kTrips + 1; ++i) {
      WaitForSingleObject(ping, INFINITE);
      SetEvent(pong);
    }
  });
  SetEvent(ping); // the first trip starts the thread
  WaitForSingleObject(pong, INFINITE);
  const auto start = Clock::now();
  for (int i = 0; i < kTrips; ++i) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  const double nanos = NanosSince(start) / kTrips;
  answerer.join();
  CloseHandle(ping);
  CloseHandle(pong);
  return nanos;
}

// The same round trip on a plain mutex and condition variable: what the
// platform's own wake-up of another thread costs.
double PlainRoundTripNanos() {
  constexpr int kTrips = 20000;
  std::mutex mutex;
  std::condition_variable changed;
  int turn = 0; // even: the first thread's, odd: the answerer's
  std::thread answerer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (int i = 0; i < kTrips + 1; ++i) {
      changed.wait(lock, [&] { return turn % 2 == 1; });
      ++turn;
      changed.notify_one();
    }
  });
  auto trip = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    ++turn;
    changed.notify_one();
    changed.wait(lock, [&] { return turn % 2 == 0; });
  };
  trip();
  const auto start = Clock::now();
  for (int i = 0; i < kTrips; ++i)
    trip();
  const double nanos = NanosSince(start) / kTrips;
  answerer.join();
  return nanos;
}

hmi::VarSpec Word(int offset) {
  hmi::VarSpec spec;
  std::string error;
  hmi::ParseVarSpec("M:Word:" + std::to_string(offset), spec, error);
  return spec;
}

// The plug-in opened on a drive of its own, its PLC booted with the empty
// program, and its first request served (the wait for the PLC to be ready
// is not what is measured).
class OpenDriver {
public:
  explicit OpenDriver(benchmark::State &state) : drive_("[PortMap]\n1200=0\n") {
    drive_.Write("SERVICE.INI", "[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=1\n");
    std::string error;
    DriverConfig config = hmi::DefaultDriverConfig();
    config.SetU8(DriverConfig::kCanBoardKind, 2); // no CAN board: nothing to settle
    if (!drive_.ok() || !drive_.PutBootProject(PLC_DIR "/plc_empty") ||
        !runtime_.Load(PLCLINK_PLUGIN_DIR, error) || runtime_.Open(config, 0, 0) != 0 ||
        runtime_.Read(Word(0)).code != 0) {
      state.SkipWithError("the driver did not open with the empty program");
      return;
    }
    open_ = true;
  }
  bool open() const { return open_; }
  hmi::HmiDriver &runtime() { return runtime_; }

private:
  bench::Drive drive_;
  hmi::HmiDriver runtime_;
  bool open_ = false;
};

// Runs read() for every iteration of the benchmark; nanoseconds per
// iteration. A read that fails or yields other than `values` values ends
// the run.
template <class Read> double NanosPerRead(benchmark::State &state, std::size_t values, Read read) {
  const auto start = Clock::now();
  for (auto _ : state) {
    const hmi::RequestResult result = read();
    if (result.code != 0 || result.values.size() != values) {
      state.SkipWithError("a read failed");
      break;
    }
    benchmark::DoNotOptimize(result.values.data());
  }
  return NanosSince(start) / double(state.iterations() ? state.iterations() : 1);
}

void SingleReadRoundTrip(benchmark::State &state) {
  OpenDriver driver(state);
  if (!driver.open())
    return;
  const hmi::VarSpec word = Word(0);
  const double roundTrip = NanosPerRead(state, 1, [&] { return driver.runtime().Read(word); });
  const char *figure = "single read round trip";
  bench::Figure(state, figure, roundTrip / 1e3, "us");
  bench::Ratio(state, figure, roundTrip / InlineNanosPerValue(),
               "the same copy and conversion inline");
  const double eventTrip = EventRoundTripNanos();
  bench::Figure(state, "event round trip between two threads", eventTrip / 1e3, "us");
  bench::Ratio(state, figure, roundTrip / eventTrip,
               "an event set for another thread and answered");
  bench::Ratio(state, "event round trip between two threads", eventTrip / PlainRoundTripNanos(),
               "the same on a plain mutex and condition variable");
}
BENCHMARK(SingleReadRoundTrip)->UseRealTime();

constexpr int kListWords = 1000;

void ListReadOf1000Words(benchmark::State &state) {
  OpenDriver driver(state);
  if (!driver.open())
    return;
  std::vector<hmi::VarSpec> words;
  for (int i = 0; i < kListWords; ++i)
    words.push_back(Word(2 * i));
  hmi::VarList list(driver.runtime(), 1);
  if (list.Define(words) != 0 || list.Read().code != 0) {
    state.SkipWithError("the list was refused");
    return;
  }
  // The same words read one request each.
  const auto singlesStart = Clock::now();
  for (const hmi::VarSpec &word : words)
    benchmark::DoNotOptimize(driver.runtime().Read(word).values.data());
  const double singles = NanosSince(singlesStart);

  const double listRead = NanosPerRead(state, kListWords, [&] { return list.Read(); });
  const double inlineWork = kListWords * InlineNanosPerValue();
  const char *figure = "list read of 1,000 words";
  bench::Figure(state, figure, listRead / 1e3, "us");
  bench::Ratio(state, figure, listRead / inlineWork, "the same copy and conversion inline");
  bench::Ratio(state, figure, listRead / singles, "1,000 single reads of the same words");
  // What a list read cannot go below: one request's two hand-overs and
  // completion, and the copy and conversion of its words.
  bench::Ratio(state, figure, listRead / (singles / kListWords + inlineWork),
               "a single read round trip plus the same work inline");
}
BENCHMARK(ListReadOf1000Words)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
