// The touch controllers' shared state: the port with its callbacks, the
// packet ring, TouchState, the synchronous transmit and the decoding of
// reports for the driver thread.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/kernel/profile.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/drivers/touch_internal.h"

DWORD TouchType = 0;
DWORD TouchMode = 0;
DWORD TouchState = 0;
HANDLE ts_Port = nullptr;
int ts_ComPort = 0;
std::uint8_t ts_Ring[kTouchRingEntries][kTouchPacketBytes] = {};
int ts_RingWrite = 0;
int ts_RingRead = 0;
HANDLE ts_ReplySemaphore = nullptr;
std::uint32_t ts_ReportReady = 0;
int ts_XRes = 640;
int ts_YRes = 480;
TouchAssembler ts_Assembler = {};

namespace {

constexpr DWORD kReplyWaitMs = 800;
constexpr DWORD kTransmitPollMs = 100;

// The synchronous transmit's buffer and how much of it is on its way.
const BYTE *gTxBuffer = nullptr;
int gTxTotal = 0;
int gTxSent = 0;

// The last position a touch went down at; an untouch goes up there.
int gLastX = 0;
int gLastY = 0;

int ts_SerialTxEmpty(void *) {
  if (gTxSent < gTxTotal) {
    const int taken = EtsSerialTransmit(ts_Port, gTxTotal - gTxSent, gTxBuffer + gTxSent);
    if (taken > 0)
      gTxSent += taken;
  }
  return gTxSent >= gTxTotal ? 1 : 0;
}

void ts_SerialLineStatus(void *, BYTE) {}
void ts_SerialModemStatus(void *, BYTE) {}

// The port record; its receiver is the probing controller's, set before the
// port is opened.
SerialCallbacks gCallbacks = {sizeof(SerialCallbacks), ts_SerialTxEmpty, nullptr,
                              ts_SerialLineStatus, ts_SerialModemStatus};

int NextIndex(int index) {
  return (index + 1) % kTouchRingEntries;
}

// Takes the entry at the read index; false when the ring is empty.
bool TakeEntry(std::uint8_t *entry) {
  _disable();
  const bool any = ts_RingRead != ts_RingWrite;
  if (any) {
    std::memcpy(entry, ts_Ring[ts_RingRead], kTouchPacketBytes);
    std::memset(ts_Ring[ts_RingRead], 0, kTouchPacketBytes);
    ts_RingRead = NextIndex(ts_RingRead);
  }
  if (ts_RingRead == ts_RingWrite)
    ts_ReportReady = 0;
  _enable();
  return any;
}

bool Stored() {
  if (NextIndex(ts_RingWrite) == ts_RingRead)
    return false;
  std::memcpy(ts_Ring[ts_RingWrite], ts_Assembler.frame, kTouchPacketBytes);
  ts_RingWrite = NextIndex(ts_RingWrite);
  return true;
}

// A raw reading of `bits` bits, or of full scale `full`, to a screen
// position within [0, size).
int Clamp(int value, int size) {
  return std::clamp(value, 0, size - 1);
}

void Down(int x, int y, int *outX, int *outY, std::uint32_t *buttons) {
  gLastX = Clamp(x, ts_XRes);
  gLastY = Clamp(y, ts_YRes);
  *outX = gLastX;
  *outY = gLastY;
  *buttons = 1;
}

void Up(int *outX, int *outY, std::uint32_t *buttons) {
  *outX = gLastX;
  *outY = gLastY;
  *buttons = 0;
}

} // namespace

int ts_GetType() {
  return static_cast<int>(TouchType);
}

int ts_GetMode() {
  return static_cast<int>(TouchMode);
}

void ts_StartFrame(int kind) {
  std::memset(ts_Assembler.frame, 0, sizeof ts_Assembler.frame);
  ts_Assembler.position = 0;
  ts_Assembler.kind = kind;
}

void ts_SetStatus(int state) {
  _disable();
  TouchState = static_cast<DWORD>(state);
  std::memset(ts_Ring, 0, sizeof ts_Ring);
  ts_RingRead = ts_RingWrite = 0;
  ts_ReportReady = 0;
  ts_StartFrame(0);
  ts_Assembler.sum = 0;
  ts_Assembler.lastTouch = 0;
  // The semaphore counts what the ring holds: nothing now.
  if (ts_ReplySemaphore)
    while (WaitForSingleObject(ts_ReplySemaphore, 0) == WAIT_OBJECT_0) {
    }
  _enable();
}

void ts_QueueReply() {
  if (Stored())
    ReleaseSemaphore(ts_ReplySemaphore, 1, nullptr);
}

void ts_QueueReport() {
  if (!Stored()) {
    ++PcMouseLostPackets;
    return;
  }
  ts_ReportReady = 1;
  PcMouseReportReady();
}

int ts_ReceiveEntry(std::uint8_t *buffer) {
  if (!ts_ReplySemaphore || WaitForSingleObject(ts_ReplySemaphore, kReplyWaitMs) != WAIT_OBJECT_0)
    return 0;
  if (!TakeEntry(buffer))
    std::memset(buffer, 0, kTouchPacketBytes);
  return 1;
}

int ts_Send(const std::uint8_t *bytes, int count) {
  return ts_Port && EtsSerialTransmit(ts_Port, count, bytes) == count ? 1 : 0;
}

int EtsSerialTransmitSync(HANDLE port, int count, const BYTE *bytes, DWORD timeoutMs) {
  // The first part goes out with interrupts off, so that the transmit-empty
  // callback never sees the buffer before its first bytes were taken.
  _disable();
  gTxBuffer = bytes;
  gTxTotal = count;
  const int taken = EtsSerialTransmit(port, count, bytes);
  gTxSent = taken > 0 ? taken : 0;
  _enable();
  int result = taken >= 0 ? 1 : 0;
  auto unsent = [] {
    _disable();
    const bool any = gTxSent < gTxTotal;
    _enable();
    return any;
  };
  const DWORD start = GetTickCount();
  while (result && unsent()) {
    if (GetTickCount() - start >= timeoutMs)
      result = 0;
    else
      Sleep(kTransmitPollMs);
  }
  // The buffer is the caller's: the callback must not reach it afterwards.
  _disable();
  gTxBuffer = nullptr;
  gTxTotal = gTxSent = 0;
  _enable();
  return result;
}

bool ts_OpenPort(int com, TouchReceiver receiver, DWORD control, const char *prefix,
                 LONG maxReplies, const char *semaphoreName) {
  if (PcMouseMessageLevel >= 30)
    EtsDisplayMessage("%s: trying serial port COM%d\n", prefix, com);
  MouseDeviceType = kMouseTouch;
  TouchState = 0;
  char name[8];
  std::snprintf(name, sizeof name, "COM%d", com);
  gCallbacks.receive = receiver;
  ts_Port = EtsSerialOpen(EtsSerialGetPortnum(name), nullptr, &gCallbacks);
  if (!ts_Port) {
    if (PcMouseMessageLevel >= 10)
      EtsDisplayMessage("%s: cannot open serial port COM%d\n", prefix, com);
    return false;
  }
  EtsSerialSetSpeed(ts_Port, 9600);
  ts_SetStatus(2);
  EtsSerialSetControl(ts_Port, control);
  ts_XRes = static_cast<int>(GetPrivateProfileIntA("PEG", "XRes", 640, "RTOS.INI"));
  ts_YRes = static_cast<int>(GetPrivateProfileIntA("PEG", "YRes", 480, "RTOS.INI"));
  ts_ReplySemaphore = CreateSemaphoreA(nullptr, 0, maxReplies, nullptr);
  if (ts_ReplySemaphore)
    EtsSetDebugName(ts_ReplySemaphore, semaphoreName);
  return true;
}

void ts_ClosePort() {
  if (ts_Port)
    EtsSerialClose(ts_Port);
  ts_Port = nullptr;
  TouchState = 0;
  if (ts_ReplySemaphore)
    CloseHandle(ts_ReplySemaphore);
  ts_ReplySemaphore = nullptr;
}

int ts_ProbeFailed(const char *prefix) {
  if (PcMouseMessageLevel >= 10)
    EtsDisplayMessage("%sTouch Screen: failed after state %d\n", prefix,
                      static_cast<int>(TouchState));
  ts_ClosePort();
  return 0;
}

int ts_ProbeFound(int com) {
  gLastX = ts_XRes / 2;
  gLastY = ts_YRes / 2;
  PcMouseSetTouchPosition(gLastX, gLastY);
  PcMouseStartThread();
  ts_ComPort = com;
  ts_SetStatus(3);
  return 1;
}

bool ts_TakeReport(int *x, int *y, std::uint32_t *buttons) {
  std::uint8_t e[kTouchPacketBytes];
  while (TakeEntry(e)) {
    switch (TouchType) {
    case kTouchElo: {
      const std::uint8_t status = e[1];
      if (status & 0x01) {
        Down(static_cast<std::int16_t>(e[2] | (e[3] << 8)),
             static_cast<std::int16_t>(e[4] | (e[5] << 8)), x, y, buttons);
        return true;
      }
      if (status & 0x04) {
        Up(x, y, buttons);
        return true;
      }
      break; // a continued touch
    }
    case kTouchTurbo: {
      if (!(e[0] & 0x10)) {
        Up(x, y, buttons);
        return true;
      }
      const int r = 8 + (e[0] & 7);
      const int rawX = ((e[1] * 256) + ((e[2] * 2) & 0xFF)) >> (15 - r);
      const int rawY = ((e[3] * 256) + ((e[4] * 2) & 0xFF)) >> (15 - r);
      Down(rawX * ts_XRes / (1 << r), ts_YRes - rawY * ts_YRes / (1 << r), x, y, buttons);
      return true;
    }
    case kTouch3M: {
      if (!(e[0] & 0x40)) {
        Up(x, y, buttons);
        return true;
      }
      const int rawX = e[2] * 128 + (e[1] & 0x7F);
      const int rawY = e[4] * 128 + (e[3] & 0x7F);
      Down(rawX * ts_XRes / 16383, ts_YRes - rawY * ts_YRes / 16383, x, y, buttons);
      return true;
    }
    default:
      break;
    }
  }
  return false;
}
