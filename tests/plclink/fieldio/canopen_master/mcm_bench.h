#pragma once
// The CANopen master block as the benchmarks run it: a framework of its own
// on the manual clock (the RTC stepping on each read), the block registered,
// created and started, and, when asked, a memory-window board on CAN bus 0
// attached before it. Everything goes again at the end. The block's cycle
// runs only when the benchmark calls Cycle() or Run().
#include <cstdint>
#include <memory>

#include "host/hw/can/can_boards.h"
#include "host/hw/rtc.h"
#include "host/kernel/clock.h"
#include "host/kernel/interrupts.h"
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/kernel/fb_framework.h"

namespace bench {

constexpr std::uint32_t kCanWindow = 0xD8000;
constexpr std::uint8_t kCanWindowIrq = 5;

class McmFramework {
public:
  enum Board { kNoBoard, kWindowBoard };

  explicit McmFramework(Board board = kNoBoard) {
    host::ClockSetManual(true);
    host::RtcSetStepPerRead(1);
    if (board == kWindowBoard) {
      window_ = host::CanWindowBoard::Attach(kCanWindow, kCanWindowIrq, 0);
      if (!window_)
        return;
    }
    if (FbSystemCreate(32, "bench", 100, 10, 40, 0, 0) != kFbDone)
      return;
    created_ = true;
    std::uint16_t type = 0, handle = 0;
    FbInstance *master = nullptr;
    if (FbTypeRegister("FB MCM", 213, McmBlockCreate, McmBlockStart, McmBlockCycle, McmBlockDestroy,
                       &type) == kFbDone &&
        FbInstanceCreate(type, "MCM", kMcmInstanceType, &handle) == kFbDone &&
        FbInstanceFind(kMcmInstanceType, nullptr, nullptr, &master) == kFbDone &&
        McmBlockStart(FbSystemCurrent(), master) == 1)
      master_ = master;
  }
  ~McmFramework() {
    if (created_)
      FbSystemDestroy();
  }
  McmFramework(const McmFramework &) = delete;
  McmFramework &operator=(const McmFramework &) = delete;

  bool ok() const { return master_ != nullptr; }
  FbInstance *master() const { return master_; }
  // One cycle of the block, with interrupts held off as on the tick.
  void Cycle() const {
    host::InterruptGuard interrupts;
    McmBlockCycle(FbSystemCurrent(), master_);
  }
  // Milliseconds of framework time and of the bus, a cycle after each.
  void Run(unsigned ms) const {
    for (unsigned i = 0; i < ms; ++i) {
      host::ClockAdvance(1);
      Cycle();
    }
  }

private:
  std::unique_ptr<host::CanWindowBoard> window_;
  bool created_ = false;
  FbInstance *master_ = nullptr;
};

} // namespace bench
