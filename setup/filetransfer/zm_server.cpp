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

// Waits for one "O" of the peer's closing "OO".
bool ReadO() {
  for (;;) {
    const int c = CommRxRaw(kOverMs);
    if (c < 0)
      return false;
    if (c == 'O')
      return true;
  }
}

// One exchange, from the panel's ZRINIT to its end.
void Exchange() {
  int timeouts = 0;
  for (;;) {
    const int type = CommRxHeader(kExchangeMs);
    switch (type) {
    case ZFILE: {
      const int result = receive_file();
      if (result == ZSKIP)
        break;
      if (result != 0)
        return;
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

DWORD ServerThread(LPVOID) {
  EtsSetThreadDebugName(GetCurrentThread(), "ZModem");
  EtsSelectFileSystem(0);
  EtsSelectConsole(1);
  junk_pathnames = 0;
  while (!Stopping()) {
    zm_reset_receiver();
    if (CommRxHeader(kIdleMs) != ZRQINIT)
      continue;
    tx_zrinit();
    if (Stopping())
      break;
    Exchange();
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
