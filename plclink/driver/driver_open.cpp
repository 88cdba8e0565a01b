/*
 * Brings the driver up and takes it down as a whole. Open builds the channels, the settings, the
 * cleared tables, the kernel objects and then the two threads, and a step that fails releases what
 * the earlier ones acquired. Close stops the threads first, because they use the tables, events
 * and channels it frees afterwards. The stop flag tells the threads to leave, and the alive flags
 * tell the caller that they have.
 */
#include "plclink/driver/driver_open.h"

#include <cstring>

#include "host/kernel/clock.h"
#include "host/kernel/sync.h"
#include "host/kernel/threads.h"
#include "plclink/driver/block_channels.h"
#include "plclink/driver/driver_com.h"
#include "plclink/driver/driver_settings.h"
#include "plclink/driver/driver_timeouts.h"
#include "plclink/driver/request_packs.h"
#include "plclink/driver/variable_lists.h"

std::atomic<std::uint32_t> DriverStopFlag;
std::atomic<std::uint32_t> TxAliveFlag;
std::atomic<std::uint32_t> RxAliveFlag;
HANDLE RxWakeEvent;
HANDLE TimeoutEventA;
HANDLE TimeoutEventB;
HANDLE TxWaitEvent;
HANDLE RxWaitEvent;

namespace {

char DriverStatusText[80];
bool DriverIsOpen;
HANDLE TxThread;
HANDLE RxThread;

// Clearing the handle makes a second call harmless, and code that tests an event for null before
// setting it then skips it.
void CloseKernelHandle(HANDLE &handle) {
  if (handle)
    CloseHandle(handle);
  handle = nullptr;
}

void CloseSyncObjects() {
  for (HANDLE *handle : {&RequestEvent, &RxWakeEvent, &TimeoutEventA, &TimeoutEventB, &TxWaitEvent,
                         &RxWaitEvent, &DriverMutex})
    CloseKernelHandle(*handle);
}

// Tries all seven objects before it checks them, so on false some may exist; the caller must then
// run CloseSyncObjects, which skips the null ones.
bool CreateSyncObjects() {
  DriverMutex = CreateMutex(nullptr, FALSE, nullptr);
  RequestEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  RxWakeEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  TxWaitEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  RxWaitEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Manual reset keeps these two signalled until the next start, so one release lets every waiter
  // through.
  TimeoutEventA = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  TimeoutEventB = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  return DriverMutex && RequestEvent && RxWakeEvent && TxWaitEvent && RxWaitEvent &&
         TimeoutEventA && TimeoutEventB;
}

// The alive flag is set before the thread runs, so that a thread that ends
// at once cannot leave it set.
HANDLE StartDriverThread(LPTHREAD_START_ROUTINE body, std::atomic<std::uint32_t> &alive) {
  alive = 1;
  HANDLE thread = CreateThread(nullptr, kDriverThreadStack, body, nullptr, 0, nullptr);
  if (!thread) {
    alive = 0;
    return nullptr;
  }
  SetThreadPriority(thread, kDriverThreadPriority);
  return thread;
}

// Stops both threads: the stop flag, then every event they may wait on,
// again and again until both have left.
void StopDriverThreads() {
  DriverStopFlag = 1;
  // A thread can reset or use up a signal before its next wait, as the TX thread does with both
  // time-out events when it starts, so the events are set again in each round.
  while (TxAliveFlag || RxAliveFlag) {
    for (HANDLE event : {RequestEvent, RxWakeEvent, TimeoutEventA, TimeoutEventB})
      SetEvent(event);
    Sleep(10);
  }
  // The flags clear just before the thread functions return; the handles
  // tell when the threads have really ended.
  for (HANDLE *thread : {&TxThread, &RxThread}) {
    if (*thread)
      WaitForSingleObject(*thread, INFINITE);
    CloseKernelHandle(*thread);
  }
}

} // namespace

std::int16_t DrvOpen(DriverConfig *config, std::uint32_t blockChannels, std::uint32_t printConfig) {
  // A second Open succeeds without looking at its arguments; new settings need a Close first.
  if (DriverIsOpen)
    return 0;
  if (!config)
    return -7;
  if (!DrvChannelsCreate(blockChannels))
    return -5;
  const std::int16_t settings = DriverSettingsRead(*config, printConfig);
  if (settings != 0) {
    DrvChannelsRelease();
    return settings;
  }
  std::memset(DriverStatusText, 0, sizeof DriverStatusText);
  DrvPacksReset();
  DrvListsReset();
  // The last Close left this at 1, and new threads would end at once if it stayed set. No thread
  // runs yet, so the resets here need no lock.
  DriverStopFlag = 0;
  DrvTimeoutsReset();
  if (!CreateSyncObjects()) {
    CloseSyncObjects();
    DrvChannelsRelease();
    return -5;
  }
  RxThread = StartDriverThread(DriverRxThread, RxAliveFlag);
  // If RX did not start, TX is not tried, and StopDriverThreads finds no thread to wait for. If
  // only TX failed, it ends the running RX thread.
  TxThread = RxThread ? StartDriverThread(DriverTxThread, TxAliveFlag) : nullptr;
  if (!TxThread) {
    StopDriverThreads();
    CloseSyncObjects();
    DrvChannelsRelease();
    return -5;
  }
  DriverIsOpen = true;
  return 0;
}

std::int16_t DrvClose() {
  if (!DriverIsOpen)
    return 0;
  StopDriverThreads();
  DrvListsFree();
  DrvPacksFree();
  CloseSyncObjects();
  // The result is kept until the cleanup is done, so a failure here cannot leave the driver half
  // open.
  const std::int16_t com = DrvComClose();
  DrvChannelsRelease();
  DriverIsOpen = false;
  return com != 0 ? kResultCloseFailed : 0;
}

char *DrvGetStatusText() {
  return DriverStatusText;
}
