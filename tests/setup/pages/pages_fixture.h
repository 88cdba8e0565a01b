#pragma once
// Pages on the headless kit with drives of their own and manual time. No GUI
// thread runs: queued messages are handled on the test's thread, and where a
// handler sleeps (backlight steps), on a helper thread while the test moves
// the clock on.

#include <atomic>
#include <thread>

#include "host/gui/inspector.h"
#include "host/gui/peg.h"
#include "host/kernel/clock.h"
#include "setup/launcher/boot.h"
#include "setup/pages/sys_page_font.h"
#include "tests/host/gui/gui_fixture.h"
#include "tests/host/kernel_files/temp_drives.h"

// The kit's reset between tests.
struct Kit : GuiTest {
  using GuiTest::Reset;
  void TestBody() override {}
};

class PageTest : public TempDrives {
protected:
  void SetUp() override {
    TempDrives::SetUp();
    if (*MachineExtra()) {
      std::ofstream(Host("machine.ini")) << "[Drives]\nC=flash\nD=disk2\n" << MachineExtra();
      ASSERT_TRUE(host::MachineLoad(Host("machine.ini").string()));
    }
    host::ClockSetManual(true);
    InitializeCriticalSection(&csSysPage);
    eventStart = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    pointerType = 0;
    Kit::Reset();
    // Kit timers count from the kit's last tick, which an earlier case may
    // have left behind the clock.
    PegThing::MessageQueue()->ClockTick(host::ClockNowMs());
    InitSysPageFont();
  }
  void TearDown() override {
    Kit::Reset();
    CloseHandle(eventStart);
    eventStart = nullptr;
    DeleteCriticalSection(&csSysPage);
    TempDrives::TearDown();
    host::ClockSetManual(false);
  }

  // More of the machine description, read before the kit is first touched.
  virtual const char *MachineExtra() const { return ""; }

  static bool Started() { return WaitForSingleObject(eventStart, 0) == WAIT_OBJECT_0; }

  // Handles everything queued; sleeps of the handlers pass on manual time.
  static void Dispatch() {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      PegThing::Presentation()->DispatchPending();
      done = true;
    });
    while (!done) {
      if (host::ClockWaiters() > 0)
        host::ClockAdvance(1);
      else
        std::this_thread::yield();
    }
    worker.join();
  }

  static void Key(WORD key, DWORD state = 0) {
    host::gui::PostKey(PM_KEY, static_cast<SHORT>(key), state);
    host::gui::PostKey(PM_KEY_RELEASE, static_cast<SHORT>(key), state);
    Dispatch();
  }
};
