/*
 * Keeps the numbered packs in which variable requests wait for their answers. DrvStartRead and
 * DrvStartWrite fill a request and DrvQueuePack puts it into the next pack and signals the event.
 * DrvPackStore or DrvPackError later settles the pack and notifies the requester, who fetches
 * values or error values once, which makes the pack idle again. Pack contents and states are
 * shared between threads, so the functions that queue, settle and fetch hold DriverLock. Error
 * texts live in a ring of their own, and the error value handed out is the number of a text's
 * slot.
 */
#include "plclink/driver/request_packs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/kernel/sync.h"
#include "plclink/driver/driver_timeouts.h"
#include "plclink/driver/plc_formats.h"
#include "plclink/driver/variable_lists.h"

DriverPack DriverPacks[kPackCount];
std::uint8_t QueueWriteIndex;
std::uint8_t QueueReadIndex;
HANDLE DriverMutex;
HANDLE RequestEvent;
char DriverErrorText[kErrorTextCount][kErrorTextSize];
std::uint8_t ErrorTextIndex;

namespace {

const char *const ErrorNames[] = {"Unknown error", "Protocol error"};

// Only a code that truncates to 1 has a name of its own; any other code reads as unknown.
const char *ErrorName(double code) {
  const std::int64_t index = TruncateToInt64(code);
  return index == 1 ? ErrorNames[1] : ErrorNames[0];
}

void FreeResults(PackStatus &status) {
  delete[] status.results;
  status.results = nullptr;
  status.valueCount = 0;
  status.errorCount = 0;
}

// Hands out at most max of the pack's results and frees them. Results that
// need no cast are copied as bytes: a list's thousands of values would
// otherwise each pass through the FPU, which the emulator makes dear.
std::uint16_t TakeResults(PackStatus &status, std::uint16_t available, double *values,
                          std::uint16_t max, std::uint16_t format, bool normalize) {
  // Values beyond max are lost, because all results are freed below: with 10 available and max 4,
  // four are copied and six dropped.
  const std::uint16_t n = std::min(available, max);
  if (normalize) {
    for (std::uint16_t i = 0; i < n; ++i)
      values[i] = ValueNormalize(format, status.results[i]);
  } else if (n > 0) {
    std::memcpy(values, status.results, n * sizeof(double));
  }
  FreeResults(status);
  return n;
}

// How deep the calling thread holds DriverMutex. The TX thread stores a
// list's blocks and the runtime fetches from inside the completion call with
// the mutex held already; a kernel wait for a mutex the thread owns would
// cost more than the work it guards.
thread_local unsigned DriverLockDepth = 0;

} // namespace

// Before Open there is no mutex and nothing to guard against.
DriverLock::DriverLock() : mutex_(DriverMutex) {
  // A nested lock only counts. Clearing mutex_ makes its destructor skip the release, so the
  // outermost lock alone gives the mutex back.
  if (DriverLockDepth > 0) {
    mutex_ = nullptr;
    held_ = true;
  } else {
    const DWORD result = WaitForSingleObject(mutex_, INFINITE);
    // An abandoned mutex still passes to the waiting thread, so it counts as held and must be
    // released.
    held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  }
  if (held_)
    ++DriverLockDepth;
}

DriverLock::~DriverLock() {
  if (!held_)
    return;
  --DriverLockDepth;
  if (mutex_)
    ReleaseMutex(mutex_);
}

void DrvPacksReset() {
  // The packs are freed before the indexes restart. The first pack queued afterwards is number 1,
  // since DrvQueuePack increments first.
  DrvPacksFree();
  QueueWriteIndex = 0;
  QueueReadIndex = 0;
  std::memset(DriverErrorText, 0, sizeof DriverErrorText);
  ErrorTextIndex = 0;
}

void DrvPacksFree() {
  for (DriverPack &pack : DriverPacks) {
    FreeResults(pack.status);
    // The pack owns the copied write values. They must go before the assignment below, which
    // overwrites the pointer.
    delete[] pack.request.values;
    pack = DriverPack{};
  }
}

std::uint8_t DrvQueuePack(const PackRequest &request, std::uint16_t parts) {
  DriverLock lock;
  // The 8-bit index wraps from 255 to 0, so pack numbers are reused in a ring.
  const std::uint8_t number = ++QueueWriteIndex;
  DriverPack &pack = DriverPacks[number];
  // The results of the pack's previous use were not fetched in time.
  FreeResults(pack.status);
  pack.request = request;
  pack.status.parts = parts;
  pack.status.partsDone = 0;
  pack.status.state = kPackQueued;
  // Signalled last and still under the lock, so a thread that wakes and takes the lock finds the
  // pack complete.
  SetEvent(RequestEvent);
  return number;
}

std::uint8_t DrvErrorTextStore(double code, unsigned area, unsigned format, std::uint32_t offset) {
  // The slot number wraps at 256, so new texts overwrite the oldest ones. An overlong text is cut
  // to the slot's size by snprintf.
  ErrorTextIndex = std::uint8_t(ErrorTextIndex + 1);
  char *slot = DriverErrorText[ErrorTextIndex];
  std::memset(slot, 0, kErrorTextSize);
  std::snprintf(slot, kErrorTextSize, "%s\n Area:%s   Format:%s   Addr:%lu (0x%X)\n",
                ErrorName(code), AreaName(area), FormatName(format),
                static_cast<unsigned long>(offset), static_cast<unsigned>(offset));
  return ErrorTextIndex;
}

std::int16_t DrvPackStore(std::uint8_t number, const double *values, std::uint16_t count) {
  DriverLock lock;
  DriverPack &pack = DriverPacks[number];
  // An answer that comes after the pack was settled is dropped, which keeps it from touching
  // results that may be waiting to be fetched.
  if (pack.status.state != kPackQueued)
    return 0;
  if (pack.request.single) {
    // A read must bring exactly the number of values asked for, or the pack ends in error. A
    // write's answer may carry a different count, even none.
    if (count != pack.request.count && !pack.request.write) {
      DrvPackError(number, &kErrorUnknown, 1);
      return 0;
    }
    if (count > 0) {
      double *copy = new (std::nothrow) double[count];
      if (!copy) {
        DrvPackError(number, &kErrorUnknown, 1);
        return 0;
      }
      std::copy(values, values + count, copy);
      FreeResults(pack.status);
      pack.status.results = copy;
    }
    pack.status.valueCount = count;
  } else if (DrvListStorePart(number, values, count) < 0) {
    return 0;
  }
  DrvPackStoreSignal();
  // A request in 3 parts stays queued after the first two and becomes done with the third. The
  // state changes before the notification because the requester may fetch from inside that call,
  // and DrvGetReadValues accepts only a done pack.
  if (++pack.status.partsDone == pack.status.parts) {
    pack.status.state = kPackDone;
    DrvPackDoneSignal();
    DrvNotifyDone(number, 0);
  }
  return std::int16_t(count);
}

std::int16_t DrvPackError(std::uint8_t number, const double *errorValues, std::uint16_t count) {
  DriverLock lock;
  DriverPack &pack = DriverPacks[number];
  if (pack.status.state != kPackQueued)
    return 0;
  // A list read's text names the block that failed, and whatever values of
  // the list were gathered so far are dropped.
  unsigned area = pack.request.area;
  unsigned format = pack.request.format;
  std::uint32_t offset = pack.request.offset;
  if (!pack.request.single)
    DrvListPartVariable(number, area, format, offset);
  FreeResults(pack.status);
  if (count > 0) {
    // The first entry receives the slot number of the error text and the rest stay 0. If the
    // allocation fails, the pack still ends in error and is still notified, with no error values
    // to fetch.
    pack.status.results = new (std::nothrow) double[count]();
    if (pack.status.results) {
      pack.status.errorCount = count;
      pack.status.results[0] = DrvErrorTextStore(errorValues[0], area, format, offset);
    }
  }
  // Parts done stay where they are: a pack with an error never becomes done.
  pack.status.state = kPackError;
  DrvPackErrorSignal();
  DrvNotifyDone(number, kResultFailed);
  return std::int16_t(count);
}

// A single request carries its own notifier and tag, while a list uses the notifier of its group
// and the group number as tag. DrvPackStore and DrvPackError call this with the lock held, so the
// callback runs under it. Without a notifier the requester has to poll DrvGetRequestStatus.
bool DrvNotifyDone(std::uint8_t number, std::int32_t status) {
  const PackRequest &request = DriverPacks[number].request;
  RequestNotifier *notifier =
      request.single ? request.notifier : DrvListNotifier(std::uint8_t(request.group));
  const std::uint32_t tag = request.single ? request.tag : request.group;
  if (!notifier)
    return false;
  notifier->RequestDone(number, tag, status);
  return true;
}

std::uint16_t DrvStartRead(VarDescriptor *var, std::uint16_t index, std::uint16_t count,
                           std::uint8_t tag, RequestNotifier *notifier) {
  if (!var)
    return std::uint16_t(kResultNullPointer);
  if (count > FormatMaxCount(var->format))
    return std::uint16_t(kResultTooMany);
  // The variable's fields are copied into the request, so the descriptor is not needed once the
  // call returns.
  PackRequest request;
  request.group = var->group;
  request.offset = var->offset;
  request.bit = var->bit;
  request.index = index;
  request.area = var->area;
  request.format = var->format;
  request.count = count;
  request.notifier = notifier;
  request.tag = tag;
  // The return value is either a pack number, at most 255, or a result code cast to unsigned.
  return DrvQueuePack(request, 1);
}

std::uint16_t DrvStartWrite(double *values, std::uint16_t count, VarDescriptor *var,
                            std::uint16_t index, std::uint8_t tag, RequestNotifier *notifier) {
  if (!values || !var)
    return std::uint16_t(kResultNullPointer);
  if (count > FormatMaxCount(var->format))
    return std::uint16_t(kResultTooMany);
  PackRequest request;
  request.write = 1;
  if (count > 0) {
    // The values are copied because the write happens later, when the caller's array may have
    // changed. Both argument checks come first, so no early return leaves this copy behind.
    request.values = new (std::nothrow) double[count];
    if (!request.values)
      return std::uint16_t(kResultNoMemory);
    std::copy(values, values + count, request.values);
  }
  request.group = var->group;
  request.offset = var->offset;
  request.bit = var->bit;
  request.index = index;
  request.area = var->area;
  request.format = var->format;
  request.count = count;
  request.notifier = notifier;
  request.tag = tag;
  return DrvQueuePack(request, 1);
}

std::int16_t DrvGetReadValues(std::uint8_t number, double *values, std::uint16_t max) {
  if (!values)
    return kResultNullPointer;
  DriverLock lock;
  DriverPack &pack = DriverPacks[number];
  if (pack.status.state != kPackDone)
    return kResultNotReady;
  // Fetching works once: a second call finds the pack idle and gets kResultNotReady.
  pack.status.state = kPackIdle;
  // A list read's values are in the HMI's order and cast to their items'
  // formats already.
  return std::int16_t(TakeResults(pack.status, pack.status.valueCount, values, max,
                                  pack.request.format, pack.request.single != 0));
}

std::int16_t DrvGetErrorValues(std::uint8_t number, double *values, std::uint16_t max) {
  if (!values)
    return kResultNullPointer;
  DriverLock lock;
  DriverPack &pack = DriverPacks[number];
  if (pack.status.state != kPackError)
    return kResultNotReady;
  pack.status.state = kPackIdle;
  // Error values are not cast to the variable's format, since the first is a slot number for
  // DrvGetErrorText and a narrow format could alter it.
  return std::int16_t(
      TakeResults(pack.status, pack.status.errorCount, values, max, pack.request.format, false));
}

std::int16_t DrvGetErrorText(double errorValue, char *text, std::uint16_t size) {
  DriverLock lock;
  if (text && size > 0) {
    const auto slot = std::uint8_t(TruncateToInt64(errorValue));
    std::strncpy(text, DriverErrorText[slot], size);
    text[size - 1] = '\0';
  }
  // Texts read latest first are released as a stack.
  std::memset(DriverErrorText[ErrorTextIndex], 0, kErrorTextSize);
  if (ErrorTextIndex > 0)
    --ErrorTextIndex;
  return 1;
}

std::int16_t DrvCheckResultValue(std::uint8_t pack) {
  // Starting at 1.0 makes a done pack without values return 0 rather than kResultZeroValue. The
  // fetch uses the pack up, including values after the first.
  double value = 1.0;
  const std::int16_t fetched = DrvGetReadValues(pack, &value, 1);
  if (fetched < 0)
    return fetched;
  return value == 0.0 ? kResultZeroValue : 0;
}

std::int16_t DrvGetRequestStatus(std::uint8_t number) {
  DriverLock lock;
  PackStatus &status = DriverPacks[number].status;
  switch (status.state) {
  case kPackQueued:
    return kResultQueued;
  case kPackDone:
    return 0;
  case kPackTimedOut:
    // A time-out is reported once, and the next call finds the pack not in use. Done and failed
    // packs keep their state here until their values are fetched.
    status.state = kPackIdle;
    return kResultTimeout;
  case kPackError:
    return kResultFailed;
  default:
    return kResultNotInUse;
  }
}
