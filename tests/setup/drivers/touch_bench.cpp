// The time from a touch to the pointer event the GUI kit takes, with an ELO
// controller on COM4 at 9600 baud (real time): the report's ten bytes take
// 10.4 ms on the line, so the ratio to that line time shows what the
// receiver, the reply ring, the driver thread and the move filter add.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "host/hw/touch_panel.h"
#include "host/kernel/kernel.h"
#include "host/kernel/machine.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/drivers/touch.h"
#include "tests/bench/bench_figures.h"

namespace {

constexpr double kReportLineMs = 10 * 10 * 1000.0 / 9600; // ten 8N1 characters

struct Panel {
  std::filesystem::path base;
  bool found = false;
  Panel() {
    char pattern[] = "/tmp/panel-touchbench-XXXXXX";
    base = mkdtemp(pattern);
    std::filesystem::create_directories(base / "flash");
    std::ofstream(base / "machine.ini") << "[Drives]\nC=flash\n";
    std::ofstream(base / "flash" / "RTOS.INI") << "[Mouse]\nMousePort=COM4\n";
    host::MachineLoad((base / "machine.ini").string());
    host::TouchPanelConfig config = host::TouchPanelDefaults(host::TouchModel::Elo);
    config.port = 4;
    EtsMouseDriverDescriptor descriptor{};
    found = host::TouchPanelStart(config) &&
            EtsCustomGetMouseDriver(&descriptor, host::RaisePointerEvent) == 1 && ts_GetType() == 1;
  }
  ~Panel() {
    host::TouchPanelStop();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  }
};

// The button events as the kit's callback would take them.
struct Buttons {
  std::mutex lock;
  std::condition_variable changed;
  std::uint32_t state = 0;
  std::chrono::steady_clock::time_point at;
  unsigned events = 0;

  static Buttons &The() {
    static Buttons *buttons = new Buttons;
    return *buttons;
  }
  static int Record(void *record, unsigned long) {
    PcMouseEventRecord r;
    std::memcpy(&r, record, sizeof r);
    Buttons &b = The();
    std::lock_guard<std::mutex> l(b.lock);
    b.state = r.buttons;
    b.at = std::chrono::steady_clock::now();
    ++b.events;
    b.changed.notify_all();
    return ETS_CB_PASS_ON;
  }
  // Waits for the next button event with that state; false after 5 s.
  bool Await(unsigned after, std::uint32_t wanted) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, std::chrono::seconds(5),
                            [&] { return events > after && state == wanted; });
  }
};

void BM_TouchToPointerEvent(benchmark::State &state) {
  static Panel panel;
  if (!panel.found) {
    state.SkipWithError("no touch controller found on COM4");
    return;
  }
  Buttons &buttons = Buttons::The();
  static bool registered = false;
  if (!registered) {
    EtsRegisterCallback(ETS_CB_POINTER_BUTTONS, Buttons::Record, 0, 1);
    registered = true;
  }
  double totalMs = 0;
  int x = 100;
  for (auto _ : state) {
    unsigned before;
    {
      std::lock_guard<std::mutex> l(buttons.lock);
      before = buttons.events;
    }
    const auto begin = std::chrono::steady_clock::now();
    host::TouchPanelPress(x, 240);
    if (!buttons.Await(before, 1)) {
      state.SkipWithError("no button event for the touch");
      return;
    }
    const double ms = std::chrono::duration<double, std::milli>(buttons.at - begin).count();
    state.SetIterationTime(ms / 1000);
    totalMs += ms;
    state.PauseTiming();
    {
      std::lock_guard<std::mutex> l(buttons.lock);
      before = buttons.events;
    }
    host::TouchPanelRelease();
    if (!buttons.Await(before, 0)) {
      state.SkipWithError("no button event for the lifting");
      return;
    }
    host::TouchPanelQuiet(1000);
    x = x == 100 ? 500 : 100;
    state.ResumeTiming();
  }
  const double meanMs = totalMs / static_cast<double>(state.iterations());
  bench::Figure(state, "touch report to pointer event (ELO, 9600 baud)", meanMs, "ms");
  bench::Ratio(state, "touch report to pointer event (ELO, 9600 baud)", meanMs / kReportLineMs,
               "the report's line time");
}
BENCHMARK(BM_TouchToPointerEvent)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
