// The GUI thread and the kit's hooks into the kernel: the tick drives the
// kit's timers, the pointer events move the pointer and become pointer
// messages.

#include "host/gui/gui_thread.h"

#include <strings.h>

#include <cstring>

#include "host/gui/inspector.h"
#include "host/gui/peg_message_queue.h"
#include "host/gui/peg_presentation_manager.h"
#include "host/kernel/kernel.h"
#include "host/kernel/profile.h"

namespace {

// The kernel's pointer event record as the pointing-device driver raises it.
struct PointerEventRecord {
  std::uint16_t type; // 0x8008 move, 0x8009 buttons
  std::uint16_t zero;
  std::int16_t x; // relative move
  std::int16_t y;
  std::uint32_t buttons; // bit 0 left, bit 1 right, bit 2 middle
  std::uint32_t zero2;
  std::uint32_t flags;
  std::uint32_t time;
};
static_assert(sizeof(PointerEventRecord) == 24, "packed layout");
static_assert(offsetof(PointerEventRecord, buttons) == 8, "packed layout");

PointerEventRecord ReadRecord(const void *record) {
  PointerEventRecord r{};
  if (record)
    std::memcpy(&r, record, sizeof r);
  return r;
}

int OnTick(void *, unsigned long) {
  PegThing::MessageQueue()->ClockTick(host::ClockNowMs());
  return ETS_CB_PASS_ON;
}

int OnPointerMove(void *record, unsigned long) {
  PointerEventRecord r = ReadRecord(record);
  host::gui::PointerMoveEvent(r.x, r.y);
  return ETS_CB_PASS_ON;
}

int OnPointerButtons(void *record, unsigned long) {
  host::gui::PointerButtonsEvent(ReadRecord(record).buttons);
  return ETS_CB_PASS_ON;
}

// The kernel configuration's [PEG] AutoShutdown (default on): whether the
// GUI thread ends with its last window.
bool AutoShutdownConfigured() {
  char value[16] = {};
  GetPrivateProfileStringA("PEG", "AutoShutdown", "True", value, sizeof value, "RTOS.INI");
  return !(strcasecmp(value, "False") == 0 || strcasecmp(value, "No") == 0 ||
           std::strcmp(value, "0") == 0);
}

DWORD GuiThreadMain(LPVOID) {
  PegThing::Presentation()->Execute();
  return 0;
}

std::mutex gStartLock;
bool gHooked = false;

} // namespace

namespace host::gui {

void HookKernel() {
  std::lock_guard<std::mutex> hold(gStartLock);
  if (gHooked)
    return;
  // Made before the hooks run, so that they never make it on the tick.
  PegThing::Presentation();
  PegThing::MessageQueue()->ClockTick(host::ClockNowMs());
  EtsRegisterCallback(ETS_CB_TICK, OnTick, 0, 1);
  EtsRegisterCallback(ETS_CB_POINTER_MOVE, OnPointerMove, 0, 1);
  EtsRegisterCallback(ETS_CB_POINTER_BUTTONS, OnPointerButtons, 0, 1);
  gHooked = true;
}

void UnhookKernel() {
  std::lock_guard<std::mutex> hold(gStartLock);
  if (!gHooked)
    return;
  EtsRegisterCallback(ETS_CB_TICK, OnTick, 0, 0);
  EtsRegisterCallback(ETS_CB_POINTER_MOVE, OnPointerMove, 0, 0);
  EtsRegisterCallback(ETS_CB_POINTER_BUTTONS, OnPointerButtons, 0, 0);
  gHooked = false;
}

} // namespace host::gui

HANDLE EtsGUIStart(void) {
  host::gui::HookKernel();
  PegMessageQueue *queue = PegThing::MessageQueue();
  std::lock_guard<std::mutex> hold(gStartLock);
  if (queue->Running())
    return nullptr;
  PegThing::Presentation()->SetAutoShutdown(AutoShutdownConfigured());
  HANDLE thread = CreateThread(nullptr, 0, GuiThreadMain, nullptr, CREATE_SUSPENDED, nullptr);
  if (!thread)
    return nullptr;
  EtsSetThreadDebugName(thread, "GUI Thread");
  ResumeThread(thread);
  // Back only once the thread dispatches: kit calls made right after this
  // return are handed to it.
  queue->WaitRunning();
  return thread;
}
