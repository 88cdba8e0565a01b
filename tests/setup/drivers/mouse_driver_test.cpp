// The pointing-device driver with a PS/2 mouse: the MousePort texts, the
// reply check against scripted answers of the keyboard controller model, the
// move filter, and the hook against the model: the set-up conversation on the
// port trace, a mute mouse given up after 500 ms of manual time with the
// controller, the handler and line 12 as they were, the exit, and a burst of
// packets while the driver thread is held. Each test runs in a process of
// its own, so the hook runs at most once in each.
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
#include "setup/drivers/ps2_mouse.h"
#include "tests/host/kernel_files/temp_drives.h"

namespace {

TEST(MousePort, TextsGiveTheirMask) {
  const struct {
    const char *text;
    std::uint8_t mask;
  } cases[] = {
      {"PS2", 0x10},
      {"PS2+COM4", 0x18},
      {" com4 + PS2 ", 0x18},
      {"c o m 1+com3", 0x05},
      {"ALL", 0x1F},
      {"com2+all", 0x1F},
      {"all+COM1", 0x1F},
      {"COM5+LPT1", 0x10},
      {"", 0x10},
      {"+++", 0x10},
      {"COM2", 0x02},
      {"COM", 0x10},
      {"COM12", 0x10},
      {"\tPs2\t+\tCOM4", 0x18},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MousePortMask(c.text), c.mask) << '"' << c.text << '"';
}

TEST(Ps2Reply, AcceptsAfterResendsAndRefusesTheRest) {
  const struct {
    std::vector<std::uint8_t> script;
    bool accepted;
  } cases[] = {
      {{}, true},                        // the mouse's own 0xFA
      {{0xFE, 0xFE, 0xFE}, true},        // the fourth send is answered 0xFA
      {{0xFE, 0xFE, 0xFE, 0xFE}, false}, // four resends: given up
      {{0xFF, 0x00, 0xFE}, true},        // error and 0 ask again too
      {{0xEE}, true},                    // echo accepts
      {{0x12}, false},                   // anything else fails at once
      {{0xFE, 0xAA}, false},
  };
  host::PortBusAttach(0, 0, nullptr); // the bus exists
  for (const auto &c : cases) {
    host::Ps2Reset();
    host::Ps2ScriptReplies(c.script);
    EXPECT_EQ(Ps2MouseCommandChecked(0xF5), c.accepted) << c.script.size();
  }
  host::Ps2Reset();
  host::Ps2SetMouse(host::Ps2Mouse::Absent);
  EXPECT_FALSE(Ps2MouseCommandChecked(0xF5)) << "no mouse: no answer";
  host::Ps2Reset();
}

PcMouseEventRecord Move(int x, int y, std::uint32_t buttons, std::uint32_t time) {
  PcMouseEventRecord r = {};
  r.type = ETS_CB_POINTER_MOVE;
  r.x = static_cast<std::int16_t>(x);
  r.y = static_cast<std::int16_t>(y);
  r.buttons = buttons;
  r.flags = (x || y) ? 1 : 0;
  r.time = time;
  return r;
}

PcMouseEventRecord Filter(PcMouseEventRecord r) {
  EXPECT_EQ(PcMouseOnMove(&r), ETS_CB_PASS_ON);
  return r;
}

TEST(MoveFilter, ScalesMouseMovesAndCarriesFractions) {
  MouseDeviceType = kMousePs2;
  const struct {
    std::uint16_t speed;
    std::vector<int> in, out;
  } cases[] = {
      {384, {1, 1, 1, 1}, {1, 2, 1, 2}},
      {384, {-1, -1}, {-2, -1}},
      {256, {255, -255, 127}, {255, -255, 127}},
      {128, {1, 1, 1, 1}, {0, 1, 0, 1}},
      {1024, {255}, {1020}},
  };
  for (const auto &c : cases) {
    PcMouseSpeed = c.speed;
    // Each case leaves no fraction for the next.
    for (std::size_t i = 0; i < c.in.size(); ++i) {
      PcMouseEventRecord r = Filter(Move(c.in[i], -c.in[i], 0, 0));
      EXPECT_EQ(r.x, c.out[i]) << "speed " << c.speed << " move " << i;
      EXPECT_EQ(r.y, c.out[i]) << "y is negated for a PS/2 mouse";
      EXPECT_EQ(r.flags, c.in[i] ? 1u : 0u);
    }
  }
}

TEST(MoveFilter, MarksDoubleClicksWithinTheInterval) {
  MouseDeviceType = kMousePs2;
  PcMouseSpeed = 256;
  PcMouseDoubleClickInterval = 500;
  const struct {
    std::uint32_t time, buttons, flags;
  } steps[] = {
      {1000, 1, 0}, {1100, 0, 0}, // first press and release
      {1300, 1, 2}, {1400, 0, 0}, // 300 ms after: a double click
      {1600, 1, 0}, {1700, 0, 0}, // 300 ms after that: a first press again
      {2100, 1, 2}, {2150, 2, 0}, // 500 ms: still double; the right button is not a press
      {2700, 3, 0}, {2800, 0, 0}, // a first press again
      {2900, 1, 2},               // 200 ms after it
  };
  for (const auto &s : steps) {
    PcMouseEventRecord r = Filter(Move(0, 0, s.buttons, s.time));
    EXPECT_EQ(r.flags, s.flags) << "at " << s.time;
  }
  PcMouseDoubleClickInterval = 0;
  Filter(Move(0, 0, 0, 3000));
  Filter(Move(0, 0, 1, 3010));
  Filter(Move(0, 0, 0, 3020));
  EXPECT_EQ(Filter(Move(0, 0, 1, 3030)).flags, 0u) << "interval 0: no double clicks";
}

TEST(MoveFilter, TurnsTouchPositionsIntoMoves) {
  MouseDeviceType = kMouseTouch;
  PcMouseSetTouchPosition(320, 240);
  PcMouseEventRecord r = Filter(Move(100, 400, 1, 0));
  EXPECT_EQ(r.x, -220);
  EXPECT_EQ(r.y, 160);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(GetTouchXPos(), 100);
  EXPECT_EQ(GetTouchYPos(), 400);
  r = Filter(Move(100, 400, 0, 0));
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
}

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
