/*
 * Drives the LED and the brightness control by rewriting one output port. Signal changes start
 * from the shadow byte, not from the hardware, so the other lines keep their level. The net number
 * of brightness steps since the last save is counted, which lets a restore walk back.
 */
#include "setup/drivers/do_port.h"

#include "host/hw/port_bus.h"
#include "host/kernel/clock.h"

namespace {

constexpr unsigned short kPort = 0x294;
constexpr UCHAR kLed = 0x01;
constexpr UCHAR kStep = 0x02;
constexpr UCHAR kBrighter = 0x04;
constexpr UCHAR kSelect = 0x08;
constexpr WORD kBlinkTimer = 1;
// The brightness control needs this long between the edges it acts on.
constexpr DWORD kStepPauseMs = 20;
constexpr DWORD kStorePauseMs = 10;

} // namespace

// Built before main; the constructor touches nothing but the object.
DOPort OutPort;

DOPort::DOPort() : PegThing(0, FF_NONE) {}

void DOPort::Init() {
  OutPort(shadow_);
  LedOff();
}

void DOPort::OutPort(UCHAR b) {
  shadow_ = b;
  _outp(kPort, b);
}

void DOPort::SetSig(UCHAR mask) {
  OutPort(static_cast<UCHAR>(InPort() | mask));
}

void DOPort::ResetSig(UCHAR mask) {
  OutPort(static_cast<UCHAR>(InPort() & ~mask));
}

void DOPort::Step(bool brighter) {
  if (brighter)
    SetSig(kBrighter);
  else
    ResetSig(kBrighter);
  // Select falls first, so the falling step edge finds it low and counts. Select then rises while
  // step is still low, so nothing is stored; raising step last readies the next edge.
  ResetSig(kSelect);
  ResetSig(kStep);
  SetSig(kSelect);
  SetSig(kStep);
  steps_ += brighter ? 1 : -1;
  Sleep(kStepPauseMs);
}

void DOPort::IncrBright(int n) {
  for (int i = 0; i < n; ++i)
    Step(true);
}

void DOPort::DecrBright(int n) {
  for (int i = 0; i < n; ++i)
    Step(false);
}

void DOPort::SaveBright() {
  // Step rests high between calls, so this rise of select stores the setting.
  ResetSig(kSelect);
  Sleep(kStorePauseMs);
  SetSig(kSelect);
  steps_ = 0;
}

void DOPort::RestoreBright() {
  // The count is passed by value, so the loop bound holds while Step changes steps_: from 3, three
  // steps down reach 0.
  if (steps_ > 0)
    DecrBright(steps_);
  else if (steps_ < 0)
    IncrBright(-steps_);
  steps_ = 0;
}

void DOPort::LedOn() {
  KillTimer(kBlinkTimer);
  blink_ = 0;
  ResetSig(kLed);
}

void DOPort::LedOff() {
  KillTimer(kBlinkTimer);
  blink_ = 0;
  SetSig(kLed);
}

int DOPort::Message(const PegMessage &message) {
  if (message.type == PM_TIMER) {
    OutPort(static_cast<UCHAR>(InPort() ^ kLed));
    return 0;
  }
  return PegThing::Message(message);
}
