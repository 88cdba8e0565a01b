#include "host/hmi/pack_completions.h"

#include <pthread.h>

#include <chrono>

namespace hmi {

namespace {

std::string CurrentThreadName() {
  char name[16] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

} // namespace

RequestResult Refused(std::int16_t code) {
  RequestResult result;
  result.code = code;
  return result;
}

RequestResult FetchPack(ProtocolDriver *driver, std::uint8_t pack, std::int32_t status,
                        std::uint16_t maxValues) {
  // Runs on the driver's thread with the driver's mutex held: fetching is
  // allowed here, waiting for another caller of the driver is not.
  RequestResult result;
  result.pack = pack;
  result.notifiedOn = CurrentThreadName();
  if (status == 0) {
    // Straight into the result: a list's thousand values are copied once.
    result.values.resize(maxValues);
    const std::int16_t n = driver->GetReadValues(pack, result.values.data(), maxValues);
    result.values.resize(n >= 0 ? std::size_t(n) : 0);
    if (n < 0)
      result.code = n;
    return result;
  }
  result.code = std::int16_t(status);
  std::vector<double> values(maxValues);
  const std::int16_t n = driver->GetErrorValues(pack, values.data(), maxValues);
  // The driver releases its texts as a stack: latest first.
  for (std::int16_t i = 0; i < n; ++i)
    result.errorValues.push_back(values[i]);
  for (std::int16_t i = n - 1; i >= 0; --i) {
    char text[256];
    driver->GetErrorText(values[i], text, sizeof text);
    result.errorTexts.insert(result.errorTexts.begin(), text);
  }
  return result;
}

void PackCompletions::Post(std::uint8_t pack, RequestResult result) {
  std::lock_guard<std::mutex> lock(mutex_);
  completions_[pack] = {true, std::move(result)};
  done_.notify_all();
}

RequestResult PackCompletions::Await(std::uint16_t started, unsigned timeoutMs) {
  if (started > 0xFF) // pack numbers are 0 to 255, refusals their negative codes
    return Refused(std::int16_t(started));
  RequestResult result;
  std::unique_lock<std::mutex> lock(mutex_);
  Completion &completion = completions_[started];
  if (!done_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return completion.done; })) {
    result.code = -1;
    result.pack = std::uint8_t(started);
    return result;
  }
  result = std::move(completion.result);
  completion = Completion{};
  return result;
}

} // namespace hmi
