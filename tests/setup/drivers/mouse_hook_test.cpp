// The pointing-device driver's hook against the keyboard controller model:
// the set-up conversation on the port trace, a mute mouse given up after
// 500 ms of manual time with the controller, the handler and line 12 as they
// were, the exit, and a burst of packets while the driver thread is held.
// The hook is the process's one-time start-up: its driver thread runs and
// its "dMOU" record stays listed for the life of the process, so each test
// runs in a process of its own and the hook runs at most once in each.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/hw/port_bus.h"
#include "host/hw/ps2_controller.h"
#include "host/kernel/clock.h"
#include "host/kernel/console.h"
#include "host/kernel/interrupts.h"
#include "setup/drivers/mouse_driver.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

// The hook against the keyboard controller model, with RTOS.INI on C:.
class MouseHook : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    Put("flash/RTOS.INI", "[Mouse]\nMousePort=PS2\nMouseSpeed=256\nDoubleClickInterval=500\n");
    host::Ps2Reset();
    host::PortTrace().Clear();
    vector_ = EtsPicGetIRQIntNumber(12);
    EtsSaveInterruptHandler(vector_, &before_);
  }

  // Runs the hook on a helper thread while the clock moves on through its
  // waits (manual time), each step once the mouse's interrupts were taken.
  int RunHook(EtsRaiseEventFunction raise) {
    std::atomic<bool> done{false};
    int result = 0;
    std::thread hook([&] {
      result = EtsCustomGetMouseDriver(&descriptor_, raise);
      done = true;
    });
    while (!done) {
      host::InterruptWaitIdle();
      if (host::ClockWaiters() > 0)
        host::ClockAdvance(1);
      else
        std::this_thread::yield();
    }
    hook.join();
    return result;
  }

  static std::vector<std::pair<int, int>> Writes() {
    std::vector<std::pair<int, int>> writes;
    for (const host::BusAccess &a : host::PortTrace().Snapshot())
      if (a.write && (a.address == 0x60 || a.address == 0x64))
        writes.emplace_back(a.address, a.value);
    return writes;
  }

  static int CommandByte() {
    outp(0x64, 0x20);
    return inp(0x60);
  }

  bool HandlerIsTheOneBefore() {
    EtsInterruptSave now;
    EtsSaveInterruptHandler(vector_, &now);
    return now.handler == before_.handler;
  }

  EtsMouseDriverDescriptor descriptor_ = {};
  int vector_ = 0;
  EtsInterruptSave before_ = {};
};

int IgnoreEvent(void *) {
  return ETS_CB_PASS_ON;
}

TEST_F(MouseHook, SetsUpTheMouseAndPublishesIt) {
  host::ClockSetManual(true);
  ASSERT_EQ(RunHook(IgnoreEvent), 1);
  const std::vector<std::pair<int, int>> expected = {
      {0x64, 0x60}, {0x60, 0x47}, {0x64, 0xA8},                             // controller
      {0x64, 0xD4}, {0x60, 0xF5}, {0x64, 0xD4}, {0x60, 0xE6}, {0x64, 0xD4}, // reporting off,
      {0x60, 0xEA}, {0x64, 0xD4}, {0x60, 0xEC}, {0x64, 0xD4}, {0x60, 0xF3}, // 1:1, stream,
      {0x64, 0xD4}, {0x60, 0x28}, {0x64, 0xD4}, {0x60, 0xE9}, {0x64, 0xD4}, // no wrap, 40/s,
      {0x60, 0xF4}, {0x64, 0xD4}, {0x60, 0xEB},                             // status, on, read
  };
  EXPECT_EQ(Writes(), expected);
  EXPECT_EQ(MouseDeviceType, kMousePs2);
  ASSERT_NE(descriptor_.GetDeviceType, nullptr);
  EXPECT_EQ(descriptor_.GetDeviceType(), 3);
  EXPECT_FALSE(host::PicMasked(12));
  EXPECT_FALSE(HandlerIsTheOneBefore());
  EXPECT_EQ(host::DebugName(_p_PcMouseThreadHandle), "ETS Mouse Thread");
  EXPECT_EQ(host::DebugName(__PcMouseEventHandle), "ETS Mouse Interrupt");

  EtsKernelInfo kernel;
  EtsGetSystemInfo(&kernel, nullptr);
  void **data = nullptr;
  for (EtsSubsysRecord *r = kernel.SubsysList; r; r = r->Next)
    if (r->Id == 0x554F4D64)
      data = static_cast<void **>(r->Data);
  ASSERT_NE(data, nullptr) << "dMOU";
  EXPECT_EQ(*static_cast<DWORD *>(data[4]), 3u);
  EXPECT_EQ(*static_cast<std::uint8_t *>(data[0]), 0x10);
  EXPECT_EQ(*static_cast<std::uint16_t *>(data[1]), 256);
  EXPECT_EQ(*static_cast<std::uint16_t *>(data[2]), 500);
  EXPECT_EQ(*static_cast<int *>(data[3]), 12);
  EXPECT_EQ(*static_cast<std::uint32_t *>(data[9]), 5u) << "running";
  EXPECT_EQ(host::CallbackCount(ETS_CB_EXIT), 1u);
  EXPECT_EQ(host::CallbackCount(ETS_CB_POINTER_MOVE), 1u);

  // The exit gives everything back.
  EXPECT_EQ(PcMouseOnExit(nullptr), 1);
  while (inp(0x64) & 1)
    inp(0x60); // the mouse's answer to "reporting off"

  EXPECT_TRUE(host::PicMasked(12));
  EXPECT_TRUE(HandlerIsTheOneBefore());
  EXPECT_EQ(CommandByte(), 0x67);
  host::Ps2MouseInput(5, 5, 1);
  EXPECT_EQ(inp(0x64) & 1, 0) << "reporting off: no packets";
}

TEST_F(MouseHook, GivesUpAMuteMouseAfter500MsAndRestoresEverything) {
  host::ClockSetManual(true);
  host::Ps2SetMouse(host::Ps2Mouse::Mute);
  EtsPicEnable(12, 1); // enabled before the driver: enabled after it
  const std::uint64_t start = host::ClockNowMs();
  host::ConsoleCapture capture;
  ASSERT_EQ(RunHook(IgnoreEvent), 1);
  EXPECT_EQ(host::ClockNowMs() - start, 500u);
  EXPECT_EQ(MouseDeviceType, kMouseNone);
  EXPECT_EQ(descriptor_.GetDeviceType, nullptr);
  EXPECT_TRUE(HandlerIsTheOneBefore());
  EXPECT_FALSE(host::PicMasked(12));
  EXPECT_EQ(CommandByte(), 0x67) << "mouse port off, its interrupt too";
  EXPECT_EQ(host::CallbackCount(ETS_CB_POINTER_MOVE), 0u);
  EtsKernelInfo kernel;
  EtsGetSystemInfo(&kernel, nullptr);
  for (EtsSubsysRecord *r = kernel.SubsysList; r; r = r->Next)
    EXPECT_NE(r->Id, 0x554F4D64u) << "no dMOU without a device";
  EXPECT_EQ(capture.Stop(), "") << "level 0: nothing printed";
}

TEST_F(MouseHook, NoMouseFailsAtTheFirstCommand) {
  host::Ps2SetMouse(host::Ps2Mouse::Absent);
  EXPECT_EQ(EtsCustomGetMouseDriver(&descriptor_, IgnoreEvent), 1);
  EXPECT_EQ(MouseDeviceType, kMouseNone);
  EXPECT_TRUE(HandlerIsTheOneBefore());
  EXPECT_TRUE(host::PicMasked(12)) << "masked before, masked after";
}

// The driver thread held inside the first raise while the mouse sends a
// burst: the packets that find the buffer full are counted lost, and every
// raised button state is one the mouse really had.
struct HeldRaise {
  std::mutex lock;
  std::condition_variable changed;
  bool held = true;
  int raised = 0;
  std::vector<PcMouseEventRecord> records;
};
HeldRaise *gHeld = nullptr;

int HoldingRaise(void *record) {
  std::unique_lock<std::mutex> l(gHeld->lock);
  PcMouseEventRecord r;
  std::memcpy(&r, record, sizeof r);
  gHeld->records.push_back(r);
  ++gHeld->raised;
  gHeld->changed.notify_all();
  gHeld->changed.wait(l, [] { return !gHeld->held; });
  return ETS_CB_PASS_ON;
}

TEST_F(MouseHook, ABurstWhileTheThreadIsHeldCountsLossesWithoutPhantomButtons) {
  HeldRaise held;
  gHeld = &held;
  ASSERT_EQ(EtsCustomGetMouseDriver(&descriptor_, HoldingRaise), 1);
  ASSERT_EQ(MouseDeviceType, kMousePs2);
  const std::uint32_t completeBefore = PcMouseCompletePackets;
  host::Ps2MouseInput(1, 0, 1); // taken by the thread, which then waits in the raise
  {
    std::unique_lock<std::mutex> l(held.lock);
    ASSERT_TRUE(
        held.changed.wait_for(l, std::chrono::seconds(20), [&] { return held.raised > 0; }));
  }
  // A burst: each input one packet; buttons alternate between 2 and 4.
  for (int i = 0; i < 30; ++i)
    host::Ps2MouseInput(2, 3, i % 2 ? 2 : 4);
  host::InterruptWaitIdle();
  EXPECT_EQ(PcMouseCompletePackets - completeBefore, 2u) << "the first and one pending";
  EXPECT_EQ(PcMouseLostPackets, 29u);
  EXPECT_EQ(PcMouseSyncErrors, 0u);
  {
    // Lifting only once the thread took the pending packet (the held
    // packet's button raise, then the pending one's move): a packet that
    // meets a pending one is dropped, the lifting with it.
    std::unique_lock<std::mutex> l(held.lock);
    const int raisedBefore = held.raised;
    held.held = false;
    held.changed.notify_all();
    ASSERT_TRUE(held.changed.wait_for(l, std::chrono::seconds(20),
                                      [&] { return held.raised >= raisedBefore + 2; }));
  }
  host::Ps2MouseInput(0, 0, 0);
  std::unique_lock<std::mutex> l(held.lock);
  ASSERT_TRUE(held.changed.wait_for(l, std::chrono::seconds(20), [&] {
    return held.records.back().type == ETS_CB_POINTER_BUTTONS && held.records.back().buttons == 0;
  }));
  for (const PcMouseEventRecord &r : held.records) {
    EXPECT_TRUE(r.buttons == 0 || r.buttons == 1 || r.buttons == 2 || r.buttons == 4) << r.buttons;
    EXPECT_EQ(r.zero, 0);
  }
  gHeld = nullptr;
}

} // namespace
