#include "setup/drivers/ps2_mouse.h"

#include "host/hw/port_bus.h"
#include "setup/drivers/mouse_driver.h"

// The kernel's keyboard self-test, run after the controller was handed back
// when the kernel has one.
extern "C" void __PcKeySelfTest() __attribute__((weak));

std::uint32_t PcMouseReceiveState = 0;
std::uint8_t PcMousePacket[3] = {};
std::uint32_t PcMousePacketPending = 0;
int PcMouseIrq = 12;

namespace {

constexpr unsigned short kDataPort = 0x60;
constexpr unsigned short kStatusPort = 0x64;
constexpr std::uint8_t kOutputFull = 0x01;
constexpr std::uint8_t kInputFull = 0x02;
constexpr std::uint8_t kAuxData = 0x20;
constexpr std::uint8_t kSyncBit = 0x08;
constexpr int kPollLimit = 100000;
constexpr DWORD kReportWaitMs = 500;
constexpr std::uint8_t kCommandByteOn = 0x47;  // both interrupts, system flag, translation
constexpr std::uint8_t kCommandByteOff = 0x67; // the same with the mouse port off

EtsInterruptSave gSavedHandler = {};
bool gLineWasEnabled = false;
// The packet being framed arrived while the one before was still pending:
// its bytes are walked over but not kept.
bool gDropping = false;

bool WaitInputEmpty() {
  for (int i = 0; i < kPollLimit; ++i)
    if (!(_inp(kStatusPort) & kInputFull))
      return true;
  return false;
}

// Reads what the controller holds without waiting for more.
void DrainOutput() {
  for (int i = 0; i < 64 && (_inp(kStatusPort) & kOutputFull); ++i)
    _inp(kDataPort);
}

int Vector() {
  return EtsPicGetIRQIntNumber(PcMouseIrq);
}

void RestoreHandlerAndLine() {
  EtsRestoreInterruptHandler(Vector(), &gSavedHandler);
  if (gLineWasEnabled)
    EtsPicEnable(PcMouseIrq, 1);
}

} // namespace

Ps2ReadResult Ps2ReadByte(std::uint8_t *byte, bool dropKeyboard) {
  for (int i = 0; i < kPollLimit; ++i) {
    const int status = _inp(kStatusPort);
    if (!(status & kOutputFull))
      continue;
    if (!(status & kAuxData)) {
      if (dropKeyboard)
        _inp(kDataPort);
      return Ps2ReadResult::Keyboard;
    }
    *byte = static_cast<std::uint8_t>(_inp(kDataPort));
    return Ps2ReadResult::Data;
  }
  _inp(kDataPort);
  return Ps2ReadResult::NoData;
}

bool Ps2WriteCommand(std::uint8_t command) {
  if (!WaitInputEmpty())
    return false;
  _outp(kStatusPort, command);
  return true;
}

bool Ps2WriteData(std::uint8_t data) {
  if (!WaitInputEmpty())
    return false;
  _outp(kDataPort, data);
  return true;
}

bool Ps2MouseCommand(std::uint8_t command) {
  return Ps2WriteCommand(0xD4) && Ps2WriteData(command);
}

bool Ps2MouseCommandChecked(std::uint8_t command) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!Ps2MouseCommand(command))
      return false;
    std::uint8_t reply = 0;
    if (Ps2ReadByte(&reply, true) != Ps2ReadResult::Data)
      return false;
    if (reply == 0xFA || reply == 0xEE)
      return true;
    if (reply != 0xFE && reply != 0xFF && reply != 0)
      return false;
  }
  return false;
}

bool PcMousePs2SetUp() {
  MouseDeviceType = kMousePs2;
  PcMouseReceiveState = 0;
  EtsSaveInterruptHandler(Vector(), &gSavedHandler);
  EtsSetInterruptHandler(Vector(), __PcMouseHWISR);
  gLineWasEnabled = EtsPicEnable(PcMouseIrq, 0) == 1;

  DrainOutput();
  bool ok = Ps2WriteCommand(0x60) && Ps2WriteData(kCommandByteOn) && Ps2WriteCommand(0xA8);
  for (std::uint8_t command : {0xF5, 0xE6, 0xEA, 0xEC})
    ok = ok && Ps2MouseCommandChecked(command);
  ok = ok && Ps2MouseCommandChecked(0xF3) && Ps2MouseCommandChecked(0x28);
  if (ok) {
    Ps2MouseCommandChecked(0xE9);
    std::uint8_t status;
    for (int i = 0; i < 3; ++i)
      Ps2ReadByte(&status, true);
    DrainOutput();

    Ps2MouseCommandChecked(0xF4);
    const DWORD start = GetTickCount();
    PcMouseReceiveState = 1;
    EtsPicEnable(PcMouseIrq, 1);
    Ps2MouseCommand(0xEB);
    while (PcMouseReceiveState != 4 && GetTickCount() - start < kReportWaitMs)
      Sleep(1);
    if (PcMouseReceiveState == 4) {
      PcMouseStartThread();
      PcMouseReceiveState = 5;
      return true;
    }
  }

  MouseDeviceType = kMouseNone;
  Ps2MouseCommand(0xF5);
  Ps2WriteCommand(0xA7);
  Ps2WriteCommand(0x60);
  Ps2WriteData(kCommandByteOff);
  EtsPicEnable(PcMouseIrq, 0);
  std::uint8_t byte;
  while (Ps2ReadByte(&byte, true) != Ps2ReadResult::NoData) {
  }
  if (__PcKeySelfTest)
    __PcKeySelfTest();
  RestoreHandlerAndLine();
  return false;
}

void __PcMouseHWISR() {
  EtsSetISRPriority();
  EtsPicEnable(PcMouseIrq, 0);
  EtsPicEOI(PcMouseIrq);
  // The host runs one handler at a time on its interrupt thread, under the
  // lock it took for the delivery: interrupts are not enabled here.
  std::uint8_t byte = 0;
  if (Ps2ReadByte(&byte, false) == Ps2ReadResult::Data) {
    switch (PcMouseReceiveState) {
    case 0:
    case 4:
      break;
    case 1:
    case 5:
      if (byte & kSyncBit) {
        gDropping = PcMousePacketPending != 0;
        if (!gDropping)
          PcMousePacket[0] = byte;
        ++PcMouseReceiveState;
      } else {
        ++PcMouseSyncErrors;
      }
      break;
    case 2:
    case 6:
      if (!gDropping)
        PcMousePacket[1] = byte;
      ++PcMouseReceiveState;
      break;
    case 3:
    case 7:
      if (gDropping) {
        ++PcMouseLostPackets;
        PcMouseReceiveState = PcMouseReceiveState == 3 ? 4 : 5;
        break;
      }
      PcMousePacket[2] = byte;
      ++PcMouseCompletePackets;
      if (PcMouseReceiveState == 3) {
        // The set-up's packet only proves the mouse is there (its first
        // byte is the answer to the read command): it is not left pending,
        // where it would hold off every later packet.
        PcMouseReceiveState = 4;
      } else {
        PcMousePacketPending = 1;
        PcMouseReceiveState = 5;
        PcMouseReportReady();
      }
      break;
    default:
      PcMouseReceiveState = 5;
      break;
    }
  }
  EtsPicEnable(PcMouseIrq, 1);
  EtsClearISRPriority();
}

bool PcMousePs2Take(int *x, int *y, std::uint32_t *buttons) {
  _disable();
  const bool pending = PcMousePacketPending != 0;
  const std::uint8_t flags = PcMousePacket[0], dx = PcMousePacket[1], dy = PcMousePacket[2];
  PcMousePacketPending = 0;
  _enable();
  if (!pending)
    return false;
  *x = (flags & 0x10) ? dx - 256 : dx;
  *y = (flags & 0x20) ? dy - 256 : dy;
  *buttons = flags & 0x07u;
  return true;
}

void PcMousePs2Release() {
  EtsPicEnable(PcMouseIrq, 0);
  Ps2MouseCommand(0xF5);
  Ps2WriteCommand(0xA7);
  Ps2WriteCommand(0x60);
  Ps2WriteData(kCommandByteOff);
  RestoreHandlerAndLine();
}
