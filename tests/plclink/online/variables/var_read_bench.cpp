// A monitoring read of 1,000 DWORD variables of M (service 5's values from
// the monitoring list) and a read of the same variables by 1,000 plain
// address descriptors (service 70), each against copying the same bytes
// straight from their addresses.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "plclink/kernel/plc_cycle.h"
#include "plclink/kernel/plc_memories.h"
#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/target_settings.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/variables/var_descriptor_services.h"
#include "plclink/online/variables/var_lists.h"
#include "tests/bench/bench_figures.h"
#include "tests/plclink/kernel/plc_loader.h"
#include "tests/plclink/online/variables/var_requests.h"

namespace {

using Clock = std::chrono::steady_clock;
// At 4 bytes each they fill 4,000 bytes of M. The last offset is 3,996, which fits the 16-bit
// offsets used below.
constexpr std::uint16_t kVariables = 1000;
// Where the answers go, as big as the link's answer buffer.
std::uint8_t answer[kOnlineBufferSize];

// The mean over all calls, with the cost of the loop in it; calls must not be 0.
template <class Fn> double NanosPerCall(Fn fn, int calls) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i)
    fn();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

// The first call stays outside the measured time, so that one-time costs such as cold caches do
// not count. The divisor falls back to 1 when no iteration ran, which avoids a division by zero.
template <class Fn> double TimedLoop(benchmark::State &state, Fn fn) {
  fn(); // first use
  const auto start = Clock::now();
  for (auto _ : state)
    fn();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         double(state.iterations() ? state.iterations() : 1);
}

// The same bytes copied from their addresses, one variable at a time.
double DirectCopy(const std::vector<const std::uint8_t *> &from, std::uint8_t *to) {
  return NanosPerCall(
      [&] {
        std::uint8_t *out = to;
        for (const std::uint8_t *at : from) {
          std::memcpy(out, at, 4);
          out += 4;
        }
        // Without this the compiler could drop the copies, as nothing reads them.
        benchmark::DoNotOptimize(to);
      },
      1 << 12);
}

// The memories must exist before the program is loaded, and the pointers into M are taken last.
// SkipWithError only marks the run as failed and does not leave the function, so callers must
// return on false.
bool Start(benchmark::State &state, std::vector<const std::uint8_t *> &variables) {
  if (!PlcMemoriesAllocate(kDefaultMemorySize)) {
    state.SkipWithError("no memories");
    return false;
  }
  PlcInit();
  if (plctest::LoadProgram("plc_counter", false) != 0) {
    state.SkipWithError("the program did not load");
    return false;
  }
  const std::uint8_t *m = PlcPointer(PlcGetSegmentAddress(kProgramSegmentM));
  for (std::uint16_t i = 0; i < kVariables; ++i)
    variables.push_back(m + 4 * i);
  return true;
}

// The pointers collected by Start lead into these memories, so this comes after their last use.
// The library may run a benchmark function several times, and each run allocates afresh.
void Stop() {
  PlcMemoriesFree();
  TargetRetainBufferFree();
}

// The list is defined once, before the clock starts; the timed part is only VarListRead filling
// answer from it.
void BM_MonitoringRead(benchmark::State &state) {
  std::vector<const std::uint8_t *> variables;
  if (!Start(state, variables))
    return;
  std::vector<varreq::Bytes> entries;
  // Entry i names the same four bytes as variables[i], for example offset 3,996 for i = 999, so
  // both measurements move the same data.
  for (std::uint16_t i = 0; i < kVariables; ++i)
    entries.push_back(varreq::Ref6(0, std::uint16_t(4 * i), 4));
  const varreq::Bytes define = varreq::MonitorDefine(entries);
  // The definition is passed without its first byte, hence the length is one less too.
  // ReadVarsByDescriptor further down gets its request whole.
  if (MonitorListDefine(define.data() + 1, std::uint32_t(define.size() - 1)) != 0) {
    state.SkipWithError("the list was refused");
    return;
  }
  const double direct = DirectCopy(variables, answer);
  const double read = TimedLoop(state, [] { benchmark::DoNotOptimize(VarListRead(answer)); });
  const char *figure = "monitoring read of 1,000 DWORD variables";
  // TimedLoop gives nanoseconds, so 1e3 turns them into microseconds; the ratio needs no
  // conversion because both of its times are in nanoseconds.
  bench::Figure(state, figure, read / 1e3, "us");
  bench::Ratio(state, figure, read / direct, "copying their bytes from their addresses");
  Stop();
}
BENCHMARK(BM_MonitoringRead)->UseRealTime();

// No list is kept between calls here: each timed call is handed the whole request with its 1,000
// descriptors, so going through them is part of the figure.
void BM_DescriptorRead(benchmark::State &state) {
  std::vector<const std::uint8_t *> variables;
  if (!Start(state, variables))
    return;
  std::vector<varreq::Bytes> descriptors;
  for (std::uint16_t i = 0; i < kVariables; ++i)
    descriptors.push_back(varreq::Plain(0, 4u * i, 4));
  const varreq::Bytes request = varreq::ReadList(70, descriptors);
  const double direct = DirectCopy(variables, answer);
  const double read = TimedLoop(state, [&] {
    benchmark::DoNotOptimize(ReadVarsByDescriptor(
        answer, request.data(), std::uint32_t(request.size()), 70, kOnlineBufferSize));
  });
  const char *figure = "read of 1,000 DWORD variables by address descriptors";
  bench::Figure(state, figure, read / 1e3, "us");
  bench::Ratio(state, figure, read / direct, "copying their bytes from their addresses");
  Stop();
}
// Wall-clock time decides how many iterations run, in keeping with the steady clock read in
// TimedLoop.
BENCHMARK(BM_DescriptorRead)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
