/*
 * Offers serial ports as kernel handles on top of SerialLine. Opening claims the port's lease,
 * builds an EtsSerialPort, whose constructor starts the line's threads, and puts it in the handle
 * table; later calls look the port up by handle and keep a shared reference while they work.
 * Received bytes and the transmit-empty notice come back from the line's threads through
 * SerialSink and reach the caller's callbacks with the interrupt lock held.
 */
#include "host/kernel/serial_driver.h"

#include <atomic>
#include <memory>

#include "host/kernel/clock.h"
#include "host/kernel/handles.h"
#include "host/kernel/interrupts.h"
#include "host/kernel/serial_line.h"
#include "host/kernel/serial_ports.h"

namespace host {
namespace {

constexpr std::size_t kTransmitQueue = 4096;

// The frame and modem lines a control word stands for.
LineSettings FromControl(LineSettings s, DWORD control) {
  s.dataBits = static_cast<BYTE>(5 + (control & 0x03));
  // The stored code counts half bits beyond one stop bit: 0 for 1, 1 for 1.5, 2 for 2.
  s.stopBits = (control & 0x04) ? (s.dataBits == 5 ? 1 : 2) : 0;
  static const BYTE kParity[] = {1, 2, 3, 4}; // odd, even, mark, space
  s.parity = (control & 0x08) ? kParity[(control >> 4) & 0x03] : 0;
  s.breakOn = (control & 0x40) != 0;
  s.dtr = (control & 0x100) != 0;
  s.rts = (control & 0x200) != 0;
  return s;
}

// The control word of a port's present settings.
DWORD ToControl(const LineSettings &s) {
  // Each entry holds the parity-on bit and the kind above it: even is 0x08 | 1 << 4 = 0x18.
  static const DWORD kParity[] = {0x00, 0x08, 0x18, 0x28, 0x38}; // none, odd, even, mark, space
  return static_cast<DWORD>(s.dataBits - 5) | (s.stopBits != 0 ? 0x04 : 0) |
         kParity[s.parity <= 4 ? s.parity : 0] | (s.breakOn ? 0x40 : 0) | (s.dtr ? 0x100 : 0) |
         (s.rts ? 0x200 : 0);
}

class EtsSerialPort final : public KernelObject, private SerialSink {
public:
  EtsSerialPort(std::unique_ptr<SerialLease> lease, LPVOID context,
                const SerialCallbacks &callbacks)
      : line_(std::move(lease), kTransmitQueue), control_(ToControl(line_.Settings())),
        context_(context), callbacks_(callbacks) {
    // Last, since the threads may call back at once, even before EtsSerialOpen has returned the
    // handle.
    line_.Start(this);
  }
  // Members are destroyed in reverse order, callbacks_ before line_, so the threads must end here,
  // while what they use still exists.
  ~EtsSerialPort() override { line_.Stop(); }

  SerialLine &Line() { return line_; }
  DWORD Control() const { return control_; }
  void SetControl(DWORD control) {
    control_ = control;
    line_.Apply(FromControl(line_.Settings(), control));
  }

private:
  void Received(const BYTE *bytes, std::size_t count) override {
    if (!callbacks_.receive)
      return;
    InterruptGuard interruptsOff;
    // The callback may close the port and so destroy this object; no member may be used after it
    // returns.
    callbacks_.receive(context_, static_cast<DWORD>(count), bytes);
  }
  void TransmitEmpty() override {
    if (!callbacks_.transmitEmpty)
      return;
    InterruptGuard interruptsOff;
    callbacks_.transmitEmpty(context_);
  }

  SerialLine line_;
  std::atomic<DWORD> control_; // as last set, bits the line does not model included
  LPVOID context_;
  // A copy, so the caller's record may go after the open; what context_ points to must last until
  // the close.
  SerialCallbacks callbacks_;
};

std::shared_ptr<EtsSerialPort> Find(HANDLE port) {
  auto found = HandleLookupAs<EtsSerialPort>(port);
  if (!found)
    SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

} // namespace
} // namespace host

using host::EtsSerialPort;
using host::Find;

extern "C" int EtsSerialGetPortnum(LPCSTR name) {
  return host::ComPortNumber(name);
}

extern "C" HANDLE EtsSerialOpen(int portnum, LPVOID context, const SerialCallbacks *callbacks) {
  if (!callbacks || callbacks->size != sizeof(SerialCallbacks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  std::unique_ptr<host::SerialLease> lease = host::ClaimSerialPort(portnum, error);
  if (!lease) {
    SetLastError(error);
    return nullptr;
  }
  return host::HandleInsert(std::make_shared<EtsSerialPort>(std::move(lease), context, *callbacks));
}

extern "C" BOOL EtsSerialSetSpeed(HANDLE port, DWORD speed) {
  auto p = Find(port);
  if (!p)
    return FALSE;
  if (speed == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  host::LineSettings s = p->Line().Settings();
  s.baud = speed;
  p->Line().Apply(s);
  return TRUE;
}

extern "C" DWORD EtsSerialGetSpeed(HANDLE port) {
  auto p = Find(port);
  return p ? p->Line().Settings().baud : 0;
}

extern "C" BOOL EtsSerialSetControl(HANDLE port, DWORD control) {
  auto p = Find(port);
  if (!p)
    return FALSE;
  p->SetControl(control);
  return TRUE;
}

extern "C" DWORD EtsSerialGetControl(HANDLE port) {
  auto p = Find(port);
  // 0 is also a valid word (5 data bits, DTR and RTS off), so it does not prove a bad handle.
  return p ? p->Control() : 0;
}

extern "C" int EtsSerialTransmit(HANDLE port, int count, const BYTE *bytes) {
  auto p = Find(port);
  if (!p)
    return -1;
  if (count <= 0 || !bytes)
    return 0;
  return static_cast<int>(
      p->Line().Transmit(bytes, static_cast<std::size_t>(count), host::kClockNever));
}

int host::SerialTransmitDrained(HANDLE port, int count, const BYTE *bytes, DWORD timeoutMs) {
  auto p = Find(port);
  if (!p || count < 0 || (count > 0 && !bytes))
    return 0;
  // One deadline covers both steps: if queueing takes 30 of 100 ms, 70 are left to drain.
  std::uint64_t deadline = host::ClockNowMs() + timeoutMs;
  std::size_t taken = p->Line().Transmit(bytes, static_cast<std::size_t>(count), deadline);
  if (taken != static_cast<std::size_t>(count))
    return 0;
  return p->Line().WaitDrained(deadline) ? 1 : 0;
}

extern "C" BOOL EtsSerialClose(HANDLE port) {
  auto p = Find(port);
  if (!p)
    return FALSE;
  // Stopped explicitly, as a call still running on another thread may keep the object alive after
  // its handle is gone, and the destructor would come too late.
  p->Line().Stop();
  host::HandleRemove(port);
  return TRUE;
}
