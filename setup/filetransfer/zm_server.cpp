#include "setup/filetransfer/zm_server.h"

#include "host/kernel/console.h"
#include "host/kernel/file_system.h"
#include "host/kernel/kernel.h"
#include "setup/filetransfer/com_port.h"
#include "setup/filetransfer/zm_commands.h"
#include "setup/filetransfer/zm_protocol.h"
#include "setup/filetransfer/zm_transfer.h"

namespace {

constexpr int kIdleMs = 3000;
constexpr int kExchangeMs = 7000;
constexpr int kOverMs = 1000;
constexpr int kMaxTimeouts = 4;
constexpr int kPriority = 6;

HANDLE gThread = nullptr;

bool Stopping() {
  return ComPortStopRequested();
}

// Waits for one "O" of the peer's closing "OO". A sender that ends at once
// may lose them on the way; the start of a header ends the wait and is kept,
// so that a sender starting right after is answered.
bool ReadO() {
  for (;;) {
    const int c = CommRxRaw(kOverMs);
    if (c < 0)
      return false;
    if (c == 'O')
      return true;
    if (c == ZPAD) {
      CommRxPutBack(c);
      return false;
    }
  }
}

// The sender's ZSINIT: its attention string, which the panel never needs,
// and whether control characters must be escaped from now on. A damaged
// one is asked for again.
int ReceiveSenderInit() {
  const bool escape = (rxd_header[ZF0] & ESCCTL) != 0;
  std::size_t len = 0;
  int end = 0;
  const int result = CommRxData(zm_rx_buffer, kRxBufferSize, len, end);
  if (result == ZM_ABORT)
    return result;
  if (result < 0) {
    CommTxZNak();
    return result;
  }
  if (escape)
    zm_escape_session(true);
  CommTxPosHeader(ZACK, 0);
  return ZACK;
}

} // namespace

void ZModemExchange() {
  int timeouts = 0;
  for (;;) {
    const int type = CommRxHeader(kExchangeMs);
    switch (type) {
    case ZRQINIT:
      // A sender starting (again): the panel's ZRINIT was lost, or a new one
      // follows one that broke off.
      tx_zrinit();
      break;
    case ZSINIT:
      if (ReceiveSenderInit() == ZM_ABORT)
        return;
      break;
    case ZRINIT:
      // A receiver still waiting after a GETFILE: nothing is owed to it.
      break;
    case ZFILE: {
      const int result = receive_file();
      if (result == ZM_ABORT)
        return;
      // Received, or the sender started again: ZRINIT. Skipped, or the
      // file information was damaged and ZNAK asked for it again: the
      // sender's next header.
      if (result == 0 || result == ZM_RESTART)
        tx_zrinit();
      break;
    }
    case ZCOMMAND:
      if (receive_command() != ZCOMPL)
        return;
      break;
    case ZM_TIMEOUT:
      if (++timeouts >= kMaxTimeouts || Stopping())
        return;
      break;
    case ZM_ABORT:
      return;
    case ZFIN:
      if (!Stopping()) {
        CommTxPosHeader(ZFIN, 0);
        if (ReadO())
          ReadO();
      }
      return;
    default:
      CommTxPosHeader(ZCOMPL, 0);
      if (Stopping())
        return;
    }
  }
}

namespace {

DWORD ServerThread(LPVOID) {
  EtsSetThreadDebugName(GetCurrentThread(), "ZModem");
  EtsSelectFileSystem(0);
  EtsSelectConsole(1);
  junk_pathnames = 0;
  while (!Stopping()) {
    zm_reset_receiver();
    zm_escape_session(false);
    zm_clear_capabilities();
    if (CommRxHeader(kIdleMs) != ZRQINIT)
      continue;
    tx_zrinit();
    if (Stopping())
      break;
    ZModemExchange();
  }
  Cleanup();
  return 0;
}

} // namespace

void Cleanup() {
  ComPortClose();
}

int StartZModem(int port, int baud) {
  ComPortRequestStop(false);
  if (!ComPortOpen(port))
    return 1;
  // One stop bit: the usual frame of the PC side, and the faster one.
  if (!ComPortSet(baud, 'N', 8, 0, 0)) {
    ComPortClose();
    return 2;
  }
  gThread = CreateThread(nullptr, 0, ServerThread, nullptr, 0, nullptr);
  if (!gThread) {
    ComPortClose();
    return 3;
  }
  SetThreadPriority(gThread, kPriority);
  return 0;
}

void EndZModem() {
  if (!gThread)
    return;
  ComPortRequestStop(true);
  WaitForSingleObject(gThread, INFINITE);
  CloseHandle(gThread);
  gThread = nullptr;
}
