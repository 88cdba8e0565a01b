// The kernel's own cost per PLC cycle: PlcCycle with an empty program
// (events, links, online-change step, entry refresh, the call) against the
// program's cycle entry called directly, and as a share of the 1 ms tick.
#include <benchmark/benchmark.h>

#include <chrono>

#include "host/kernel/clock.h"
#include "host/kernel/trap_plc_call.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/target_settings.h"
#include "tests/bench/bench_figures.h"
#include "tests/plclink/kernel/plc_loader.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Fn> double NanosPerCall(Fn fn, int calls) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i)
    fn();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

void BM_PlcCycleEmptyProgram(benchmark::State &state) {
  if (!PlcMemoriesAllocate(kDefaultMemorySize)) {
    state.SkipWithError("no memories");
    return;
  }
  PlcInit();
  if (plctest::LoadProgram("plc_empty") != 0) {
    state.SkipWithError("the program did not load");
    return;
  }
  const std::uint32_t entry = PlcEntries.cycle;
  const double direct = NanosPerCall([entry] { host::CallPlcCode(entry, {}); }, 1 << 16);
  PlcCycle(); // first use
  const auto start = Clock::now();
  for (auto _ : state)
    PlcCycle();
  const double kernel = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                        double(state.iterations() ? state.iterations() : 1);
  const char *figure = "PLC cycle of an empty program";
  bench::Figure(state, figure, kernel / 1e3, "us");
  bench::Ratio(state, figure, kernel / direct, "calling the program's cycle entry directly");
  bench::Ratio(state, figure, kernel / 1e6, "the 1 ms tick");
  PlcMemoriesFree();
  TargetRetainBufferFree();
}
BENCHMARK(BM_PlcCycleEmptyProgram)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
