// Started by can_log_test with a machine description whose [CAN] places a
// memory-window board at 0xD8000 and a raw node playing a script: takes
// its controller out of reset at 500 kbit/s and prints the frames that
// arrive, polling, until three have or five seconds have passed.
#include <chrono>
#include <cstdio>
#include <thread>

#include "host/hw/memory_window.h"

namespace {

constexpr std::uint32_t kWindow = 0xD8000;

std::uint8_t Get(unsigned reg) {
  return static_cast<std::uint8_t>(host::PhysRead(kWindow + reg, 1));
}

void Put(unsigned reg, std::uint8_t value) {
  host::PhysWrite(kWindow + reg, 1, value);
}

} // namespace

int main() {
  Put(5, 0xFF); // every identifier
  Put(6, 0x00); // 500 kbit/s
  Put(7, 0x1C);
  Put(0, 0x00); // operating mode, no interrupts
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int frames = 0;
  while (frames < 3 && std::chrono::steady_clock::now() < end) {
    if (!(Get(2) & 0x01)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const unsigned id = Get(20) << 3 | Get(21) >> 5;
    const bool remote = Get(21) & 0x10;
    const unsigned length = Get(21) & 0x0F;
    std::printf("%03x %d %u", id, remote ? 1 : 0, length);
    if (!remote) {
      std::printf(" ");
      for (unsigned i = 0; i < length && i < 8; ++i)
        std::printf("%02x", Get(22 + i));
    }
    std::printf("\n");
    Put(1, 0x04);
    ++frames;
  }
  return frames == 3 ? 0 : 1;
}
