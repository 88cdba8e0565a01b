#pragma once
// How the runtime turns request packs into blocking calls: the completion
// call fetches a finished pack's results (on the driver's thread, inside
// RequestDone) and posts them under the pack's number, where the caller
// that started the pack waits for them.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/hmi/hmi_abi.h"

namespace hmi {

struct RequestResult {
  std::int16_t code = 0; // 0, a refusal of the start, -12 failed, -1 no answer in time
  std::uint8_t pack = 0;
  std::vector<double> values; // of a read
  std::vector<double> errorValues;
  std::vector<std::string> errorTexts;
  std::string notifiedOn; // name of the thread RequestDone ran on
};

// The result of a request the driver refused to start (or that had no
// driver to go to).
RequestResult Refused(std::int16_t code);

// Inside RequestDone: at most maxValues values of a done pack, or the error
// values and texts of a failed one (status -12).
RequestResult FetchPack(ProtocolDriver *driver, std::uint8_t pack, std::int32_t status,
                        std::uint16_t maxValues);

class PackCompletions {
public:
  void Post(std::uint8_t pack, RequestResult result);
  // `started` is what the driver's start operation returned: a pack number,
  // whose result is awaited (code -1 when none comes in time), or a refusal,
  // which is returned as the code at once.
  RequestResult Await(std::uint16_t started, unsigned timeoutMs);

private:
  struct Completion {
    bool done = false;
    RequestResult result;
  };
  std::mutex mutex_;
  std::condition_variable done_;
  Completion completions_[256];
};

} // namespace hmi
