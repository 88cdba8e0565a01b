#pragma once
// The driver's request engine without its threads, for tests that serve the
// packs themselves: descriptors, a notifier that counts its calls, and the
// mutex, event and packs the pack functions use.

#include <cstdint>

#include "host/hmi/hmi_abi.h"
#include "host/kernel/sync.h"
#include "plclink/driver/request_packs.h"

namespace drivertest {

inline VarDescriptor Var(std::uint16_t area, std::uint16_t format, std::uint32_t offset,
                         std::uint32_t bit = 0) {
  VarDescriptor var{};
  var.area = area;
  var.format = format;
  var.offset = offset;
  var.bit = bit;
  return var;
}

struct CountingNotifier final : RequestNotifier {
  int calls = 0;
  std::uint32_t pack = 0, tag = 0;
  std::int32_t status = 1;
  void RequestDone(std::uint32_t p, std::uint32_t t, std::int32_t s) override {
    ++calls;
    pack = p;
    tag = t;
    status = s;
  }
};

// DriverMutex, RequestEvent and idle packs for the engine's lifetime.
class PackEngine {
public:
  PackEngine() {
    DriverMutex = CreateMutex(nullptr, FALSE, nullptr);
    RequestEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    DrvPacksReset();
  }
  ~PackEngine() {
    DrvPacksFree();
    CloseHandle(DriverMutex);
    CloseHandle(RequestEvent);
    DriverMutex = RequestEvent = nullptr;
  }
  PackEngine(const PackEngine &) = delete;
  PackEngine &operator=(const PackEngine &) = delete;
};

} // namespace drivertest
