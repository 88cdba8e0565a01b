#pragma once
// Request packs: every read or write the HMI asks for becomes one of 256
// numbered packs, queued under DriverMutex and served in order by the TX
// thread, which stores the results (or an error) and calls the HMI back.

#include <cstdint>

#include "host/hmi/hmi_abi.h"
#include "host/kernel/win_types.h"

enum DriverPackState : std::uint32_t {
  kPackIdle = 0,
  kPackQueued = 1,
  kPackDone = 2,
  kPackTimedOut = 3,
  kPackError = 4,
};

// What a pack asks for, written when it is queued.
struct PackRequest {
  std::uint32_t write = 0;  // 1 write, 0 read
  std::uint32_t single = 1; // 1 single variable, 0 list read
  double *values = nullptr; // owned copy of a write's values
  std::uint16_t group = 0;  // the variable's group, or the list id of a list read
  std::uint32_t offset = 0;
  std::uint32_t bit = 0;
  std::uint16_t index = 0;
  std::uint16_t area = 0;
  std::uint16_t format = 0;
  std::uint16_t count = 0;
  RequestNotifier *notifier = nullptr;
  std::uint8_t tag = 0;
  std::uint8_t channel = 255; // 255 for HMI requests, else a block channel
};

// What the TX thread made of it.
struct PackStatus {
  double *results = nullptr; // values, or the error values of a failed pack
  std::uint16_t valueCount = 0;
  std::uint16_t errorCount = 0;
  std::uint32_t state = kPackIdle;
  std::uint16_t parts = 0;
  std::uint16_t partsDone = 0;
};

struct DriverPack {
  PackRequest request;
  PackStatus status;
};

constexpr unsigned kPackCount = 256;
constexpr unsigned kErrorTextCount = 256;
constexpr unsigned kErrorTextSize = 255;

// Error codes of a failed part; the index into ErrorNames.
constexpr double kErrorUnknown = 0;
constexpr double kErrorProtocol = 1;

// Pack numbers and errors travel as 16-bit results.
constexpr std::int16_t kResultTimeout = -1;
constexpr std::int16_t kResultNoMemory = -5;
constexpr std::int16_t kResultNullPointer = -7;
constexpr std::int16_t kResultNotInUse = -9;
constexpr std::int16_t kResultFailed = -12;
constexpr std::int16_t kResultQueued = -13;
constexpr std::int16_t kResultZeroValue = -16;
constexpr std::int16_t kResultTooMany = -18;
constexpr std::int16_t kResultNotReady = -129;

extern DriverPack DriverPacks[kPackCount];
extern std::uint8_t QueueWriteIndex; // number of the last queued pack
extern std::uint8_t QueueReadIndex;  // number of the last retired pack
extern HANDLE DriverMutex;           // re-entrant for its owner
extern HANDLE RequestEvent;          // auto-reset: set at every queueing
extern char DriverErrorText[kErrorTextCount][kErrorTextSize];
extern std::uint8_t ErrorTextIndex;

// Holds DriverMutex for a scope. Holds nest on one thread; only the
// outermost one waits for and releases the kernel mutex.
class DriverLock {
public:
  DriverLock();
  ~DriverLock();
  DriverLock(const DriverLock &) = delete;
  DriverLock &operator=(const DriverLock &) = delete;

private:
  HANDLE mutex_; // null for a nested hold
  bool held_;
};

// Open: every pack idle, the queue and the error-text ring empty.
void DrvPacksReset();
// Close: frees every pack's results and value copies.
void DrvPacksFree();

// Queues a request to be served in `parts` parts; returns its pack number.
std::uint8_t DrvQueuePack(const PackRequest &request, std::uint16_t parts);
// The TX thread completes a part with values, or fails it with error codes.
// Both are discarded for a pack that is no longer queued.
std::int16_t DrvPackStore(std::uint8_t pack, const double *values, std::uint16_t count);
std::int16_t DrvPackError(std::uint8_t pack, const double *errorValues, std::uint16_t count);
// Calls the pack's notifier; false when there is none.
bool DrvNotifyDone(std::uint8_t pack, std::int32_t status);
// Writes an error text into the next ring slot and returns the slot's index.
std::uint8_t DrvErrorTextStore(double code, unsigned area, unsigned format, std::uint32_t offset);

std::uint16_t DrvStartRead(VarDescriptor *var, std::uint16_t index, std::uint16_t count,
                           std::uint8_t tag, RequestNotifier *notifier);
std::uint16_t DrvStartWrite(double *values, std::uint16_t count, VarDescriptor *var,
                            std::uint16_t index, std::uint8_t tag, RequestNotifier *notifier);
std::int16_t DrvGetReadValues(std::uint8_t pack, double *values, std::uint16_t max);
std::int16_t DrvGetErrorValues(std::uint8_t pack, double *values, std::uint16_t max);
std::int16_t DrvGetErrorText(double errorValue, char *text, std::uint16_t size);
std::int16_t DrvCheckResultValue(std::uint8_t pack);
std::int16_t DrvGetRequestStatus(std::uint8_t pack);
