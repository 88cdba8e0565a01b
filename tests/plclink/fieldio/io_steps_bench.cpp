// The I/O management's steps with full tables: 64 CANopen input and 64
// output entries (8 bytes each, PDO1, resolved), one input and one output
// step per iteration, against plain copies of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "plclink/fieldio/can_client.h"
#include "plclink/fieldio/commconf.h"
#include "plclink/fieldio/io_conf.h"
#include "plclink/fieldio/io_management.h"
#include "tests/bench/bench_figures.h"
#include "tests/plclink/fieldio/record_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

void IoSteps(benchmark::State &state) {
  IoConfInit();
  NodeSpec group;
  group.type = 2;
  for (std::uint16_t n = 0; n < kIoEntries; ++n) {
    CanNodeTable[0][n].nodeId = std::uint16_t(n + 1);
    for (std::uint32_t type : {100u, 103u}) {
      NodeSpec module;
      module.type = type;
      (type == 100 ? module.inputAddress : module.outputAddress) = 64u * n;
      module.params = {Param(1, 0), Param(2, std::uint16_t(n + 1)), Param(3, 1)};
      group.children.push_back(module);
    }
  }
  NodeSpec root;
  root.type = 1;
  root.children = {group};
  const Bytes record = CommConfRecord(0, root);
  CommConfLoad(record.data(), std::uint32_t(record.size()));
  std::vector<std::uint8_t> i(8 * kIoEntries), q(8 * kIoEntries, 0x5A), m(16);
  const IoSegment segI{i.data(), std::uint32_t(i.size())}, segQ{q.data(), std::uint32_t(q.size())},
      segM{m.data(), std::uint32_t(m.size())};
  IoManagementRebuildIn(segI, segQ, segM);
  // Resolved before the timing: the lookup is a first-use cost.
  IoManagementInputStep(segI);
  IoManagementOutputStep(segQ);
  Clock::duration steps{}, copies{};
  std::uint64_t rounds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    IoManagementInputStep(segI);
    IoManagementOutputStep(segQ);
    const auto middle = Clock::now();
    for (int n = 0; n < kIoEntries; ++n) {
      std::memcpy(&i[8 * n], CanNodeTable[0][n].pdo[1], 8);
      std::memcpy(CanNodeTable[0][n].pdo[0], &q[8 * n], 8);
    }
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
  CommConfRelease();
  IoManagementRebuildIn(segI, segQ, segM);
  IoConfReleaseAll();
}
BENCHMARK(IoSteps);

} // namespace

BENCHMARK_MAIN();
