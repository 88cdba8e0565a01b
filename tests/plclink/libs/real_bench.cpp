// REAL operator calls from PLC code: a builder program's loop of the four
// operators through the entries its imported names bind, against the same
// loop with the arithmetic inline in the program. Reports operator calls per
// second and their cost as a multiple of the inline operation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

#include "host/kernel/trap_plc_call.h"
#include "plclink/libs/library_registry.h"
#include "tests/bench/bench_figures.h"
#include "tests/plclink/online/plc_images.h"
#include "tests/tools/plcimg/test_loader.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRounds = 1 << 12;
constexpr std::uint32_t kOperatorsPerRound = 4;

constexpr const char *kProgram = "plc_real_probe";

// Every name of the table, bound as a download binds it.
std::map<std::string, std::uint32_t> Library() {
  std::map<std::string, std::uint32_t> library;
  for (const ExternalFunctionRow *row = ExternalFunctionTable; row->entry != 0; ++row)
    library[row->name] = row->entry;
  return library;
}

double NanosPerOperator(std::uint32_t entry, int runs) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i)
    host::CallPlcCode(entry, {kRounds});
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         (double(runs) * kRounds * kOperatorsPerRound);
}

void BM_RealOperatorsFromPlcCode(benchmark::State &state) {
  plctest::LoadedProgram program;
  if (!program.Load(plcimages::Image(kProgram, 128), 128, Library())) {
    state.SkipWithError(program.error().c_str());
    return;
  }
  const std::uint32_t calls = program.PouAddress(plcimages::PouNumber(kProgram, "bench_calls"));
  const std::uint32_t inlined = program.PouAddress(plcimages::PouNumber(kProgram, "bench_inline"));
  if (calls == 0 || inlined == 0) {
    state.SkipWithError("no bench POUs");
    return;
  }
  const double inlineNs = NanosPerOperator(inlined, 16);
  host::CallPlcCode(calls, {kRounds}); // first use
  const auto start = Clock::now();
  for (auto _ : state)
    host::CallPlcCode(calls, {kRounds});
  const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  const double operators = double(state.iterations()) * kRounds * kOperatorsPerRound;
  if (operators == 0)
    return;
  const double ns = elapsed / operators;
  const char *figure = "REAL operator call from PLC code";
  bench::Figure(state, figure, 1e3 / ns, "million calls/s");
  bench::Ratio(state, figure, inlineNs / ns, "the same operators inline in PLC code");
}
BENCHMARK(BM_RealOperatorsFromPlcCode)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
