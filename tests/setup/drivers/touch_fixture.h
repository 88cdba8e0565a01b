#pragma once
// The touch driver against the host's touch panel on COM4, with drives of
// its own, RTOS.INI on C: and manual time: the clock moves on in 1 ms steps,
// each taken once nothing is under way on the line.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/gui/peg.h"
#include "host/hw/ps2_controller.h"
#include "host/hw/speaker.h"
#include "host/hw/touch_panel.h"
#include "host/kernel/clock.h"
#include "host/kernel/kernel.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/drivers/touch.h"
#include "tests/host/kernel_files/temp_drives.h"

class TouchTest : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::ofstream(Host("machine.ini")) << "[Drives]\nC=flash\n" << MachineExtra();
    ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    host::ClockSetManual(true);
    Put("flash/RTOS.INI", "[Mouse]\nMousePort=COM4\n[PEG]\nXRes=640\nYRes=480\n");
  }
  void TearDown() override {
    host::TouchPanelStop();
    TempDrives::TearDown();
  }

  // More of the machine description.
  virtual std::string MachineExtra() const { return ""; }

  static host::TouchPanelConfig Panel(host::TouchModel model,
                                      host::TouchFault fault = host::TouchFault::None) {
    host::TouchPanelConfig c = host::TouchPanelDefaults(model);
    c.port = 4;
    c.fault = fault;
    return c;
  }

  // Waits (real time, bounded) until nothing is under way on the line and the
  // worker, if any, waits on the clock.
  static void Settle(std::thread::id worker, const std::atomic<bool> *done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(done && *done) && std::chrono::steady_clock::now() < end) {
      if (host::TouchPanelQuiet(0) &&
          (worker == std::thread::id() || host::ClockThreadWaiting(worker)))
        return;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  // Moves the clock on to the next wake (at least 1 ms): nothing can
  // happen in between, and stepping every millisecond is slow under load.
  static void StepToNextWake(std::uint64_t limit = host::kClockNever) {
    const std::uint64_t now = host::ClockNowMs();
    const std::uint64_t next = std::min(host::ClockNextDeadline(), limit);
    host::ClockAdvance(next > now + 1 && next != host::kClockNever ? next - now : 1);
  }

  // Runs what on a helper thread while the clock moves on, to each wake
  // whenever the helper waits and the line is quiet.
  static void RunOnClock(const std::function<void()> &what) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      what();
      done = true;
    });
    const std::thread::id id = worker.get_id();
    while (!done) {
      Settle(id, &done);
      if (done)
        break;
      if (host::ClockWaiters() > 0)
        StepToNextWake();
      else
        std::this_thread::yield();
    }
    worker.join();
  }

  // Moves the clock on by ms (quiet steps).
  static void Advance(std::uint64_t ms) {
    const std::uint64_t end = host::ClockNowMs() + ms;
    while (host::ClockNowMs() < end) {
      Settle(std::thread::id(), nullptr);
      StepToNextWake(end);
    }
  }

  // Steps the clock until done() holds (at most limitMs of clock).
  static bool AdvanceUntil(const std::function<bool()> &done, std::uint64_t limitMs) {
    const std::uint64_t end = host::ClockNowMs() + limitMs;
    while (!done()) {
      if (host::ClockNowMs() >= end)
        return false;
      Settle(std::thread::id(), nullptr);
      StepToNextWake(end);
    }
    return true;
  }

  int RunHook(EtsRaiseEventFunction raise = host::RaisePointerEvent) {
    int result = 0;
    RunOnClock([&] { result = EtsCustomGetMouseDriver(&descriptor_, raise); });
    return result;
  }

  EtsMouseDriverDescriptor descriptor_ = {};
};

// The pointer events after the move filter, as the kit would get them.
struct PointerLog {
  struct Event {
    std::uint16_t type;
    int x, y; // the absolute position the moves add up to
    std::uint32_t buttons;
  };
  std::mutex lock;
  std::vector<Event> events;
  int x = 0, y = 0;

  static PointerLog *&Current() {
    static PointerLog *log = nullptr;
    return log;
  }
  static int Record(void *record, unsigned long) {
    PointerLog *log = Current();
    PcMouseEventRecord r;
    std::memcpy(&r, record, sizeof r);
    std::lock_guard<std::mutex> l(log->lock);
    if (r.type == ETS_CB_POINTER_MOVE) {
      log->x += r.x;
      log->y += r.y;
    }
    log->events.push_back({r.type, log->x, log->y, r.buttons});
    return ETS_CB_PASS_ON;
  }
  // Listens behind the move filter, from the screen centre.
  void Start(int startX, int startY) {
    x = startX, y = startY;
    Current() = this;
    EtsRegisterCallback(ETS_CB_POINTER_MOVE, Record, 0, 1);
    EtsRegisterCallback(ETS_CB_POINTER_BUTTONS, Record, 0, 1);
  }
  std::vector<Event> Buttons() {
    std::lock_guard<std::mutex> l(lock);
    std::vector<Event> out;
    for (const Event &e : events)
      if (e.type == ETS_CB_POINTER_BUTTONS)
        out.push_back(e);
    return out;
  }
};

struct ScreenPoint {
  int x, y;
};

// The targets the calibration page shows on a 640 x 480 screen, in order.
inline std::vector<ScreenPoint> CalibTargets(host::TouchModel model) {
  switch (model) {
  case host::TouchModel::Elo:
    return {{79, 60}, {553, 413}, {553, 60}};
  case host::TouchModel::Turbo:
    return {{31, 23}, {607, 23}, {319, 239}, {31, 455}, {607, 455}};
  case host::TouchModel::ThreeM:
    return {{79, 419}, {559, 59}};
  }
  return {};
}

// A finger at the calibration page: it touches each target once it shows
// (black at its centre) and lifts at its beep (3M, which does not beep
// before the lift: 100 ms after touching). Looks once per Step, between
// clock steps.
struct CalibFinger {
  explicit CalibFinger(host::TouchModel m) : model(m), targets(CalibTargets(m)) {}

  void Step() {
    const std::uint64_t now = host::ClockNowMs();
    if (!down && touched < targets.size() &&
        PegThing::Screen()->GetPixel(targets[touched].x, targets[touched].y) == BLACK) {
      host::TouchPanelPress(targets[touched].x, targets[touched].y);
      down = true;
      pressedAt = now;
      tones = host::SpeakerTones().size();
      ++touched;
    } else if (down && (host::SpeakerTones().size() > tones ||
                        (model == host::TouchModel::ThreeM && now - pressedAt >= 100))) {
      host::TouchPanelRelease();
      down = false;
    }
  }

  host::TouchModel model;
  std::vector<ScreenPoint> targets;
  std::size_t touched = 0; // targets touched so far
  bool down = false;
  std::uint64_t pressedAt = 0;
  std::size_t tones = 0;
};
