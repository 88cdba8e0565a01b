/*
 * Keeps unsent bytes in one fixed buffer, as count_ bytes from start_ on; Write appends behind
 * them and Flush sends from the front.
 */
#include "plclink/online/transports/link_output.h"

#include <cstring>

using namespace winsock;

LinkOutput::LinkOutput(std::size_t capacity)
    : bytes_(new std::uint8_t[capacity]), capacity_(capacity) {}

bool LinkOutput::Write(SOCKET s, const std::uint8_t *bytes, std::size_t count) {
  if (count > capacity_ - count_) {
    WSASetLastError(WSAENOBUFS);
    return false;
  }
  // The total room suffices, but not behind the waiting bytes: with capacity 10, start_ 6 and
  // count_ 2, four more would end at 12, so the two move to the front first.
  if (start_ + count_ + count > capacity_) {
    std::memmove(bytes_.get(), bytes_.get() + start_, count_);
    start_ = 0;
  }
  std::memcpy(bytes_.get() + start_ + count_, bytes, count);
  count_ += count;
  return Flush(s);
}

bool LinkOutput::Flush(SOCKET s) {
  while (count_ > 0) {
    int sent =
        send(s, reinterpret_cast<const char *>(bytes_.get() + start_), static_cast<int>(count_), 0);
    if (sent == SOCKET_ERROR)
      return WSAGetLastError() == WSAEWOULDBLOCK;
    start_ += static_cast<std::size_t>(sent);
    count_ -= static_cast<std::size_t>(sent);
  }
  start_ = 0;
  return true;
}
