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
#include "tests/bench/bench_figures.h"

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

// Runs the entry for the benchmark's iterations and reports its calls per
// second, and their ratio to the calls per second of the host's way. Both
// are called once before the timing, so that first uses (the thread's
// rings) stay out of it.
template <class Entry, class Host>
void Compare(benchmark::State &state, const std::string &figure, Entry entry,
             const std::string &comparedWith, Host host) {
  entry(0);
  host(0);
  double entryNanos = 0;
  for (auto _ : state)
    entryNanos = NanosPerCall(entry);
  state.SetItemsProcessed(state.iterations() * kCalls);
  bench::Figure(state, figure, 1e9 / entryNanos, "calls/s");
  bench::Ratio(state, figure, NanosPerCall(host) / entryNanos, comparedWith);
}

const char *const kNumbers[] = {"0", "7", "4711", "65535", "1234567", "4294967295", "1_000", "42"};

void BM_AnyToString(benchmark::State &state) {
  char text[256];
  Compare(
      state, "any_to_string of a DWORD",
      [](int i) { benchmark::DoNotOptimize(any_to_string(std::uint32_t(i) * 2654435761u, 5)); },
      "snprintf of the same value",
      [&](int i) {
        benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%u", unsigned(i) * 2654435761u));
      });
}
BENCHMARK(BM_AnyToString)->UseRealTime();

void BM_StringToAny(benchmark::State &state) {
  Compare(
      state, "string_to_any of a DWORD",
      [](int i) { benchmark::DoNotOptimize(string_to_any(kNumbers[i & 7], 5)); },
      "strtoul of the same text",
      [](int i) { benchmark::DoNotOptimize(std::strtoul(kNumbers[i & 7], nullptr, 10)); });
}
BENCHMARK(BM_StringToAny)->UseRealTime();

void BM_Concat(benchmark::State &state) {
  static const char kFirst[] = "Temperature of zone ";
  static const char *const kSecond[] = {"1: 21.5 C", "2: 19.0 C", "3 (cellar): 12.25 C", "4"};
  char text[256];
  Compare(
      state, "CONCAT of two texts",
      [](int i) { benchmark::DoNotOptimize(CONCAT(kFirst, kSecond[i & 3])); },
      "strncat bounded to 256 bytes",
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
