// Round trips through the driver (start, service on the TX thread,
// completion call, fetch) against the same copy and conversion done inline:
// single-variable reads, and a list of 1,000 words read with one request
// against 1,000 single reads of the same words. Reports the costs as ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/hmi/driver_host.h"
#include "host/hmi/var_list.h"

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

bool OpenProbeDriver(hmi::HmiDriver &runtime, benchmark::State &state) {
  std::string error;
  DriverConfig config = hmi::DefaultDriverConfig();
  if (runtime.Load(PROBE_PLUGIN_DIR, error) && runtime.Open(config, 0, 0) == 0)
    return true;
  state.SkipWithError("the driver did not open");
  return false;
}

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

void BM_SingleReadRoundTrip(benchmark::State &state) {
  hmi::HmiDriver runtime;
  if (!OpenProbeDriver(runtime, state))
    return;
  hmi::VarSpec spec;
  std::string error;
  hmi::ParseVarSpec("M:Word:0", spec, error);
  const double roundTrip = NanosPerRead(state, 1, [&] { return runtime.Read(spec); });
  runtime.Close();
  state.SetItemsProcessed(state.iterations());
  state.counters["times_inline"] = roundTrip / InlineNanosPerValue();
}
BENCHMARK(BM_SingleReadRoundTrip)->UseRealTime();

constexpr int kListWords = 1000;

void BM_ListReadOf1000Words(benchmark::State &state) {
  hmi::HmiDriver runtime;
  if (!OpenProbeDriver(runtime, state))
    return;
  std::vector<hmi::VarSpec> words(kListWords);
  std::string error;
  for (int i = 0; i < kListWords; ++i)
    hmi::ParseVarSpec("M:Word:" + std::to_string(2 * i), words[i], error);
  hmi::VarList list(runtime, 1);
  if (list.Define(words) != 0) {
    state.SkipWithError("the list was refused");
    return;
  }
  // The same words read one request each.
  const auto singlesStart = Clock::now();
  for (const hmi::VarSpec &word : words)
    benchmark::DoNotOptimize(runtime.Read(word).values.data());
  const double singles = NanosSince(singlesStart);

  const double listRead = NanosPerRead(state, kListWords, [&] { return list.Read(); });
  runtime.Close();
  state.SetItemsProcessed(state.iterations() * kListWords);
  state.counters["singles_over_list"] = singles / listRead;
  state.counters["times_inline"] = listRead / (kListWords * InlineNanosPerValue());
}
BENCHMARK(BM_ListReadOf1000Words)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
