// The I/O management's steps with full tables: 64 CANopen input and 64
// output entries (a module on each of 64 devices, resolved; see
// io_modules_bench.h), one input and one output step per iteration, against
// plain copies of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "plclink/fieldio/canopen_client/can_client.h"
#include "plclink/fieldio/io_config/commconf.h"
#include "plclink/fieldio/io_config/io_conf.h"
#include "plclink/fieldio/io_management.h"
#include "tests/bench/bench_figures.h"
#include "tests/plclink/fieldio/io_modules_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

// No board or simulated device takes part: the node table is filled by hand, so the steps run on
// memory alone and the CANopen master adds nothing to the time.
void IoSteps(benchmark::State &state) {
  IoConfInit();
  std::vector<std::uint16_t> ids;
  // Record n gets node id n + 1, the id module n names, so module n resolves to record n; the
  // copies below index the table by n and rely on this.
  for (std::uint16_t n = 0; n < kIoEntries; ++n) {
    CanNodeTable[0][n].nodeId = std::uint16_t(n + 1);
    ids.push_back(std::uint16_t(n + 1));
  }
  const Bytes record = bench::IoModulesRecord(ids);
  CommConfLoad(record.data(), std::uint32_t(record.size()));
  std::vector<std::uint8_t> i(bench::kModuleInputBytes * kIoEntries),
      q(bench::kModuleOutputBytes * kIoEntries, 0x5A), m(16);
  const IoSegment segI{i.data(), std::uint32_t(i.size())}, segQ{q.data(), std::uint32_t(q.size())},
      segM{m.data(), std::uint32_t(m.size())};
  IoManagementRebuildIn(segI, segQ, segM);
  // Resolved before the timing: the lookup is a first-use cost.
  IoManagementInputStep(segI);
  IoManagementOutputStep(segQ);
  if (!bench::IoTablesFullAndResolved()) {
    state.SkipWithError("the tables are not full and resolved");
    return;
  }
  Clock::duration steps{}, copies{};
  std::uint64_t rounds = 0;
  // The library's own iteration time covers steps and copies together; the figures come from the
  // two sums kept here.
  for (auto _ : state) {
    const auto start = Clock::now();
    IoManagementInputStep(segI);
    IoManagementOutputStep(segQ);
    const auto middle = Clock::now();
    for (int n = 0; n < kIoEntries; ++n) {
      const CanNodeEntry &r = CanNodeTable[0][n];
      std::uint8_t *to = &i[bench::kModuleInputBytes * n];
      // Received PDO1, PDO2 and half of PDO3: 8 + 8 + 4 = 20 bytes, the module's whole input.
      std::memcpy(to, r.pdo[1], 8);
      std::memcpy(to + 8, r.pdo[3], 8);
      std::memcpy(to + 16, r.pdo[5], 4);
      std::memcpy(CanNodeTable[0][n].pdo[0], &q[bench::kModuleOutputBytes * n], 4);
    }
    // Keeps the compiler from dropping the copies, whose results nobody reads, before the clock is
    // read again.
    benchmark::ClobberMemory();
    copies += Clock::now() - middle;
    steps += middle - start;
    ++rounds;
  }
  const double stepsUs = std::chrono::duration<double, std::micro>(steps).count() / double(rounds);
  const double copiesUs =
      std::chrono::duration<double, std::micro>(copies).count() / double(rounds);
  bench::Figure(state, "I/O steps, 64 + 64 CANopen entries", stepsUs, "us");
  bench::Ratio(state, "I/O steps, 64 + 64 CANopen entries", stepsUs / copiesUs,
               "plain copies of the same bytes");
  // The tree goes first, so that the rebuild finds none and empties the tables.
  CommConfRelease();
  IoManagementRebuildIn(segI, segQ, segM);
  IoConfReleaseAll();
}
BENCHMARK(IoSteps);

} // namespace

BENCHMARK_MAIN();
