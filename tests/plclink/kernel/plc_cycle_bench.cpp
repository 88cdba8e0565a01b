// The kernel's own cost per PLC cycle: PlcCycle with an empty program
// (events, links, online-change step, entry refresh, the call) against the
// program's cycle entry called directly, and as a share of the 1 ms tick;
// the same cycle sampling a trace of 20 variables against it without.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/trap_plc_call.h"
#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/online/trace/trace.h"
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

// A trace definition of 20 DWORDs of M without trigger, from behind the
// service code.
std::vector<std::uint8_t> TwentyVariables() {
  std::vector<std::uint8_t> d = {3, 21, 60, 0, 80, 0, 0, 0, 0, 0};
  auto put = [&d](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      d.push_back(i < 4 ? std::uint8_t(v >> (8 * i)) : 0);
  };
  put(0xFFFF, 2);
  put(0, 8);
  for (std::uint32_t i = 0; i < 20; ++i) {
    put(0, 2); // M
    put(4 * i, 4);
    put(4, 4);
  }
  put(0, 12); // unused, level, type
  return d;
}

void BM_PlcCycleTracing20Variables(benchmark::State &state) {
  if (!PlcMemoriesAllocate(kDefaultMemorySize)) {
    state.SkipWithError("no memories");
    return;
  }
  PlcInit();
  if (!TraceControl)
    TraceControl = new TraceControlBlock(); // the plug-in's online buffers are not built here
  if (plctest::LoadProgram("plc_empty") != 0) {
    state.SkipWithError("the program did not load");
    return;
  }
  const std::vector<std::uint8_t> definition = TwentyVariables();
  constexpr int kCycles = 1 << 14;
  PlcCycle(); // first use
  const double plain = NanosPerCall([] { PlcCycle(); }, kCycles);
  if (TraceDefine(definition.data(), std::uint32_t(definition.size())) != 0 || TraceStart() != 0) {
    state.SkipWithError("the trace was refused");
    return;
  }
  PlcCycle();
  std::uint8_t status[2];
  TraceStatus(status);
  if (status[0] != 1 || status[1] == 0) {
    state.SkipWithError("the cycle does not sample");
    return;
  }
  const auto start = Clock::now();
  for (auto _ : state)
    PlcCycle();
  const double traced = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                        double(state.iterations() ? state.iterations() : 1);
  TraceStop();
  const char *figure = "PLC cycle tracing 20 variables";
  bench::Figure(state, figure, traced / 1e3, "us");
  bench::Ratio(state, figure, traced / plain, "the same cycle without a trace");
  PlcMemoriesFree();
  TargetRetainBufferFree();
}
BENCHMARK(BM_PlcCycleTracing20Variables)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
