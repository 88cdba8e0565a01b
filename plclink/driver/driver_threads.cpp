// The driver's two threads. The TX thread brings the soft PLC up, serves the
// HMI's requests once the PLC is ready and takes the PLC down at Close; the
// RX thread only waits for Close.
#include <atomic>
#include <cstdint>

#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "plclink/driver/driver_open.h"
#include "plclink/driver/driver_settings.h"
#include "plclink/driver/driver_timeouts.h"
#include "plclink/driver/plc_system.h"
#include "plclink/driver/plc_transfer.h"
#include "plclink/driver/request_packs.h"
#include "plclink/driver/tx_service.h"

namespace {

constexpr DWORD kReadyPollMs = 1000;

// Read by the RX thread while the TX thread may close it.
std::atomic<HANDLE> TxStatusEvent;

void DriverTxTask() {
  StartPlcSystem(&SegmentCell[0], &SegmentCell[1], &SegmentCell[2], &SegmentCell[3],
                 &SegmentCell[4], &DriverSettingsRecord);
  // Close also ends this wait (it sets RequestEvent), so a PLC that never
  // becomes ready cannot hold Close up; requests queued meanwhile stay queued.
  while (PlcReadyFlag != 1 && !DriverStopFlag)
    WaitForSingleObject(RequestEvent, kReadyPollMs);
  while (!DriverStopFlag) {
    DriverTxServe();
    if (!DriverStopFlag)
      DrvTxWait(0);
  }
  StopPlcSystem();
  for (std::uint32_t *&cell : SegmentCell)
    cell = nullptr;
}

} // namespace

DWORD DriverTxThread(LPVOID) {
  ResetEvent(TimeoutEventA);
  ResetEvent(TimeoutEventB);
  EtsSetThreadDebugName(GetCurrentThread(), "Driver: Task TX");
  HANDLE txStatus = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  EtsSetDebugName(txStatus, "TX_STATUS_HS");
  TxStatusEvent = txStatus;
  DriverTxTask();
  CloseHandle(TxStatusEvent.exchange(nullptr));
  TxAliveFlag = 0;
  return 0;
}

DWORD DriverRxThread(LPVOID) {
  EtsSetThreadDebugName(GetCurrentThread(), "Driver: Task RX");
  HANDLE rxStatus = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  EtsSetDebugName(rxStatus, "RX_STATUS_HS");
  const HANDLE events[] = {rxStatus, RxWakeEvent};
  while (!DriverStopFlag) {
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
      ResetEvent(rxStatus);
      if (HANDLE txStatus = TxStatusEvent)
        SetEvent(txStatus);
    }
  }
  CloseHandle(rxStatus);
  RxAliveFlag = 0;
  return 0;
}
