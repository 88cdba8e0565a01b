/*
 * Drains the pack queue for the TX thread. Each round copies the next pack under DriverMutex, runs
 * its PLC transfer or list read, stores the values or an error in the pack, and then retires it.
 * ServePack takes no lock of its own around a single read or write.
 */
#include "plclink/driver/tx_service.h"

#include "plclink/driver/driver_open.h"
#include "plclink/driver/plc_transfer.h"
#include "plclink/driver/request_packs.h"
#include "plclink/driver/variable_lists.h"

namespace {

// The TX thread's working values: one request's worth.
double WorkValues[kMaxValuesPerRequest];

PlcRequest WorkRequestOf(const PackRequest &pack) {
  PlcRequest request;
  request.group = pack.group;
  request.area = pack.area;
  request.format = pack.format;
  request.offset = pack.offset;
  request.bit = pack.bit;
  request.index = pack.index;
  request.count = pack.count;
  return request;
}

// The next pack to serve, copied under the mutex; false when the queue is
// empty.
bool NextPack(std::uint8_t &number, PackRequest &request) {
  DriverLock lock;
  if (QueueReadIndex == QueueWriteIndex)
    return false;
  // The 8-bit number wraps with the 256 packs, so 0 follows 255. The read index itself moves only
  // in RetirePack.
  number = std::uint8_t(QueueReadIndex + 1);
  request = DriverPacks[number].request;
  return true;
}

// Must follow the service: the copied request still points at the pack's own values array, so
// freeing it earlier would leave a write reading freed memory.
void RetirePack(std::uint8_t number) {
  DriverLock lock;
  QueueReadIndex = number;
  PackRequest &request = DriverPacks[number].request;
  delete[] request.values;
  request.values = nullptr;
}

void ServePack(std::uint8_t number, const PackRequest &request) {
  PlcTransferRecord.pack = number;
  if (!request.single) {
    DrvServeListRead(number, std::uint8_t(request.group));
  } else if (request.write) {
    if (PlcRequestWrite(WorkRequestOf(request), request.values) == 0)
      DrvPackStore(number, nullptr, 0);
    else
      DrvPackError(number, &kErrorProtocol, 1);
  } else {
    if (PlcRequestRead(WorkRequestOf(request), WorkValues) == 0)
      DrvPackStore(number, WorkValues, request.count);
    else
      DrvPackError(number, &kErrorProtocol, 1);
  }
}

} // namespace

void DriverTxServe() {
  std::uint8_t number;
  PackRequest request;
  while (!DriverStopFlag && NextPack(number, request)) {
    ServePack(number, request);
    RetirePack(number);
  }
}
