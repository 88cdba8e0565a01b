/*
 * Lets the PLC program use the host's socket stack through a fixed table of the sockets it holds.
 * SysSockCreate and SysSockAccept put sockets into the table, SysSockClose and SockLibraryReset
 * take them out, and the entries that act on a socket refuse one that is not there. Address and
 * set records are copied into the stack's own structures before a call and copied back only when
 * it succeeds. The table's lock is held for lookups and changes, never during a stack call, so a
 * task blocked in a receive does not stop the others.
 */
#include "plclink/libs/sys_sock.h"

#include <array>
#include <cstring>
#include <mutex>

#include "host/net/winsock.h"
#include "plclink/libs/plc_ranges.h"

namespace {

using winsock::SOCKET;

// The sockets the program holds; 0 marks a free slot (no token is 0).
struct ProgramSockets {
  std::mutex lock; // PLC tasks on several threads may use sockets
  std::array<SOCKET, kSockLibraryMax> held{};
};

ProgramSockets &TheSockets() {
  static ProgramSockets *sockets = new ProgramSockets; // sockets may close up to the very end
  return *sockets;
}

SOCKET Token(std::int32_t socket) {
  // The -1 of a failed create turns into INVALID_SOCKET, which Hold never stores, so Held refuses
  // it.
  return static_cast<SOCKET>(socket);
}

// The slot that holds s; for 0, a free slot. Null when there is none.
SOCKET *Slot(ProgramSockets &p, SOCKET s) {
  // The caller must hold the lock, and keep it for as long as it uses the returned pointer.
  for (SOCKET &slot : p.held)
    if (slot == s)
      return &slot;
  return nullptr;
}

bool Held(std::int32_t socket) {
  ProgramSockets &p = TheSockets();
  std::lock_guard<std::mutex> guard(p.lock);
  // 0 has to be ruled out first, because Slot would find a free slot for it and a closed socket
  // would look held.
  return Token(socket) != 0 && Slot(p, Token(socket)) != nullptr;
}

bool HasRoom() {
  ProgramSockets &p = TheSockets();
  std::lock_guard<std::mutex> guard(p.lock);
  // True only for the moment: another task may take the slot once the lock is gone, so Hold looks
  // again.
  return Slot(p, 0) != nullptr;
}

// Takes a new socket into the program's slots; closes it when none is free.
std::int32_t Hold(SOCKET s) {
  if (s == INVALID_SOCKET)
    return -1;
  {
    ProgramSockets &p = TheSockets();
    std::lock_guard<std::mutex> guard(p.lock);
    if (SOCKET *slot = Slot(p, 0)) {
      *slot = s;
      return static_cast<std::int32_t>(s);
    }
  }
  // Reached only with a full table and after the lock's scope has ended. Without this close the
  // socket would stay open with nobody knowing its token.
  winsock::closesocket(s);
  return -1;
}

bool Release(std::int32_t socket) {
  ProgramSockets &p = TheSockets();
  std::lock_guard<std::mutex> guard(p.lock);
  // As in Held, 0 must not reach Slot. Search and clearing share one lock, so a socket is released
  // to one caller only.
  SOCKET *slot = Token(socket) != 0 ? Slot(p, Token(socket)) : nullptr;
  if (slot != nullptr)
    *slot = 0;
  return slot != nullptr;
}

// The stack's address structure from the record, and back, field by field.
winsock::sockaddr_in ToStack(const iec::SOCKADDRESS &record) {
  winsock::sockaddr_in address{};
  address.sin_family = static_cast<short>(record.family);
  // Port and address are copied without a swap, so the program must supply them in network byte
  // order: on a little-endian machine port 502 (0x01F6) stands in the record as 0xF601, the result
  // of SysSockHtons.
  address.sin_port = record.port;
  address.sin_addr.s_addr = record.address;
  std::memcpy(address.sin_zero, record.zero, sizeof address.sin_zero);
  return address;
}

void FromStack(const winsock::sockaddr_in &address, iec::SOCKADDRESS &record) {
  record.family = static_cast<std::uint16_t>(address.sin_family);
  record.port = address.sin_port;
  record.address = address.sin_addr.s_addr;
  std::memcpy(record.zero, address.sin_zero, sizeof record.zero);
}

winsock::sockaddr *Generic(winsock::sockaddr_in &address) {
  return reinterpret_cast<winsock::sockaddr *>(&address);
}

constexpr int kAddressLength = sizeof(winsock::sockaddr_in);

// A record the program may leave out (address 0): absent, or wholly in PLC
// memory, where the entry reads it and writes it back.
template <class Record> bool NoneOrWritable(Record *record) {
  return record == nullptr || PlcRecordWritable(record);
}

// The set structure of the stack from a record; false when the record lies
// outside PLC memory, holds more than it can or a socket that is not the
// program's.
bool SetToStack(iec::SOCKET_FD_SET *record, winsock::fd_set &set) {
  // A set left out is no error. The stack structure stays unfilled then, and SysSockSelect passes
  // a null pointer in its place.
  if (record == nullptr)
    return true;
  // The count is bounded before anything uses it, as it limits the loop over the sockets below.
  if (!PlcRecordWritable(record) || record->count > iec::kSocketSetSize)
    return false;
  set.fd_count = record->count;
  // All entries are copied, not just the first count: SetFromStack writes the whole array back,
  // and the entries beyond the count would otherwise be uninitialised values.
  for (std::uint32_t i = 0; i < iec::kSocketSetSize; ++i)
    set.fd_array[i] = record->sockets[i];
  // One socket that is not held refuses the whole set. Entries beyond the count are not looked at.
  for (std::uint32_t i = 0; i < record->count; ++i)
    if (!Held(static_cast<std::int32_t>(record->sockets[i])))
      return false;
  return true;
}

void SetFromStack(const winsock::fd_set &set, iec::SOCKET_FD_SET *record) {
  if (record == nullptr)
    return;
  // select leaves only the ready sockets in a set: of three handed in with one ready, the count
  // comes back as 1.
  record->count = set.fd_count;
  for (std::uint32_t i = 0; i < iec::kSocketSetSize; ++i)
    record->sockets[i] = set.fd_array[i];
}

std::uint32_t Size(std::int32_t size) {
  // Callers rule out negative sizes first, since -1 would become 4294967295 here.
  return static_cast<std::uint32_t>(size);
}

} // namespace

extern "C" std::int32_t SysSockCreate(std::int32_t family, std::int32_t type,
                                      std::int32_t protocol) {
  // With a full table the call ends before the stack makes a socket that would have to be closed
  // at once.
  if (!HasRoom())
    return -1;
  return Hold(winsock::socket(family, type, protocol));
}

extern "C" PlcBool SysSockClose(std::int32_t socket) {
  // The slot is cleared before the close. In the other order the stack could give the same value
  // to a new socket while the old entry still stood, and the release would then hit the new one.
  // If closesocket fails the result is FALSE, but the program no longer holds the socket.
  return ToPlcBool(Release(socket) && winsock::closesocket(Token(socket)) == 0);
}

extern "C" PlcBool SysSockSetOption(std::int32_t socket, std::int32_t level, std::int32_t option,
                                    const void *value, std::int32_t length) {
  // The order matters: the length must be known not to be negative before Size turns it into a
  // range.
  if (!Held(socket) || length < 0 || !PlcRangeReadable(value, Size(length)))
    return PlcFalse;
  return ToPlcBool(winsock::setsockopt(Token(socket), level, option,
                                       static_cast<const char *>(value), length) == 0);
}

extern "C" PlcBool SysSockGetOption(std::int32_t socket, std::int32_t level, std::int32_t option,
                                    void *value, std::int32_t *length) {
  // The tests run from left to right, so *length is read only once its own range has been
  // accepted, and the value's range is checked with a length that is not negative.
  if (!Held(socket) || !PlcRangeWritable(length, sizeof *length) || *length < 0 ||
      !PlcRangeWritable(value, Size(*length)))
    return PlcFalse;
  // The stack gets a local length to overwrite, so the program's word changes only on success.
  int size = *length;
  if (winsock::getsockopt(Token(socket), level, option, static_cast<char *>(value), &size) != 0)
    return PlcFalse;
  *length = size;
  return PlcTrue;
}

extern "C" PlcBool SysSockBind(std::int32_t socket, iec::SOCKADDRESS *address) {
  // Writable, not just readable, because the address is written back after a successful bind.
  if (!Held(socket) || !PlcRecordWritable(address))
    return PlcFalse;
  winsock::sockaddr_in stack = ToStack(*address);
  if (winsock::bind(Token(socket), Generic(stack), kAddressLength) != 0)
    return PlcFalse;
  FromStack(stack, *address);
  return PlcTrue;
}

extern "C" PlcBool SysSockListen(std::int32_t socket, std::int32_t backlog) {
  return ToPlcBool(Held(socket) && winsock::listen(Token(socket), backlog) == 0);
}

extern "C" std::int32_t SysSockAccept(std::int32_t socket, iec::SOCKADDRESS *address,
                                      std::int32_t *length) {
  // Room is checked before accepting, so that with a full table the caller stays in the listen
  // queue instead of being accepted and dropped.
  if (!Held(socket) || !NoneOrWritable(address) || !NoneOrWritable(length) || !HasRoom())
    return -1;
  winsock::sockaddr_in peer = address ? ToStack(*address) : winsock::sockaddr_in{};
  int size = kAddressLength;
  // Without an address record the stack gets null for both address and length, as accept expects
  // when the peer is not wanted.
  const SOCKET accepted =
      winsock::accept(Token(socket), address ? Generic(peer) : nullptr, address ? &size : nullptr);
  if (accepted == INVALID_SOCKET)
    return -1;
  if (address != nullptr)
    FromStack(peer, *address);
  // The length word is output only: its old value is not used, and it is set even when no address
  // was asked for.
  if (length != nullptr)
    *length = kAddressLength;
  // Another task may have taken the last slot since the check. Hold then closes the connection and
  // gives -1, though the records are already filled.
  return Hold(accepted);
}

extern "C" PlcBool SysSockConnect(std::int32_t socket, iec::SOCKADDRESS *address) {
  if (!Held(socket) || !PlcRecordWritable(address))
    return PlcFalse;
  winsock::sockaddr_in stack = ToStack(*address);
  // On a non-blocking socket a connect still under way counts as an error in Winsock, so FALSE
  // does not always mean that the connection was refused.
  if (winsock::connect(Token(socket), Generic(stack), kAddressLength) != 0)
    return PlcFalse;
  FromStack(stack, *address);
  return PlcTrue;
}

extern "C" std::int32_t SysSockSelect(std::int32_t width, iec::SOCKET_FD_SET *readSet,
                                      iec::SOCKET_FD_SET *writeSet, iec::SOCKET_FD_SET *errorSet,
                                      const iec::SOCKET_TIMEVAL *timeout) {
  winsock::fd_set sets[3];
  iec::SOCKET_FD_SET *records[3] = {readSet, writeSet, errorSet};
  // The timeout may be left out; select then waits without limit. Zero in both fields makes it
  // return at once.
  if (timeout != nullptr && !PlcRecordReadable(timeout))
    return -1;
  // All three sets are checked before the wait, and none of the records has been written when one
  // is refused.
  for (int i = 0; i < 3; ++i)
    if (!SetToStack(records[i], sets[i]))
      return -1;
  timeval limit{};
  if (timeout != nullptr) {
    limit.tv_sec = static_cast<long>(timeout->seconds);
    limit.tv_usec = static_cast<long>(timeout->microseconds);
  }
  const int ready =
      winsock::select(width, readSet ? &sets[0] : nullptr, writeSet ? &sets[1] : nullptr,
                      errorSet ? &sets[2] : nullptr, timeout ? &limit : nullptr);
  if (ready < 0)
    return -1;
  // Also done when the time ran out: ready is 0 then and the sets come back empty, so the program
  // must fill them again before its next call.
  for (int i = 0; i < 3; ++i)
    SetFromStack(sets[i], records[i]);
  return ready;
}

extern "C" std::int32_t SysSockRecv(std::int32_t socket, void *buffer, std::int32_t size,
                                    std::int32_t flags) {
  if (!Held(socket) || size < 0 || !PlcRangeWritable(buffer, Size(size)))
    return -1;
  // Passed on as the stack gives it: the number of bytes, 0 when a stream's peer has closed, or -1
  // for an error.
  return winsock::recv(Token(socket), static_cast<char *>(buffer), size, flags);
}

extern "C" std::int32_t SysSockSend(std::int32_t socket, const void *buffer, std::int32_t size,
                                    std::int32_t flags) {
  if (!Held(socket) || size < 0 || !PlcRangeReadable(buffer, Size(size)))
    return -1;
  // The result may be less than size, above all on a non-blocking socket; sending the rest is up
  // to the program.
  return winsock::send(Token(socket), static_cast<const char *>(buffer), size, flags);
}

extern "C" std::int32_t SysSockRecvFrom(std::int32_t socket, void *buffer, std::int32_t size,
                                        std::int32_t flags, iec::SOCKADDRESS *from) {
  if (!Held(socket) || size < 0 || !PlcRangeWritable(buffer, Size(size)) || !NoneOrWritable(from))
    return -1;
  // Starting from the program's record means that fields the stack does not fill, as on a
  // connected stream, go back with their old values.
  winsock::sockaddr_in sender = from ? ToStack(*from) : winsock::sockaddr_in{};
  int length = kAddressLength;
  const int received =
      winsock::recvfrom(Token(socket), static_cast<char *>(buffer), size, flags,
                        from ? Generic(sender) : nullptr, from ? &length : nullptr);
  if (received >= 0 && from != nullptr)
    FromStack(sender, *from);
  return received;
}

extern "C" std::int32_t SysSockSendTo(std::int32_t socket, const void *buffer, std::int32_t size,
                                      std::int32_t flags, iec::SOCKADDRESS *to) {
  // Unlike the sender in SysSockRecvFrom, the destination cannot be left out.
  if (!Held(socket) || size < 0 || !PlcRecordWritable(to) || !PlcRangeReadable(buffer, Size(size)))
    return -1;
  winsock::sockaddr_in stack = ToStack(*to);
  const int sent = winsock::sendto(Token(socket), static_cast<const char *>(buffer), size, flags,
                                   Generic(stack), kAddressLength);
  if (sent >= 0)
    FromStack(stack, *to);
  return sent;
}

extern "C" PlcBool SysSockShutdown(std::int32_t socket, std::int32_t how) {
  return ToPlcBool(Held(socket) && winsock::shutdown(Token(socket), how) == 0);
}

extern "C" std::int32_t SysSockIoctl(std::int32_t socket, std::int32_t command,
                                     std::int32_t *argument) {
  constexpr std::int32_t kReadable = 1;
  constexpr std::int32_t kNonBlocking = 2;
  // Results differ by command. An unknown one gives 0 and does nothing, kNonBlocking gives 0 for
  // success and -1 for failure, and kReadable gives 1 for success and 0 for failure.
  if (command != kReadable && command != kNonBlocking)
    return 0;
  const bool usable = Held(socket) && PlcRangeWritable(argument, sizeof *argument);
  // The argument is read only when it is usable; for kNonBlocking any value but 0 switches
  // blocking off.
  winsock::u_long word = usable ? static_cast<winsock::u_long>(*argument) : 0;
  if (command == kNonBlocking)
    return usable ? winsock::ioctlsocket(Token(socket), FIONBIO, &word) : -1;
  // FIONREAD puts the number of bytes waiting into word, and the argument receives it only on
  // success.
  if (!usable || winsock::ioctlsocket(Token(socket), FIONREAD, &word) != 0)
    return 0;
  *argument = static_cast<std::int32_t>(word);
  return 1;
}

extern "C" PlcBool SysSockGetHostName(char *buffer, std::int32_t size) {
  // Size 0 is refused too, since not even the terminator would fit.
  if (size <= 0 || !PlcRangeWritable(buffer, Size(size)))
    return PlcFalse;
  return ToPlcBool(winsock::gethostname(buffer, size) == 0);
}

extern "C" std::uint32_t SysSockGetHostByName(const char *name) {
  const auto text = PlcText(name);
  const winsock::hostent *host = text ? winsock::gethostbyname(text->c_str()) : nullptr;
  // A refused text, an unknown name and a host without addresses all give INADDR_NONE.
  if (host == nullptr || host->h_addr_list[0] == nullptr)
    return INADDR_NONE;
  std::uint32_t address;
  // Only the first address is used. It is copied bytewise, because the list holds char pointers,
  // and stays in network byte order, ready for an address record.
  std::memcpy(&address, host->h_addr_list[0], sizeof address);
  return address;
}

extern "C" std::uint32_t SysSockInetAddr(const char *text) {
  const auto dotted = PlcText(text);
  return dotted ? winsock::inet_addr(dotted->c_str()) : INADDR_NONE;
}

extern "C" PlcBool SysSockInetNtoa(const iec::INADDR *address, char *buffer, std::int32_t size) {
  if (!PlcRecordReadable(address) || size <= 0 || !PlcRangeWritable(buffer, Size(size)))
    return PlcFalse;
  winsock::in_addr stack{};
  stack.s_addr = address->address;
  // The text lies in a buffer that belongs to the stack and that a later call may overwrite, so it
  // is copied out at once.
  const char *text = winsock::inet_ntoa(stack);
  const std::size_t length = std::strlen(text);
  // Leaves one byte for the terminator; size is at least 1 here, so this cannot wrap below 0.
  const std::size_t room = Size(size) - 1;
  if (length < room) {
    std::memcpy(buffer, text, length + 1);
  } else {
    std::memcpy(buffer, text, room);
  }
  buffer[room] = '\0';
  return PlcTrue;
}

extern "C" std::uint16_t SysSockHtons(std::uint16_t value) {
  // On a little-endian machine 0x1234 becomes 0x3412; on a big-endian one the value stays as it
  // is.
  return winsock::htons(value);
}

extern "C" std::uint16_t SysSockNtohs(std::uint16_t value) {
  return winsock::ntohs(value);
}

extern "C" std::uint32_t SysSockHtonl(std::uint32_t value) {
  return winsock::htonl(value);
}

extern "C" std::uint32_t SysSockNtohl(std::uint32_t value) {
  return winsock::ntohl(value);
}

extern "C" PlcBool SysSockSetIPAddress() {
  // Takes no arguments and changes nothing; the program is told that it failed.
  return PlcFalse;
}

extern "C" PlcBool INADDRinit(iec::INADDR *record, std::uint8_t) {
  // The flag is not read, and the result is TRUE whatever the clearing did; the other record inits
  // below work alike.
  PlcRecordClear(record);
  return PlcTrue;
}

extern "C" PlcBool SOCKADDRESSinit(iec::SOCKADDRESS *record, std::uint8_t) {
  PlcRecordClear(record);
  return PlcTrue;
}

extern "C" PlcBool SOCKET_LINGERinit(iec::SOCKET_LINGER *record, std::uint8_t) {
  PlcRecordClear(record);
  return PlcTrue;
}

extern "C" PlcBool SOCKET_FD_SETinit(iec::SOCKET_FD_SET *record, std::uint8_t) {
  PlcRecordClear(record);
  return PlcTrue;
}

extern "C" PlcBool SOCKET_TIMEVALinit(iec::SOCKET_TIMEVAL *record, std::uint8_t) {
  PlcRecordClear(record);
  return PlcTrue;
}

void SockLibraryReset() {
  std::array<SOCKET, kSockLibraryMax> sockets{};
  {
    ProgramSockets &p = TheSockets();
    std::lock_guard<std::mutex> guard(p.lock);
    // The table is emptied in one step under the lock and the sockets are closed after it. A
    // SysSockClose at the same moment finds its socket gone and gives FALSE, so nothing is closed
    // twice.
    sockets.swap(p.held);
  }
  for (SOCKET s : sockets)
    if (s != 0)
      winsock::closesocket(s);
}

unsigned SysSockOpenCount() {
  ProgramSockets &p = TheSockets();
  std::lock_guard<std::mutex> guard(p.lock);
  unsigned count = 0;
  for (SOCKET s : p.held)
    count += s != 0;
  return count;
}
