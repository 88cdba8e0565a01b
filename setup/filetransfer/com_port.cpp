/*
 * Connects one serial port to the file-transfer code through a byte ring. The driver's receive
 * callback fills the ring in interrupt context, and the reading calls empty it one byte at a time,
 * while transmitted bytes go straight to the driver. Opening saves the port's settings and closing
 * puts them back, so ComPortSet belongs between the two. The stop flag is independent of the port
 * and stays set until it is cleared.
 */
#include "setup/filetransfer/com_port.h"

#include <atomic>
#include <cstdio>

#include "host/kernel/clock.h"
#include "setup/filetransfer/zm_timer.h"
#include "setup/pages/sys_page_status.h"

ZQUEUE zm_receive_queue;

namespace {

const SerialCallbacks kCallbacks = {sizeof(SerialCallbacks), ComPortTxEmpty, ComPortRxData,
                                    ComPortLineStatus, ComPortModemStatus};

HANDLE gPort = nullptr;
DWORD gSavedSpeed = 0;
DWORD gSavedControl = 0;
TIMER gRxTimer;
std::atomic<bool> gStop{false};

} // namespace

int ComPortOpen(int port) {
  if (gPort) {
    EtsSerialClose(gPort);
    gPort = nullptr;
  }
  // The ring must be ready before the port opens, since the callback may insert bytes from then
  // on.
  zqueue_init(&zm_receive_queue);
  char name[16];
  std::snprintf(name, sizeof name, "COM%d", port);
  HANDLE opened = EtsSerialOpen(EtsSerialGetPortnum(name), &zm_receive_queue, &kCallbacks);
  if (!opened)
    return 0;
  gPort = opened;
  gSavedSpeed = EtsSerialGetSpeed(gPort);
  gSavedControl = EtsSerialGetControl(gPort);
  return 1;
}

std::uint32_t ComPortControlWord(char parity, short dataBits, short stopBits, int extra) {
  // Data bits 5 to 8 become 0 to 3. For example 8, 'N', 1 stop bit passed as 0 and extra set give
  // 0x303; 7, 'E' and a non-zero stopBits without extra give 0x1E.
  std::uint32_t word =
      dataBits >= 5 && dataBits <= 8 ? static_cast<std::uint32_t>(dataBits - 5) : 0;
  if (stopBits != 0)
    word |= 0x04;
  switch (parity) {
  case 'O':
    word |= 0x08;
    break;
  case 'E':
    word |= 0x18;
    break;
  case 'M':
    word |= 0x28;
    break;
  case 'S':
    word |= 0x38;
    break;
  default:
    break;
  }
  if (extra != 0)
    word |= 0x300;
  return word;
}

int ComPortSet(int baud, char parity, short dataBits, short stopBits, int extra) {
  // The speed is set first and stays changed if the driver then refuses the control word.
  if (!gPort || baud <= 0 || !EtsSerialSetSpeed(gPort, static_cast<DWORD>(baud)))
    return 0;
  return EtsSerialSetControl(gPort, ComPortControlWord(parity, dataBits, stopBits, extra)) ? 1 : 0;
}

void ComPortClose() {
  if (!gPort)
    return;
  EtsSerialSetSpeed(gPort, gSavedSpeed);
  EtsSerialSetControl(gPort, gSavedControl);
  EtsSerialClose(gPort);
  gPort = nullptr;
}

bool ComPortIsOpen() {
  return gPort != nullptr;
}

int ComPortTxEmpty(void *) {
  return 0;
}

void ComPortRxData(void *context, DWORD count, const BYTE *bytes) {
  auto *ring = static_cast<ZQUEUE *>(context);
  for (DWORD i = 0; i < count; ++i)
    if (zqueue_insert(ring, bytes[i]) != 0)
      return; // full: the protocol's checks and repositioning recover the rest
}

void ComPortLineStatus(void *, BYTE) {}
void ComPortModemStatus(void *, BYTE) {}

int ComPortRxChar(int timeoutMs) {
  gRxTimer.setDelay(timeoutMs > 0 ? static_cast<std::uint32_t>(timeoutMs) : 0);
  // Tested before the ring is looked at, so a zero time-out returns -1 even with a byte queued;
  // ComPortRxPending serves that case.
  if (gRxTimer.expired() || gStop.load(std::memory_order_acquire)) {
    UpdateSerialStatus(false);
    return -1;
  }
  int emptyLooks = 0;
  for (;;) {
    const int byte = zqueue_extract(&zm_receive_queue);
    if (byte >= 0) {
      UpdateSerialStatus(true);
      return byte;
    }
    // Equality makes the idle report happen once per wait, at the third empty look, so short gaps
    // between bytes do not show.
    if (++emptyLooks == 3)
      UpdateSerialStatus(false);
    Sleep(1);
    // A byte that arrives during the last sleep is not lost; it stays in the ring for the next
    // call.
    if (gRxTimer.expired() || gStop.load(std::memory_order_acquire)) {
      UpdateSerialStatus(false);
      return -1;
    }
  }
}

int ComPortRxPending() {
  return zqueue_extract(&zm_receive_queue);
}

bool ComPortTxChar(int byte) {
  const BYTE b = static_cast<BYTE>(byte);
  return gPort && EtsSerialTransmit(gPort, 1, &b) == 1;
}

void ComPortRequestStop(bool stop) {
  gStop.store(stop, std::memory_order_release);
}

bool ComPortStopRequested() {
  return gStop.load(std::memory_order_acquire);
}
