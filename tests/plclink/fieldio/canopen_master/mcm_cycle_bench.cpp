// One cycle of the CANopen master block with 127 devices installed on each
// of four lines, against the 1 ms tick it runs on: every device has PDO1
// objects and node guarding (100 ms), SYNC runs every 10 ms on each line, and
// before every cycle the line it serves has received what 1 Mbit/s carries
// in the 4 ms since it was last served (32 PDOs of the devices in turn). The
// lines have no controller, so the figure is the block's own work: the
// messages, dispatch, SYNC and PDO sending, SDO time-outs and supervision.
// A ratio below 1 fits into the tick; the 99th percentile of the cycles
// (the SYNC and guarding cycles among them) is reported beside the mean,
// which spares the figure the host's own stalls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "plclink/fieldio/canopen_master/can_access.h"
#include "plclink/fieldio/canopen_master/frame_queue.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_object.h"
#include "tests/bench/bench_figures.h"
#include "tests/plclink/fieldio/canopen_master/mcm_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kLines = 4;
constexpr std::uint8_t kDevices = 127;
constexpr int kFramesPerCycle = 32;

std::uint8_t inputs[8], outputs[8];

void McmCycle127x4(benchmark::State &state) {
  const bench::McmFramework framework;
  if (!framework.ok()) {
    state.SkipWithError("no framework");
    return;
  }
  std::uint16_t in = 0, out = 0;
  FbObjectAdd(24251, 8, FbAddressOf(inputs), &in);
  FbObjectAdd(24201, 8, FbAddressOf(outputs), &out);
  auto post = [&](std::uint16_t code, std::uint16_t a, std::uint16_t b, std::uint32_t c,
                  std::uint32_t d) {
    FbMessageSend(framework.master(), code, a, b, c, d);
    framework.Cycle();
  };
  int installed = 0;
  for (std::uint16_t line = 0; line < kLines; ++line) {
    post(McmHwDefine, line, 0, 0, kCanNoController);
    post(McmBusInstall, line, 0, 10, 0);
    post(McmBusRun, line, 0, 0, 0);
    for (std::uint8_t id = 1; id <= kDevices; ++id)
      post(McmNodeInstall, line, id, 50u << 16, 0);
    for (int r = 1; r <= kDevices; ++r) {
      const CanNodeRecord &node = McmLines->lines[line].nodes[r];
      if (node.nodeId == 0)
        continue;
      ++installed;
      const std::uint16_t address = static_cast<std::uint16_t>(line | r << 8);
      post(McmNodePdoSetup1, address, 0, in, out);
      post(McmErrProtInit, address, 0x8000 | 3, 100, 0);
    }
    post(McmNmtCommand, line, 0x01, 0, 0);
    post(McmSync, line, 2, 0, 0);
  }
  if (installed < kLines * (kDevices - 1)) {
    state.SkipWithError("the devices were not installed");
    return;
  }
  std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t next[kLines] = {};
  auto receive = [&] {
    const std::uint16_t line = McmCurrentLine;
    for (int f = 0; f < kFramesPerCycle; ++f) {
      const std::uint8_t id = static_cast<std::uint8_t>(next[line] % kDevices + 1);
      next[line] = id;
      FrameQueuePut(&McmLines->lines[line].receiveQueue, static_cast<std::uint16_t>(0x180 + id), 8,
                    data);
    }
  };
  // One second before the timed cycles: every timer has run once.
  for (int ms = 0; ms < 1000; ++ms) {
    host::ClockAdvance(1);
    receive();
    framework.Cycle();
  }

  Clock::duration total{};
  std::vector<Clock::duration> cycles;
  cycles.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    host::ClockAdvance(1);
    receive();
    const auto start = Clock::now();
    framework.Cycle();
    const auto took = Clock::now() - start;
    total += took;
    cycles.push_back(took);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  FbObjectDelete(24251);
  FbObjectDelete(24201);
  const double meanUs =
      std::chrono::duration<double, std::micro>(total).count() / double(cycles.size());
  const auto p99 = cycles.begin() + static_cast<std::ptrdiff_t>(cycles.size() * 99 / 100);
  std::nth_element(cycles.begin(), p99, cycles.end());
  const double p99Us = std::chrono::duration<double, std::micro>(*p99).count();
  const char *tick = "the 1 ms tick";
  bench::Figure(state, "CANopen master cycle, 127 devices on 4 lines", meanUs, "us");
  bench::Ratio(state, "CANopen master cycle, 127 devices on 4 lines", meanUs / 1000, tick);
  const char *slow = "CANopen master cycle, 127 devices on 4 lines, 99th percentile";
  bench::Figure(state, slow, p99Us, "us");
  bench::Ratio(state, slow, p99Us / 1000, tick);
}
BENCHMARK(McmCycle127x4)->UseManualTime()->Iterations(4000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
