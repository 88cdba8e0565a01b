// The pointing devices' byte handling: the three touch controllers'
// receivers (ts_EloReceive, tsTurbo_Receive, ts3M_Receive) with the ring
// read as the probes and the driver thread read it, and the PS/2 mouse's
// interrupt handler (__PcMouseHWISR), each byte put into the keyboard
// controller's aux output buffer as the mouse would. The first byte picks
// the device and the touch state (or the mouse's set-up or running state),
// the second the size of the chunks the rest arrives in.
#include "host/hw/ps2_controller.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/drivers/ps2_mouse.h"
#include "setup/drivers/touch_internal.h"
#include "tests/fuzz/fuzz_bytes.h"

namespace {

void Touch(FuzzBytes &in, int device, int state, std::size_t chunk) {
  static const TouchReceiver kReceivers[] = {ts_EloReceive, tsTurbo_Receive, ts3M_Receive};
  // Counts the replies as the probe's semaphore does, so that reading them
  // never waits.
  static const HANDLE replies = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  ts_ReplySemaphore = replies;
  MouseDeviceType = kMouseTouch;
  TouchType = static_cast<DWORD>(device + 1);
  ts_SetStatus(state);
  while (!in.Empty()) {
    const std::vector<std::uint8_t> bytes = in.Take(chunk);
    kReceivers[device](nullptr, static_cast<DWORD>(bytes.size()), bytes.data());
    std::uint8_t entry[kTouchPacketBytes];
    while (ts_RingRead != ts_RingWrite && ts_ReceiveEntry(entry)) {
    }
  }
  ts_SetStatus(0);
}

void Mouse(FuzzBytes &in, bool settingUp) {
  host::Ps2Reset();
  MouseDeviceType = kMousePs2;
  PcMouseReceiveState = settingUp ? 1 : 5;
  PcMousePacketPending = 0;
  while (!in.Empty()) {
    if (!Ps2WriteCommand(0xD3) || !Ps2WriteData(in.U8())) // into the aux output buffer
      __builtin_trap();
    __PcMouseHWISR();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzBytes in(data, size);
  const std::uint8_t mode = in.U8();
  const std::size_t chunk = in.U8() % 16 + 1;
  const int device = mode & 3;
  const int state = (mode >> 2) % 3 + 1;
  if (device == 3)
    Mouse(in, state == 1);
  else
    Touch(in, device, state, chunk);
  return 0;
}
