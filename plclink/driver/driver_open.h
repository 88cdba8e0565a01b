#pragma once
// Open turns the loaded plug-in into a running driver: settings, request
// tables, the threads "Driver: Task TX" and "Driver: Task RX" and with them
// the soft PLC. Close undoes all of it.

#include <atomic>
#include <cstdint>

#include "host/hmi/hmi_abi.h"
#include "host/kernel/win_types.h"

constexpr std::uint32_t kDriverThreadStack = 8192;
constexpr int kDriverThreadPriority = 6;
constexpr std::int16_t kResultCloseFailed = -4;

extern std::atomic<std::uint32_t> DriverStopFlag;
extern std::atomic<std::uint32_t> TxAliveFlag;
extern std::atomic<std::uint32_t> RxAliveFlag;
extern HANDLE RxWakeEvent;   // auto-reset: wakes the RX thread
extern HANDLE TimeoutEventA; // manual-reset events of the two time-outs
extern HANDLE TimeoutEventB;
extern HANDLE TxWaitEvent; // auto-reset events of the timed waits
extern HANDLE RxWaitEvent;

std::int16_t DrvOpen(DriverConfig *config, std::uint32_t blockChannels, std::uint32_t printConfig);
std::int16_t DrvClose();
char *DrvGetStatusText();

// Thread bodies, started by DrvOpen.
DWORD DriverTxThread(LPVOID);
DWORD DriverRxThread(LPVOID);
