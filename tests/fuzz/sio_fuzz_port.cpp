/*
 * Serial ports made of one byte queue per port number. FuzzSioLine appends input to a queue,
 * SioComOpen keeps the number in the port's handle, and SioComRead uses it to take bytes from the
 * front of that queue. Writes on an open port count as sent in full and are dropped; a closed port
 * has no room, sends nothing and reads nothing.
 */
#include "tests/fuzz/sio_fuzz_port.h"

#include <deque>
#include <map>
#include <mutex>

#include "plclink/fieldio/sio/sio_port.h"

namespace {

std::mutex gLock; // the block reads in the tick context
std::map<int, std::deque<std::uint8_t>> gLines;

int Number(const SioPort &port) {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(port.handle));
}

} // namespace

void FuzzSioLine(int number, const std::vector<std::uint8_t> &bytes) {
  std::lock_guard<std::mutex> guard(gLock);
  gLines[number].insert(gLines[number].end(), bytes.begin(), bytes.end());
}

// Open ports stay usable, since a handle holds a number and not a pointer into the map.
void FuzzSioLinesClear() {
  std::lock_guard<std::mutex> guard(gLock);
  gLines.clear();
}

std::int16_t SioComOpen(SioPort &port, std::int16_t number, std::uint32_t, std::int16_t,
                        std::int16_t, std::uint8_t, std::uint32_t, std::uint32_t) {
  port.handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
  return 0;
}

std::int16_t SioComClose(SioPort &port) {
  port.handle = INVALID_HANDLE_VALUE;
  return 0;
}

std::uint32_t SioComRoom(SioPort &port) {
  return port.handle == INVALID_HANDLE_VALUE ? 0 : kSioComQueueSize;
}

std::uint32_t SioComWrite(SioPort &port, const std::uint8_t *, std::uint32_t count) {
  return port.handle == INVALID_HANDLE_VALUE ? 0 : count;
}

std::uint32_t SioComRead(SioPort &port, std::uint8_t *buffer, std::uint32_t count) {
  if (port.handle == INVALID_HANDLE_VALUE)
    return 0;
  std::lock_guard<std::mutex> guard(gLock);
  // A number never fed gets an empty queue here, so the read returns 0. With 5 bytes queued and a
  // count of 8, it returns 5 without waiting.
  std::deque<std::uint8_t> &line = gLines[Number(port)];
  std::uint32_t n = 0;
  for (; n < count && !line.empty(); ++n) {
    buffer[n] = line.front();
    line.pop_front();
  }
  return n;
}

void SioComPurge(SioPort &, bool, bool) {}

bool SioComSetParity(SioPort &, std::uint8_t) {
  return true;
}
