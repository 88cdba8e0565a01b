/*
 * Finds the pointing device at kernel start-up and turns its reports into kernel pointer events.
 * The hook reads the settings, tries PS/2 before the serial touch controllers, and registers the
 * callbacks and publishes the state only when a device was found. Arriving reports wake the driver
 * thread or, without one, are handled in the caller's context; both ways lead to
 * PcMouseProcessPending, which raises a move and then, if needed, a button event. PcMouseOnMove
 * rewrites the move record in place and keeps the touch position, scaling fractions and click
 * state between calls.
 */
#include "setup/drivers/mouse_driver.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "host/kernel/profile.h"
#include "setup/drivers/ps2_mouse.h"
#include "setup/drivers/touch_internal.h"

std::uint8_t PcMousePortMask = 0;
// In 1/256 units: 256 leaves a PS/2 move as it is, 128 halves it.
std::uint16_t PcMouseSpeed = 256;
std::uint16_t PcMouseDoubleClickInterval = 0;
int PcMouseThreadPriority = 9;
DWORD PcMouseMessageLevel = 0;
DWORD MouseDeviceType = kMouseNone;
DWORD PcMouseHostCommPort = 0;
HANDLE __PcMouseEventHandle = nullptr;
HANDLE _p_PcMouseThreadHandle = nullptr;
std::uint32_t PcMouseCompletePackets = 0;
std::uint32_t PcMouseSyncErrors = 0;
std::uint32_t PcMouseLostPackets = 0;
std::uint32_t PcMouseLastButtons = 0;
void *MouseSubsysData[kMouseSubsysEntries] = {};

namespace {

constexpr const char *kKernelIni = "RTOS.INI";

EtsRaiseEventFunction gRaise = nullptr;
EtsSubsysRecord gSubsysRecord = {kMouseSubsysDataId,     nullptr,         sizeof(EtsSubsysRecord),
                                 sizeof MouseSubsysData, MouseSubsysData, 0};

// The move filter's state: the last absolute touch position, the fractions
// carried between mouse moves, the buttons of the previous record, the time
// of the last left press and whether it was a first press.
std::atomic<int> gTouchX{0};
std::atomic<int> gTouchY{0};
std::uint8_t gFractionX = 0;
std::uint8_t gFractionY = 0;
std::uint32_t gPreviousButtons = 0;
std::uint32_t gLastLeftPress = 0;
bool gFirstPress = false;

// x * speed / 256 with the fraction carried to the next move. Done in 32
// bits and clamped: at speed 256 a move of 128 already overflows 16 bits.
std::int16_t Scale(std::int16_t value, std::uint32_t speed, std::uint8_t &fraction) {
  const std::int32_t scaled = value * static_cast<std::int32_t>(speed) + fraction;
  // Low byte and shift split the product without loss, below zero too: at speed 128 a move of -1
  // gives -128, that is -1 with 128 carried; the next -1 gives 0 with nothing carried.
  fraction = static_cast<std::uint8_t>(scaled & 0xFF);
  return static_cast<std::int16_t>(std::clamp(scaled >> 8, -32768, 32767));
}

bool ReadReport(int *x, int *y, std::uint32_t *buttons) {
  if (MouseDeviceType == kMouseTouch)
    return ts_TakeReport(x, y, buttons);
  return PcMousePs2Take(x, y, buttons);
}

// The touch controllers in the order they are looked for, each on every
// port of the mask but the host-communication port.
bool FindTouchController() {
  static const struct {
    int (*probe)(int com);
    DWORD type;
  } kProbes[] = {{ts_Probe, kTouchElo}, {tsTurbo_Probe, kTouchTurbo}, {ts3M_Probe, kTouch3M}};
  for (const auto &p : kProbes)
    for (int com = 1; com <= 4; ++com) {
      // COM3, for example, tests 0x01 << 2 = 0x04. A host port of 0 equals no com, so nothing is
      // skipped for it.
      if (!(PcMousePortMask & (kMousePortCom1 << (com - 1))) ||
          static_cast<DWORD>(com) == PcMouseHostCommPort)
        continue;
      if (p.probe(com)) {
        TouchType = p.type;
        return true;
      }
    }
  return false;
}

// Needs the device type settled, because slots 8 to 10 point at either the touch or the PS/2
// state. The slots hold addresses, so later changes of the variables show through them.
void Publish() {
  MouseSubsysData[0] = &PcMousePortMask;
  MouseSubsysData[1] = &PcMouseSpeed;
  MouseSubsysData[2] = &PcMouseDoubleClickInterval;
  MouseSubsysData[3] = &PcMouseIrq;
  MouseSubsysData[4] = &MouseDeviceType;
  MouseSubsysData[5] = &ts_ComPort;
  MouseSubsysData[6] = &__PcMouseEventHandle;
  MouseSubsysData[7] = &_p_PcMouseThreadHandle;
  const bool touch = MouseDeviceType == kMouseTouch;
  MouseSubsysData[8] = touch ? static_cast<void *>(ts_Ring) : PcMousePacket;
  MouseSubsysData[9] = touch ? &TouchState : &PcMouseReceiveState;
  MouseSubsysData[10] = touch ? &ts_ReportReady : &PcMousePacketPending;
  MouseSubsysData[11] = &PcMouseLastButtons;
  MouseSubsysData[12] = &PcMouseCompletePackets;
  MouseSubsysData[13] = &PcMouseSyncErrors;
  MouseSubsysData[14] = &PcMouseLostPackets;
  EtsAddSubsysData(&gSubsysRecord);
}

} // namespace

std::uint8_t MousePortMask(const char *text) {
  std::uint8_t mask = 0;
  char token[128];
  std::size_t length = 0;
  // The terminator closes a token just as "+" does, so the last one is matched too. "PS2 + com3"
  // gives 0x10 | 0x04 = 0x14; "COM12" fails the length test and adds nothing.
  for (const char *at = text ? text : "";; ++at) {
    if (*at == '+' || *at == '\0') {
      token[length] = '\0';
      if (strcasecmp(token, "PS2") == 0)
        mask |= kMousePortPs2;
      else if (strcasecmp(token, "ALL") == 0)
        mask = kMousePortAll;
      else if (length == 4 && strncasecmp(token, "COM", 3) == 0 && token[3] >= '1' &&
               token[3] <= '4')
        mask |= static_cast<std::uint8_t>(kMousePortCom1 << (token[3] - '1'));
      length = 0;
      if (*at == '\0')
        break;
    } else if (static_cast<unsigned char>(*at) > ' ' && length + 1 < sizeof token) {
      token[length++] = *at;
    }
  }
  return mask ? mask : kMousePortPs2;
}

extern "C" int EtsCustomGetMouseDriver(EtsMouseDriverDescriptor *descriptor,
                                       EtsRaiseEventFunction raise) {
  PcMouseMessageLevel = EtsGetMessageLevel("Mouse");
  const EtsVsbVars *vsb = EtsGetVsbVarsPointer();
  PcMouseHostCommPort = vsb ? vsb->HostCommPort : 0;
  char ports[128];
  GetPrivateProfileStringA("Mouse", "MousePort", "PS2", ports, sizeof ports, kKernelIni);
  PcMousePortMask = MousePortMask(ports);
  PcMouseSpeed =
      static_cast<std::uint16_t>(GetPrivateProfileIntA("Mouse", "MouseSpeed", 256, kKernelIni));
  PcMouseDoubleClickInterval = static_cast<std::uint16_t>(
      GetPrivateProfileIntA("Mouse", "DoubleClickInterval", 0, kKernelIni));
  PcMouseThreadPriority =
      static_cast<int>(GetPrivateProfileIntA("Mouse", "MouseThreadPriority", 9, kKernelIni));
  if (PcMouseMessageLevel >= 10)
    EtsDisplayMessage("Mouse configuration parameters:\n   Mouse ports searched: %s\n   Mouse "
                      "speed: %d + %d/256\n   Mouse double click interval: %d%s\n",
                      ports, PcMouseSpeed / 256, PcMouseSpeed % 256, PcMouseDoubleClickInterval,
                      PcMouseDoubleClickInterval == 0 ? " (no double click)" : "");

  MouseDeviceType = kMouseNone;
  // Stored before the search, since a successful PS/2 set-up leaves the interrupt and possibly the
  // thread running, and their reports are raised through it.
  gRaise = raise;
  // Short-circuit order: the serial ports are probed only if PS/2 is not in the mask or its set-up
  // failed.
  const bool found =
      ((PcMousePortMask & kMousePortPs2) && PcMousePs2SetUp()) || FindTouchController();
  if (found) {
    if (descriptor)
      descriptor->GetDeviceType = PcMouseGetDeviceType;
    EtsRegisterCallback(ETS_CB_EXIT, PcMouseOnExit, 0, 1);
    EtsRegisterCallback(ETS_CB_POINTER_MOVE, PcMouseOnMove, 0, 1);
    if (MouseDeviceType == kMousePs2)
      EtsPicEnable(PcMouseIrq, 1);
    Publish();
  }
  return 1;
}

int PcMouseGetDeviceType() {
  return static_cast<int>(MouseDeviceType);
}

int PcMouseOnExit(void *) {
  if (MouseDeviceType == kMousePs2)
    PcMousePs2Release();
  else if (MouseDeviceType == kMouseTouch && ts_Port)
    EtsSerialClose(ts_Port);
  return 1;
}

int PcMouseOnMove(void *record) {
  PcMouseEventRecord r;
  std::memcpy(&r, record, sizeof r);
  if (MouseDeviceType == kMouseTouch) {
    const int x = r.x, y = r.y;
    // exchange stores the new position and returns the old one: 310 after 300 becomes a move of
    // 10.
    r.x = static_cast<std::int16_t>(x - gTouchX.exchange(x));
    r.y = static_cast<std::int16_t>(y - gTouchY.exchange(y));
    // The raised flag described the absolute position and means nothing for the move; it is
    // cleared before the double-click bit may be added.
    r.flags = 0;
  } else {
    std::uint32_t speed = PcMouseSpeed;
    // The mouse counts y upwards, the screen downwards.
    if (MouseDeviceType == kMousePs2)
      r.y = static_cast<std::int16_t>(-r.y);
    else
      speed /= 2;
    r.x = Scale(r.x, speed, gFractionX);
    r.y = Scale(r.y, speed, gFractionY);
  }
  // Only the change from up to down counts as a press; a held button does not restart the timing.
  if ((r.buttons & 1) && !(gPreviousButtons & 1)) {
    // With an interval of 300, presses at 0, 200 and 400 ms give one double click at 200; the
    // press at 400 starts a new pair because gFirstPress was cleared. The unsigned difference
    // stays right when the tick count wraps.
    if (gFirstPress && PcMouseDoubleClickInterval != 0 &&
        r.time - gLastLeftPress <= PcMouseDoubleClickInterval) {
      r.flags |= 2;
      gFirstPress = false;
    } else {
      gFirstPress = true;
    }
    gLastLeftPress = r.time;
  }
  gPreviousButtons = r.buttons;
  std::memcpy(record, &r, sizeof r);
  return ETS_CB_PASS_ON;
}

bool PcMouseStartThread() {
  // Auto-reset: several signals before the thread wakes merge into one, which is why
  // PcMouseProcessPending loops until no report is left.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!event)
    return false;
  EtsSetDebugName(event, "ETS Mouse Interrupt");
  // Created suspended because its procedure waits on __PcMouseEventHandle, which is set only
  // further down.
  HANDLE thread = CreateThread(nullptr, 4096, __PcMouseISRTask, nullptr, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    CloseHandle(event);
    return false;
  }
  EtsSetThreadDebugName(thread, "ETS Mouse Thread");
  SetThreadPriority(thread, PcMouseThreadPriority);
  _p_PcMouseThreadHandle = thread;
  // The interrupt path tests this handle to choose between waking the thread and processing
  // directly, so it is switched with interrupts off.
  _disable();
  __PcMouseEventHandle = event;
  _enable();
  ResumeThread(thread);
  return true;
}

void PcMouseReportReady() {
  if (__PcMouseEventHandle)
    SetEvent(__PcMouseEventHandle);
  else
    PcMouseProcessPending();
}

DWORD __PcMouseISRTask(LPVOID) {
  for (;;) {
    if (WaitForSingleObject(__PcMouseEventHandle, INFINITE) != WAIT_OBJECT_0) {
      EtsDisplayMessage("PcMouseISRTask Error!!!!\n");
      return 0;
    }
    PcMouseProcessPending();
  }
}

void PcMouseProcessPending() {
  int x = 0, y = 0;
  std::uint32_t buttons = 0;
  while (ReadReport(&x, &y, &buttons)) {
    PcMouseEventRecord r = {};
    r.x = static_cast<std::int16_t>(x);
    r.y = static_cast<std::int16_t>(y);
    r.buttons = buttons;
    r.flags = (x != 0 || y != 0) ? 1 : 0;
    r.time = GetTickCount();
    r.type = ETS_CB_POINTER_MOVE;
    if (gRaise)
      gRaise(&r);
    // The record is examined again after the raise, as a move callback may have rewritten it. If
    // the filter reduced a resting touch to zero move and flags, a button event follows only when
    // the buttons changed.
    if (r.flags != 0 || r.x != 0 || r.y != 0 || r.buttons != PcMouseLastButtons) {
      r.type = ETS_CB_POINTER_BUTTONS;
      if (gRaise)
        gRaise(&r);
    }
    PcMouseLastButtons = r.buttons;
  }
}

int GetTouchXPos() {
  return gTouchX.load();
}

int GetTouchYPos() {
  return gTouchY.load();
}

// Sets the base for the filter's next difference: after 320, 240 a touch at 330, 250 becomes a
// move of 10, 10.
void PcMouseSetTouchPosition(int x, int y) {
  gTouchX = x;
  gTouchY = y;
}
