// The network-variable unit's interface "UDP": start and end, the registry,
// the receive thread that files datagrams by kind, and the transmit step.
#include <cstdio>
#include <cstring>

#include "host/kernel/clock.h"
#include "host/kernel/threads.h"
#include "plclink/fieldio/netvar/net_unit.h"
#include "plclink/fieldio/netvar/net_wire.h"

using namespace winsock;

namespace {

// Null marks a free slot. Telegrams keep the slot index, so removal leaves a hole and the other
// entries don't move.
NetInterface *registry[kNetInterfaceSlots];

constexpr char kInterfaceName[] = "UDP";
// A 513-byte datagram arrives whole and NetCheckDatagram refuses its size; from 514 bytes recvfrom
// itself fails with WSAEMSGSIZE.
constexpr std::uint32_t kReceiveRoom = kNetMaxDatagram + 1; // one more, to see a long one

NetPeer PeerOf(const sockaddr_in &from) {
  return {from.sin_addr.s_addr, static_cast<std::uint16_t>(from.sin_port)};
}

void Print(const char *line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

std::uint16_t LocalPort(SOCKET s) {
  sockaddr_in name{};
  int size = sizeof name;
  // Zero stands for "no port known", which IsOwn and NetSendTo both rely on.
  if (getsockname(s, reinterpret_cast<sockaddr *>(&name), &size) != 0)
    return 0;
  return name.sin_port;
}

// The port alone proves nothing, since another station's socket may have the same one, so the
// address must also be this host's or loopback. A port still at 0 has not been learned yet and
// matches no sender.
bool IsOwn(const NetUnit &unit, const NetPeer &peer) {
  if (peer.port == 0 || (peer.port != unit.portA && peer.port != unit.portC))
    return false;
  const std::uint8_t first = static_cast<std::uint8_t>(peer.address);
  return peer.address == unit.hostAddress || first == 127;
}

DWORD ReceiveThread(LPVOID) {
  NetUnit &unit = TheNetUnit();
  std::uint8_t datagram[kReceiveRoom];
  while (!unit.stopping.load()) {
    sockaddr_in from{};
    int fromSize = sizeof from;
    int got = recvfrom(unit.socketB, reinterpret_cast<char *>(datagram), sizeof datagram, 0,
                       reinterpret_cast<sockaddr *>(&from), &fromSize);
    if (got == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      // Winsock reports a datagram larger than the buffer as an error, but the socket stays
      // usable, so it is only counted.
      if (error == WSAEMSGSIZE) {
        NetLock hold;
        ++unit.drops.badLength;
        continue;
      }
      if (error == WSAECONNRESET)
        continue; // an earlier send met a closed port: not this socket's fault
      break;      // closed by NetExit
    }
    const NetPeer peer = PeerOf(from);
    // Broadcasts to port 1201 also reach this host's own socket B; without this test the unit
    // would take its own telegrams as received ones.
    if (IsOwn(unit, peer)) {
      NetLock hold;
      ++unit.drops.ownDatagram;
      continue;
    }
    NetDispatch(peer, datagram, static_cast<std::uint32_t>(got));
  }
  return 0;
}

SOCKET DatagramSocket() {
  return socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
}

bool AllowBroadcast(SOCKET s) {
  BOOL on = TRUE;
  // Without this option Winsock refuses a send to INADDR_BROADCAST, which NetTransmitTelegrams
  // uses.
  return setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&on), sizeof on) ==
         0;
}

void CloseSockets(NetUnit &unit) {
  // Skipping and restoring INVALID_SOCKET lets this run on a partly created set, as after a failed
  // NetVarInit.
  for (SOCKET *s : {&unit.socketA, &unit.socketB, &unit.socketC}) {
    if (*s != INVALID_SOCKET)
      closesocket(*s);
    *s = INVALID_SOCKET;
  }
}

void NoteHostAddresses(NetUnit &unit) {
  unit.hostAddress = 0;
  unit.hostAddressCount = 0;
  char name[256];
  if (gethostname(name, sizeof name) != 0)
    return;
  name[sizeof name - 1] = '\0';
  hostent *host = gethostbyname(name);
  if (!host || !host->h_addr_list)
    return;
  for (char **a = host->h_addr_list; *a; ++a)
    ++unit.hostAddressCount;
  // The list belongs to Winsock, so the first IPv4 address is copied out, still in network order.
  // On an earlier return both fields stay 0.
  if (unit.hostAddressCount > 0)
    std::memcpy(&unit.hostAddress, host->h_addr_list[0], 4);
}

} // namespace

NetUnit &TheNetUnit() {
  static NetUnit unit;
  return unit;
}

// Registry -------------------------------------------------------------------

bool NetRegistryAdd(NetInterface *netInterface) {
  // The lowest free slot is taken, so a removed interface's slot is the first to be reused. Names
  // are not compared here; NetRegistrySlot finds the lowest match.
  for (NetInterface *&slot : registry)
    if (!slot) {
      slot = netInterface;
      return true;
    }
  return false;
}

void NetRegistryRemove(const char *name) {
  std::int32_t slot = NetRegistrySlot(name);
  if (slot >= 0)
    registry[slot] = nullptr;
}

std::int32_t NetRegistrySlot(const char *name) {
  if (!name)
    return -1;
  for (std::uint32_t i = 0; i < kNetInterfaceSlots; ++i)
    if (registry[i] && std::strcmp(registry[i]->name, name) == 0)
      return static_cast<std::int32_t>(i);
  return -1;
}

NetInterface *NetRegistryInterface(const char *name) {
  std::int32_t slot = NetRegistrySlot(name);
  return slot < 0 ? nullptr : registry[slot];
}

std::uint32_t NetRegistryCount() {
  std::uint32_t count = 0;
  for (NetInterface *slot : registry)
    count += slot != nullptr;
  return count;
}

NetInterface *NetRegistryNth(std::uint32_t n) {
  // Here n counts occupied slots only, unlike the index of NetRegistryAt. With slots 0 and 2
  // filled, n = 1 drops to 0 at slot 0, skips empty slot 1 and returns slot 2.
  for (NetInterface *slot : registry)
    if (slot && n-- == 0)
      return slot;
  return nullptr;
}

NetInterface *NetRegistryAt(std::uint32_t slot) {
  return slot < kNetInterfaceSlots ? registry[slot] : nullptr;
}

void NetRegistryClear() {
  for (NetInterface *&slot : registry)
    slot = nullptr;
}

// Start and end ----------------------------------------------------------------

bool NetVarInit() {
  NetUnit &unit = TheNetUnit();
  // A repeated call must not reach WSAStartup again, because NetExit calls WSACleanup just once.
  if (unit.running)
    return true;
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
    return false;
  unit.udp = {kInterfaceName,     kNetMaxDatagram, NetSendTelegram,
              NetReceiveTelegram, NetWriteRequest, NetReadRequest,
              NetRequestStatus,   NetNextRequest,  NetAnswer};
  // All three are marked invalid first, so CloseSockets can clean up whichever step fails.
  unit.socketA = unit.socketB = unit.socketC = INVALID_SOCKET;
  const char *failure = nullptr;
  if ((unit.socketA = DatagramSocket()) == INVALID_SOCKET ||
      (unit.socketB = DatagramSocket()) == INVALID_SOCKET)
    failure = "**** UDP/IP NETWORK SERVER ERROR: Creating socket failed ****\n";
  else if ((unit.socketC = DatagramSocket()) == INVALID_SOCKET)
    failure = "**** UDP/IP NETWORK SERVER ERROR: Creating socket SendPDO failed ****\n";
  else if (!AllowBroadcast(unit.socketB) || !AllowBroadcast(unit.socketA) ||
           !AllowBroadcast(unit.socketC))
    failure = "**** UDP/IP NETWORK SERVER ERROR: Set broadcast ability failed ****\n";
  else {
    // Only socket B gets a fixed port; A and C are bound by their first send.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kNetPort);
    any.sin_addr.s_addr = INADDR_ANY;
    if (bind(unit.socketB, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
      failure = "**** UDP/IP NETWORK SERVER ERROR: Binding stream socket failed";
  }
  if (failure) {
    Print(failure);
    CloseSockets(unit);
    WSACleanup();
    return false;
  }
  unit.boundPort = ntohs(LocalPort(unit.socketB));
  unit.portA = unit.portC = 0;
  // The lock, host address, queues, counters and the stopping flag, which an earlier NetExit left
  // true, must be ready before CreateThread, because the receive thread uses them at once.
  InitializeCriticalSection(&unit.lock);
  NoteHostAddresses(unit);
  NetRequestsReset();
  unit.drops = {};
  unit.stopping = false;
  unit.receiver = CreateThread(nullptr, 0, ReceiveThread, nullptr, 0, nullptr);
  if (unit.receiver)
    EtsSetThreadDebugName(unit.receiver, "NetVar RX");
  NetRegistryAdd(&unit.udp);
  unit.running = true;
  return true;
}

void NetExit() {
  NetUnit &unit = TheNetUnit();
  if (!unit.running)
    return;
  NetRegistryRemove(kInterfaceName);
  // Set before the sockets close, so the thread finds it at its next loop test.
  unit.stopping = true;
  CloseSockets(unit); // wakes the receive thread
  if (unit.receiver) {
    // The thread may still be inside a NetLock, so it must have ended before the critical section
    // is deleted.
    WaitForSingleObject(unit.receiver, INFINITE);
    CloseHandle(unit.receiver);
    unit.receiver = nullptr;
  }
  DeleteCriticalSection(&unit.lock);
  WSACleanup();
  unit.running = false;
}

bool NetVarRunning() {
  return TheNetUnit().running;
}

std::uint32_t NetHostAddress() {
  return TheNetUnit().hostAddress;
}
std::uint32_t NetHostAddressCount() {
  return TheNetUnit().hostAddressCount;
}
std::uint16_t NetBoundPort() {
  return TheNetUnit().boundPort;
}

NetDropCounts NetDrops() {
  NetUnit &unit = TheNetUnit();
  // The critical section exists only while the unit runs. After NetExit the receive thread has
  // ended, and the last counts can still be read without it.
  if (!unit.running)
    return unit.drops;
  NetLock hold;
  return unit.drops;
}

void NetDropsReset() {
  NetUnit &unit = TheNetUnit();
  if (!unit.running) {
    unit.drops = {};
    return;
  }
  NetLock hold;
  unit.drops = {};
}

// Datagrams ------------------------------------------------------------------

void NetSendTo(SOCKET s, std::uint32_t address, const std::uint8_t *datagram, std::uint32_t size) {
  NetUnit &unit = TheNetUnit();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kNetPort);
  to.sin_addr.s_addr = address;
  sendto(s, reinterpret_cast<const char *>(datagram), static_cast<int>(size), 0,
         reinterpret_cast<sockaddr *>(&to), sizeof to);
  // The first send binds the socket: note its port so its echoes are known.
  std::atomic<std::uint16_t> &port = s == unit.socketA ? unit.portA : unit.portC;
  // Zero means not learned yet; if LocalPort fails, it stays 0 and the next send tries again.
  if (port.load() == 0)
    port = LocalPort(s);
}

void NetTransmitTelegrams() {
  NetUnit &unit = TheNetUnit();
  if (!unit.running)
    return;
  std::uint8_t datagram[kNetMaxDatagram];
  for (;;) {
    std::uint32_t size = 0;
    {
      // The lock covers only the copy, so the receive thread doesn't wait for sendto. The record
      // lies in the queue's buffer and must be copied out before NetQueueDrop releases it.
      NetLock hold;
      std::uint32_t length;
      std::uint8_t *record = NetQueuePeek(&unit.toSend, &length);
      if (!record)
        return;
      // The queue's length includes the record head, which is not sent. The rest must fit
      // kNetMaxDatagram.
      size = length - kNetRecordHeadSize;
      std::memcpy(datagram, record + kNetRecordHeadSize, size);
      NetQueueDrop(&unit.toSend);
    }
    NetSendTo(unit.socketC, INADDR_BROADCAST, datagram, size);
  }
}
