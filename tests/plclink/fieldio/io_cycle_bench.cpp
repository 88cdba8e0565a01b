// The PLC cycle with a full I/O configuration against the same cycle
// without one: the PLC block runs a downloaded program (Q from I) between
// the I/O management's input and output steps, once with 64 input and 64
// output entries (a CANopen module on each of 64 devices, see
// io_modules_bench.h) and once with none.
// The devices are simulated CANopen devices on line 0 (memory-window board,
// 1 Mbit/s), installed through the CANopen library and operational, so the
// entries resolve to the client's records while the master exchanges their
// PDOs. Between two PLC cycles the master has its 1 ms tick, which is not
// timed. The phases alternate in blocks, so that a drift of the host's load
// falls on both; the medians spare the figures the host's own stalls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "host/hw/canopen/canopen_device.h"
#include "plclink/fieldio/canopen_client/can_client.h"
#include "plclink/fieldio/canopen_client/can_library.h"
#include "plclink/fieldio/canopen_master/can_access.h"
#include "plclink/fieldio/io_config/io_conf.h"
#include "plclink/fieldio/io_management.h"
#include "plclink/kernel/plc_block.h"
#include "plclink/kernel/plc_segments.h"
#include "plclink/kernel/plc_start_settings.h"
#include "plclink/kernel/plc_state.h"
#include "plclink/kernel/target_hooks.h"
#include "tests/bench/bench_figures.h"
#include "tests/plclink/fieldio/canopen_master/mcm_bench.h"
#include "tests/plclink/fieldio/io_modules_bench.h"
#include "tests/plclink/kernel/plc_loader.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDevices = kIoEntries;
constexpr int kRounds = 8;
constexpr int kCyclesPerPhase = 500;

// Node ids 1..65 but the station's own (32, see bench::McmFramework).
std::uint8_t DeviceId(int n) {
  return std::uint8_t(n < 31 ? n + 1 : n + 2);
}

// The PLC block in the benchmark's framework, stepped to its run step.
FbInstance *PlcBlockReady() {
  std::uint16_t type = 0, handle = 0;
  FbInstance *plc = nullptr;
  PlcSkipBootProject = 1;
  if (FbTypeRegister("FB PLC", 201, PlcBlockCreate, PlcBlockStart, PlcBlockCycle, PlcBlockDestroy,
                     &type) != kFbDone ||
      FbInstanceCreate(type, "PLC", 53, &handle) != kFbDone ||
      FbInstanceConfigure(type, handle, 1, 1, 0) != kFbDone ||
      FbInstanceFind(53, nullptr, nullptr, &plc) != kFbDone)
    return nullptr;
  for (int step = 0; step < 3; ++step)
    PlcBlockCycle(FbSystemCurrent(), plc);
  return plc;
}

// Installs device `id` through the library, as the PLC thread does, while
// the master has its tick; a late install answer is tried again.
bool Install(const bench::McmFramework &framework, std::uint8_t id) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto done = std::async(std::launch::async, [id] { return CBDEVINS(0, 0, id, 50); });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      framework.Run(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (done.get() != 0)
      return true;
  }
  return false;
}

// As the configuration download applies it; an empty record leaves none.
void ConfigurationDownload(const Bytes &record) {
  IoConfReleaseAll();
  if (!record.empty())
    IoConfigLoad(record.data(), std::uint32_t(record.size()));
  IoConfigApply();
}

double MedianUs(std::vector<Clock::duration> &cycles) {
  const auto middle = cycles.begin() + static_cast<std::ptrdiff_t>(cycles.size() / 2);
  std::nth_element(cycles.begin(), middle, cycles.end());
  return std::chrono::duration<double, std::micro>(*middle).count();
}

void PlcCycleIo64x64(benchmark::State &state) {
  const bench::McmFramework framework(bench::McmFramework::kWindowBoard);
  std::vector<std::unique_ptr<host::CanOpenDevice>> devices;
  for (int n = 0; n < kDevices; ++n) {
    host::CanOpenConfig config;
    config.nodeId = DeviceId(n);
    devices.push_back(std::make_unique<host::CanOpenDevice>(config));
  }
  FbInstance *plc = framework.ok() ? PlcBlockReady() : nullptr;
  if (plc == nullptr || plctest::LoadProgram("plc_io") != 0 || PlcState != kPlcRun) {
    state.SkipWithError("no framework, PLC block or program");
    return;
  }
  if (PlcSegmentSize(kSegmentI) < bench::kModuleInputBytes * kDevices ||
      PlcSegmentSize(kSegmentQ) < bench::kModuleOutputBytes * kDevices) {
    state.SkipWithError("the program's I or Q is too small for the entries");
    return;
  }
  if (CBHWDEF(0, kCanMemoryWindow, bench::kCanWindowIrq, 0, bench::kCanWindow) != PlcTrue ||
      CBUSINST(0, 1000, 50) != PlcTrue || CBUSRUN(0) != PlcTrue) {
    state.SkipWithError("the line was refused");
    return;
  }
  framework.Run(5);
  for (int n = 0; n < kDevices; ++n) {
    if (!Install(framework, DeviceId(n))) {
      state.SkipWithError("a device was not installed");
      return;
    }
  }
  // Every device operational, SYNC every 50 ms: PDO1 out from the sent
  // slots, the echoes back into the received ones.
  if (CBUSCMD(0, 0, 1) != PlcTrue || CBUSSYNC(0, 2) != PlcTrue) {
    state.SkipWithError("the devices were not started");
    return;
  }
  framework.Run(200);
  // The devices echo the zeros they were sent as 0xFF.
  if (CanNodeTable[0][1].pdo[1][0] != 0xFF) {
    state.SkipWithError("the devices' PDOs did not arrive");
    return;
  }

  std::vector<std::uint16_t> ids;
  for (int n = 0; n < kDevices; ++n)
    ids.push_back(DeviceId(n));
  const Bytes full = bench::IoModulesRecord(ids);
  ConfigurationDownload(full);
  PlcBlockCycle(FbSystemCurrent(), plc); // the entries resolve: a first-use cost
  if (!bench::IoTablesFullAndResolved()) {
    state.SkipWithError("the entries did not resolve");
    return;
  }

  std::vector<Clock::duration> with, without;
  with.reserve(kRounds * kCyclesPerPhase);
  without.reserve(kRounds * kCyclesPerPhase);
  int cycle = 0;
  for (auto _ : state) {
    const int n = cycle++;
    const bool configured = n / kCyclesPerPhase % 2 == 1;
    if (n % kCyclesPerPhase == 0) {
      ConfigurationDownload(configured ? full : Bytes{});
      PlcBlockCycle(FbSystemCurrent(), plc);
    }
    framework.Run(1);
    const auto start = Clock::now();
    PlcBlockCycle(FbSystemCurrent(), plc);
    const auto took = Clock::now() - start;
    (configured ? with : without).push_back(took);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  const bool resolved = bench::IoTablesFullAndResolved();
  ConfigurationDownload({});
  if (!resolved) {
    state.SkipWithError("the entries were not resolved at the end");
    return;
  }
  const double withUs = MedianUs(with), withoutUs = MedianUs(without);
  const char *figure = "PLC cycle with 64 + 64 CANopen I/O entries";
  bench::Figure(state, figure, withUs, "us");
  bench::Figure(state, "PLC cycle of the same program without I/O configuration", withoutUs, "us");
  bench::Ratio(state, figure, withUs / withoutUs, "the same program without I/O configuration");
}
BENCHMARK(PlcCycleIo64x64)
    ->UseManualTime()
    ->Iterations(2 * kRounds * kCyclesPerPhase)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
