// Frames received through a line's interrupt handler into its receive
// queue, as the block's cycle takes them: a raw node fills the bus at
// 1 Mbit/s with 8-byte frames to a memory-window line, the manual clock
// moves the bus, and the rate is compared with what a full 1 Mbit/s bus
// carries (a ratio of 1 or more keeps up with the bus).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "host/hw/can/can_boards.h"
#include "host/hw/can/can_raw_node.h"
#include "host/hw/rtc.h"
#include "host/kernel/clock.h"
#include "plclink/fieldio/can_access.h"
#include "plclink/fieldio/frame_queue.h"
#include "plclink/fieldio/mcm_block.h"
#include "plclink/kernel/fb_framework.h"
#include "tests/bench/bench_figures.h"

namespace {

constexpr std::uint32_t kWindow = 0xD8000;
constexpr std::uint8_t kIrq = 5;
constexpr int kFramesPerIteration = 400; // fewer than a queue holds

void CanReceiveRate(benchmark::State &state) {
  host::ClockSetManual(true);
  host::RtcSetStepPerRead(1);
  auto board = host::CanWindowBoard::Attach(kWindow, kIrq, 0);
  if (!board || FbSystemCreate(32, "bench", 100, 10, 40, 0, 0) != kFbDone) {
    state.SkipWithError("no board or framework");
    return;
  }
  std::uint16_t type = 0, handle = 0;
  FbInstance *instance = nullptr;
  FbTypeRegister("FB MCM", 213, McmBlockCreate, McmBlockStart, McmBlockCycle, McmBlockDestroy,
                 &type);
  FbInstanceCreate(type, "MCM", kMcmInstanceType, &handle);
  FbInstanceFind(kMcmInstanceType, nullptr, nullptr, &instance);
  McmBlockStart(FbSystemCurrent(), instance);
  CanLine *line = &McmLines->lines[0];
  line->kind = kCanMemoryWindow;
  line->base = kWindow;
  line->irq = kIrq;
  line->baudCode = 0;
  if (CanLineStart(McmLines, line, 0) != 1) {
    state.SkipWithError("the line did not start");
    return;
  }
  host::CanRawNode node(0);
  host::CanBusFrame frame;
  frame.id = 0x220; // the own node's PDO1: accepted
  frame.dlc = 8;
  for (int i = 0; i < 8; ++i)
    frame.data[i] = static_cast<std::uint8_t>(0x11 * i);
  const std::uint64_t busMs =
      kFramesPerIteration * std::uint64_t{host::CanFrameBits(frame)} / 1000 + 2;

  std::int64_t received = 0;
  double seconds = 0;
  for (auto _ : state) {
    for (int n = 0; n < kFramesPerIteration; ++n)
      node.Send(frame);
    const auto start = std::chrono::steady_clock::now();
    host::ClockAdvance(busMs);
    CanFrame f;
    while (FrameQueueGet(&line->receiveQueue, &f))
      ++received;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  FbSystemDestroy();
  if (received != kFramesPerIteration * state.iterations()) {
    state.SkipWithError("frames were lost");
    return;
  }
  const double rate = static_cast<double>(received) / seconds;
  const double fullBus = 1e6 / host::CanFrameBits(frame);
  const char *figure = "CAN frames received through handler and queue";
  bench::Figure(state, figure, rate, "frames/s");
  bench::Ratio(state, figure, rate / fullBus, "a full 1 Mbit/s bus of 8-byte frames");
}
BENCHMARK(CanReceiveRate)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
