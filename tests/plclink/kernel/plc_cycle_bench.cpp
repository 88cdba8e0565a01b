// The kernel's own cost per PLC cycle: PlcCycle with an empty program
// (events, links, online-change step, entry refresh, the call) against the
// program's cycle entry called directly. Reports cycles per second and the
// kernel's cycle as a multiple of the direct call.
#include <benchmark/benchmark.h>

#include <chrono>

#include "host/kernel/clock.h"
#include "host/kernel/trap_plc_call.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/target_settings.h"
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
  const auto start = Clock::now();
  for (auto _ : state)
    PlcCycle();
  const double kernel = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                        double(state.iterations() ? state.iterations() : 1);
  state.SetItemsProcessed(state.iterations());
  state.counters["times_direct"] = kernel / direct;
  PlcMemoriesFree();
  TargetRetainBufferFree();
}
BENCHMARK(BM_PlcCycleEmptyProgram)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
