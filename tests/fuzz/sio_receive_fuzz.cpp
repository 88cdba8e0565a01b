// The serial I/O block and library on a line the input feeds: the block's
// messages as the library sends them (open, send, echo, options, mode,
// reset, close) and the collection of received bytes into SIORX's and
// SIORXBIN's records, with the block cycling on the manual clock. The first
// byte picks the channel (the port number too) and the echo; then each
// step is an operation byte and its arguments.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "host/kernel/clock.h"
#include "plclink/fieldio/sio/sio_library.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/sio_fuzz_port.h"
#include "tests/plclink/fieldio/sio/sio_framework.h"

namespace {

void Ticks(int n) {
  host::ClockAdvance(static_cast<std::uint64_t>(n));
}

// The PLC thread: one for the whole run (a thread for each call would run
// the sanitizer's thread registry full), running the library entries it is
// given while the fuzzer's thread moves the clock, so that the block cycles.
class PlcThread {
public:
  PlcThread() : thread_([this] { Run(); }) {}

  void Call(std::function<void()> entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = std::move(entry);
    changed_.notify_all();
    while (job_) {
      lock.unlock();
      Ticks(1);
      lock.lock();
      changed_.wait_for(lock, std::chrono::microseconds(200), [this] { return !job_; });
    }
  }

private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return static_cast<bool>(job_); });
      lock.unlock();
      job_();
      lock.lock();
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  std::thread thread_;
};

void InPlcThread(std::function<void()> entry) {
  static PlcThread *const plc = new PlcThread; // lives as long as the process
  plc->Call(std::move(entry));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const bool started = [] {
    host::ClockSetManual(true);
    return siotest::SioFrameworkStart() != nullptr;
  }();
  if (!started)
    __builtin_trap();
  FuzzBytes in(data, size);
  const std::uint8_t mode = in.U8();
  const std::uint16_t channel = mode & 3;
  const int port = channel + 1;
  FuzzSioLinesClear();
  if (SIOINIT(channel, 9600, 0, 8, 0, (mode & 4) ? 1 : 0) != PlcTrue)
    __builtin_trap();
  Ticks(2);
  for (int step = 0; step < 16 && !in.Empty(); ++step) {
    switch (in.U8() % 6) {
    case 0:
      FuzzSioLine(port, in.Take(in.U8()));
      break;
    case 1: {
      SioRxRecord record;
      SIORXinit(&record, 0);
      record.channel = channel;
      InPlcThread([&] { SIORX(&record); });
      if (record.count > 255 || std::strlen(record.text) > record.count)
        __builtin_trap();
      break;
    }
    case 2: {
      SioRxBinRecord record;
      SIORXBINinit(&record, 0);
      record.channel = channel;
      InPlcThread([&] { SIORXBIN(&record); });
      if (record.count > 255)
        __builtin_trap();
      break;
    }
    case 3: {
      std::vector<std::uint8_t> text = in.Take(in.U8());
      text.push_back(0);
      SIOTX(channel, reinterpret_cast<const char *>(text.data()));
      Ticks(1);
      break;
    }
    case 4: {
      const std::uint8_t command = in.U8() % 7;
      const std::uint8_t flag = in.U8();
      const std::uint8_t sub = in.U8();
      SIOCMD(channel, command == 3 ? 0 : command, flag & 1, sub % 4, in.U8());
      Ticks(1);
      break;
    }
    default:
      Ticks(in.U8() % 8 + 1);
      break;
    }
  }
  SIOCMD(channel, 3, 0, 0, 0); // closed for the next input
  Ticks(2);
  return 0;
}
