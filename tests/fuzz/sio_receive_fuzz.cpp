// The serial I/O block and library on a line the input feeds: the block's
// messages as the library sends them (open, send, echo, options, mode,
// reset, close) and the collection of received bytes into SIORX's and
// SIORXBIN's records, with the block cycling on the manual clock. Records
// and texts lie where the input places them: in PLC memory, across its end
// or where no memory is; one not wholly inside is refused and left alone.
// The first byte picks the channel (the port number too) and the echo; then
// each step is an operation byte and its arguments.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "host/kernel/clock.h"
#include "host/kernel/memory_check.h"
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

// The program's memory, and a guard after it that no entry may touch; the
// guard holds no 0, so a text that starts before it runs on into it.
constexpr std::size_t kMemory = 1024, kGuard = 1024;
constexpr std::uint8_t kGuardByte = 0xA5;
constexpr std::uint16_t kNowhere = 0xFFFF; // a place that puts things at 0x10

struct PlcMemory {
  std::uint8_t bytes[kMemory + kGuard];
  host::MemoryRegionEntry region{std::uint32_t(reinterpret_cast<std::uintptr_t>(bytes)), kMemory,
                                 true};
};

PlcMemory &Memory() {
  static PlcMemory *const memory = new PlcMemory; // lives as long as the process
  return *memory;
}

// Where a place puts a record or text: an offset into the memory, up to a
// little past its end, or 0x10.
std::uint8_t *At(std::uint16_t place) {
  if (place == kNowhere)
    return reinterpret_cast<std::uint8_t *>(std::uintptr_t{0x10});
  return Memory().bytes + place % (kMemory + 64);
}

bool Inside(const std::uint8_t *at, std::size_t size) {
  const std::uint8_t *begin = Memory().bytes;
  return at >= begin && at + size <= begin + kMemory;
}

// Runs a block on the record at `place` of a channel, after its
// initialiser: a record wholly in the memory may change there, with the
// channel set; any other is refused, and nothing changes.
template <class Record>
const Record *BlockCall(std::uint16_t place, std::uint16_t channel,
                        std::uint8_t (*init)(Record *, std::uint8_t), void (*block)(Record *)) {
  auto *record = reinterpret_cast<Record *>(At(place));
  const bool inside = Inside(At(place), sizeof(Record));
  PlcMemory &memory = Memory();
  std::fill(memory.bytes + kMemory, std::end(memory.bytes), kGuardByte);
  const std::vector<std::uint8_t> before(std::begin(memory.bytes), std::end(memory.bytes));
  if (init(record, 7) != 7)
    __builtin_trap();
  if (inside)
    record->channel = channel;
  InPlcThread([&] { block(record); });
  const std::size_t kept = inside ? kMemory : 0;
  if (!std::equal(before.begin() + long(kept), before.end(), memory.bytes + kept))
    __builtin_trap();
  return inside ? record : nullptr;
}

// SIOTX of the input's text at `place`: the part that fits in the memory is
// put there, so a text cut at its end runs on into the guard and is refused.
void Transmit(std::uint16_t place, std::uint16_t channel, std::vector<std::uint8_t> text) {
  text.push_back(0);
  std::uint8_t *at = At(place);
  PlcMemory &memory = Memory();
  std::fill(memory.bytes + kMemory, std::end(memory.bytes), kGuardByte);
  std::size_t room = 0;
  if (place != kNowhere && at < memory.bytes + kMemory)
    room = std::min(text.size(), std::size_t(memory.bytes + kMemory - at));
  std::copy_n(text.begin(), room, at);
  const bool whole = std::memchr(text.data(), 0, room) != nullptr;
  if (SIOTX(channel, reinterpret_cast<const char *>(at)) != PlcFalse && !whole)
    __builtin_trap();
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
  std::uint16_t place = 0;
  if (SIOINIT(channel, 9600, 0, 8, 0, (mode & 4) ? 1 : 0) != PlcTrue)
    __builtin_trap();
  Ticks(2);
  for (int step = 0; step < 16 && !in.Empty(); ++step) {
    switch (in.U8() % 7) {
    case 0:
      FuzzSioLine(port, in.Take(in.U8()));
      break;
    case 1:
      if (const SioRxRecord *record = BlockCall(place, channel, SIORXinit, SIORX)) {
        if (record->count > 255 || strnlen(record->text, sizeof record->text) > record->count)
          __builtin_trap();
      }
      break;
    case 2:
      if (const SioRxBinRecord *record = BlockCall(place, channel, SIORXBINinit, SIORXBIN)) {
        if (record->count > 255)
          __builtin_trap();
      }
      break;
    case 3:
      Transmit(place, channel, in.Take(in.U8()));
      Ticks(1);
      break;
    case 4: {
      const std::uint8_t command = in.U8() % 7;
      const std::uint8_t flag = in.U8();
      const std::uint8_t sub = in.U8();
      SIOCMD(channel, command == 3 ? 0 : command, flag & 1, sub % 4, in.U8());
      Ticks(1);
      break;
    }
    case 5:
      Ticks(in.U8() % 8 + 1);
      break;
    default:
      place = in.U16();
      break;
    }
  }
  SIOCMD(channel, 3, 0, 0, 0); // closed for the next input
  Ticks(2);
  return 0;
}
