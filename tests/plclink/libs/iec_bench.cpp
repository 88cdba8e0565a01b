// Calls per second of any_to_string, string_to_any and CONCAT, reported as
// ratios to the host C library doing the same work: snprintf of the value,
// strtoul of the text, and strncat bounded to a 256-byte result.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plclink/libs/iec_conversions.h"
#include "plclink/libs/iec_strings.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 1 << 16;

// Nanoseconds per call of work(i) over kCalls calls.
template <class Work> double NanosPerCall(Work work) {
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i)
    work(i);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls;
}

// Runs the entry for the benchmark's iterations and reports its rate and its
// cost as a multiple of the host's way.
template <class Entry, class Host>
void Compare(benchmark::State &state, const char *ratio, Entry entry, Host host) {
  double entryNanos = 0;
  for (auto _ : state)
    entryNanos = NanosPerCall(entry);
  state.SetItemsProcessed(state.iterations() * kCalls);
  state.counters["calls_per_s"] = 1e9 / entryNanos;
  state.counters[ratio] = entryNanos / NanosPerCall(host);
}

const char *const kNumbers[] = {"0", "7", "4711", "65535", "1234567", "4294967295", "1_000", "42"};

void BM_AnyToString(benchmark::State &state) {
  char text[256];
  Compare(
      state, "times_snprintf",
      [](int i) { benchmark::DoNotOptimize(any_to_string(std::uint32_t(i) * 2654435761u, 5)); },
      [&](int i) {
        benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%u", unsigned(i) * 2654435761u));
      });
}
BENCHMARK(BM_AnyToString)->UseRealTime();

void BM_StringToAny(benchmark::State &state) {
  Compare(
      state, "times_strtoul",
      [](int i) { benchmark::DoNotOptimize(string_to_any(kNumbers[i & 7], 5)); },
      [](int i) { benchmark::DoNotOptimize(std::strtoul(kNumbers[i & 7], nullptr, 10)); });
}
BENCHMARK(BM_StringToAny)->UseRealTime();

void BM_Concat(benchmark::State &state) {
  static const char kFirst[] = "Temperature of zone ";
  static const char *const kSecond[] = {"1: 21.5 C", "2: 19.0 C", "3 (cellar): 12.25 C", "4"};
  char text[256];
  Compare(
      state, "times_strncat",
      [](int i) { benchmark::DoNotOptimize(CONCAT(kFirst, kSecond[i & 3])); },
      [&](int i) {
        text[0] = 0;
        std::strncat(text, kFirst, sizeof text - 1);
        std::strncat(text, kSecond[i & 3], sizeof text - 1 - std::strlen(text));
        benchmark::DoNotOptimize(text);
      });
}
BENCHMARK(BM_Concat)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
