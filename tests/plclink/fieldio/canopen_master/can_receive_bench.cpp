// Frames received through a line's interrupt handler into its receive
// queue, as the block's cycle takes them: a raw node fills the bus at
// 1 Mbit/s with 8-byte frames to a memory-window line, the manual clock
// moves the bus, and the rate is compared with what a full 1 Mbit/s bus
// carries (a ratio of 1 or more keeps up with the bus). The block's own
// cost is the time spent in the handler and in taking the queue; the whole
// round, with the emulated bus, controller and interrupt delivery on the
// host, is reported beside it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "host/hw/can/can_raw_node.h"
#include "plclink/fieldio/canopen_master/can_access.h"
#include "plclink/fieldio/canopen_master/frame_queue.h"
#include "tests/bench/bench_figures.h"
#include "tests/plclink/fieldio/canopen_master/mcm_bench.h"

namespace {

constexpr int kFramesPerIteration = 400; // fewer than a queue holds

using Clock = std::chrono::steady_clock;

// Real time spent in the line's handler, which runs on the interrupt thread.
std::atomic<std::int64_t> handlerNs{0};

void TimedLineIsr() {
  const auto start = Clock::now();
  McmLineIsr0();
  handlerNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void CanReceiveRate(benchmark::State &state) {
  const bench::McmFramework framework(bench::McmFramework::kWindowBoard);
  if (!framework.ok()) {
    state.SkipWithError("no board or framework");
    return;
  }
  CanLine *line = &McmLines->lines[0];
  line->kind = kCanMemoryWindow;
  line->base = bench::kCanWindow;
  line->irq = bench::kCanWindowIrq;
  line->baudCode = 0;
  if (CanLineStart(McmLines, line, 0) != 1) {
    state.SkipWithError("the line did not start");
    return;
  }
  EtsSetInterruptHandler(line->vector, TimedLineIsr);
  host::CanRawNode node(0);
  host::CanBusFrame frame;
  frame.id = 0x220; // the own node's PDO1: accepted
  frame.dlc = 8;
  for (int i = 0; i < 8; ++i)
    frame.data[i] = static_cast<std::uint8_t>(0x11 * i);
  const std::uint64_t busMs =
      kFramesPerIteration * std::uint64_t{host::CanFrameBits(frame)} / 1000 + 2;

  // One round before the timed ones, so that first calls stay out.
  CanFrame f;
  for (int n = 0; n < 8; ++n)
    node.Send(frame);
  host::ClockAdvance(8 * host::CanFrameBits(frame) / 1000 + 2);
  while (FrameQueueGet(&line->receiveQueue, &f)) {
  }
  handlerNs = 0;

  std::int64_t received = 0;
  Clock::duration whole{}, taking{};
  for (auto _ : state) {
    for (int n = 0; n < kFramesPerIteration; ++n)
      node.Send(frame);
    const auto start = Clock::now();
    host::ClockAdvance(busMs);
    const auto take = Clock::now();
    while (FrameQueueGet(&line->receiveQueue, &f))
      ++received;
    const auto end = Clock::now();
    taking += end - take;
    whole += end - start;
  }
  if (received != kFramesPerIteration * state.iterations()) {
    state.SkipWithError("frames were lost");
    return;
  }
  const double fullBus = 1e6 / host::CanFrameBits(frame);
  const char *comparedWith = "a full 1 Mbit/s bus of 8-byte frames";
  const double own = static_cast<double>(received) / (handlerNs.load() * 1e-9 + Seconds(taking));
  const char *figure = "CAN frames received through handler and queue";
  bench::Figure(state, figure, own, "frames/s");
  bench::Ratio(state, figure, own / fullBus, comparedWith);
  const double round = static_cast<double>(received) / Seconds(whole);
  const char *roundFigure = "CAN frames received with the emulated bus and interrupt delivery";
  bench::Figure(state, roundFigure, round, "frames/s");
  bench::Ratio(state, roundFigure, round / fullBus, comparedWith);
}
BENCHMARK(CanReceiveRate)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
