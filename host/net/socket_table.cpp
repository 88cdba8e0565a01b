#include "host/net/socket_table.h"

#include <mutex>
#include <unistd.h>
#include <unordered_map>

namespace host::net {
namespace {

// Tokens count up from well above the descriptor range, so a token used as a
// descriptor by mistake fails instead of writing to stdout.
constexpr std::uint32_t kFirstToken = 0x1000;
constexpr std::uint32_t kLastToken = 0x7FFFFF00;
constexpr std::size_t kMaxSockets = 4096;

struct Table {
  std::mutex lock;
  std::unordered_map<std::uint32_t, std::shared_ptr<Socket>> sockets;
  std::uint32_t next = kFirstToken;
};

Table &TheTable() {
  static Table *table = new Table; // used by threads until the very end
  return *table;
}

} // namespace

Socket::~Socket() {
  ::close(fd_);
}

std::uint32_t SocketInsert(std::shared_ptr<Socket> socket) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  if (t.sockets.size() >= kMaxSockets)
    return 0;
  while (t.sockets.count(t.next))
    t.next = t.next == kLastToken ? kFirstToken : t.next + 1;
  std::uint32_t token = t.next;
  t.next = t.next == kLastToken ? kFirstToken : t.next + 1;
  t.sockets.emplace(token, std::move(socket));
  return token;
}

std::shared_ptr<Socket> SocketLookup(std::uint32_t token) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.sockets.find(token);
  return it == t.sockets.end() ? nullptr : it->second;
}

std::shared_ptr<Socket> SocketRemove(std::uint32_t token) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.sockets.find(token);
  if (it == t.sockets.end())
    return nullptr;
  std::shared_ptr<Socket> socket = std::move(it->second);
  t.sockets.erase(it);
  return socket;
}

std::size_t SocketCount() {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.sockets.size();
}

} // namespace host::net
