#pragma once
// The socket entries that downloaded PLC programs import by name, with the
// library calling convention, over the TCP/IP stack's sockets interface
// (host/net/winsock.h).
//
// The program's sockets are tokens of its own: those SysSockCreate and
// SysSockAccept gave it and it has not closed, at most kSockLibraryMax at a
// time. Any other value (the programming link's socket, say) fails as the
// stack fails a non-socket and is never touched. Buffers with sizes the
// program gives, the records and words it hands over, and its texts with
// their terminators must lie wholly in PLC memory (plc_ranges.h), or the
// entry fails without a call and touches nothing. SockLibraryReset closes
// every socket the program holds, which also wakes a call blocked on one.

#include <cstddef>
#include <cstdint>

#include "plclink/libs/plc_types.h"

namespace iec {

// The records the program declares: packed, little-endian, at any
// alignment; addresses and ports in network byte order.
struct __attribute__((packed)) INADDR {
  std::uint32_t address;
};
static_assert(sizeof(INADDR) == 4, "one word");

struct __attribute__((packed)) SOCKADDRESS {
  std::uint16_t family;
  std::uint16_t port;
  std::uint32_t address;
  std::uint8_t zero[8];
};
static_assert(sizeof(SOCKADDRESS) == 16, "the stack's address length");
static_assert(offsetof(SOCKADDRESS, port) == 2 && offsetof(SOCKADDRESS, address) == 4 &&
                  offsetof(SOCKADDRESS, zero) == 8,
              "fields in the stack's order");

struct __attribute__((packed)) SOCKET_LINGER {
  std::uint16_t onOff;
  std::uint16_t seconds;
};
static_assert(sizeof(SOCKET_LINGER) == 4, "two words of 16 bits");

constexpr std::uint32_t kSocketSetSize = 16;
struct __attribute__((packed)) SOCKET_FD_SET {
  std::uint32_t count;
  std::uint32_t sockets[kSocketSetSize];
};
static_assert(sizeof(SOCKET_FD_SET) == 68 && offsetof(SOCKET_FD_SET, sockets) == 4,
              "a count and 16 sockets");

struct __attribute__((packed)) SOCKET_TIMEVAL {
  std::uint32_t seconds;
  std::uint32_t microseconds;
};
static_assert(sizeof(SOCKET_TIMEVAL) == 8 && offsetof(SOCKET_TIMEVAL, microseconds) == 4,
              "two words");

} // namespace iec

constexpr unsigned kSockLibraryMax = 64;

extern "C" {
// The new socket, -1 when the stack refuses or the program holds
// kSockLibraryMax sockets.
PLC_ENTRY std::int32_t SysSockCreate(std::int32_t family, std::int32_t type, std::int32_t protocol);
PLC_ENTRY PlcBool SysSockClose(std::int32_t socket);
PLC_ENTRY PlcBool SysSockSetOption(std::int32_t socket, std::int32_t level, std::int32_t option,
                                   const void *value, std::int32_t length);
PLC_ENTRY PlcBool SysSockGetOption(std::int32_t socket, std::int32_t level, std::int32_t option,
                                   void *value, std::int32_t *length);
PLC_ENTRY PlcBool SysSockBind(std::int32_t socket, iec::SOCKADDRESS *address);
PLC_ENTRY PlcBool SysSockListen(std::int32_t socket, std::int32_t backlog);
// The new socket, or -1 with the record and the length word untouched. On
// success the record holds the peer and the length word 16. A record
// address of 0 asks for no peer.
PLC_ENTRY std::int32_t SysSockAccept(std::int32_t socket, iec::SOCKADDRESS *address,
                                     std::int32_t *length);
PLC_ENTRY PlcBool SysSockConnect(std::int32_t socket, iec::SOCKADDRESS *address);
// The ready count, 0 on time-out, -1 on error. A set address of 0 is no
// set, a time address of 0 no limit; a count above 16 gives -1 and leaves
// every record as it was.
PLC_ENTRY std::int32_t SysSockSelect(std::int32_t width, iec::SOCKET_FD_SET *readSet,
                                     iec::SOCKET_FD_SET *writeSet, iec::SOCKET_FD_SET *errorSet,
                                     const iec::SOCKET_TIMEVAL *timeout);
PLC_ENTRY std::int32_t SysSockRecv(std::int32_t socket, void *buffer, std::int32_t size,
                                   std::int32_t flags);
PLC_ENTRY std::int32_t SysSockSend(std::int32_t socket, const void *buffer, std::int32_t size,
                                   std::int32_t flags);
PLC_ENTRY std::int32_t SysSockRecvFrom(std::int32_t socket, void *buffer, std::int32_t size,
                                       std::int32_t flags, iec::SOCKADDRESS *from);
PLC_ENTRY std::int32_t SysSockSendTo(std::int32_t socket, const void *buffer, std::int32_t size,
                                     std::int32_t flags, iec::SOCKADDRESS *to);
PLC_ENTRY PlcBool SysSockShutdown(std::int32_t socket, std::int32_t how);
// Command 1: the readable byte count into *argument, 1 on success and 0 on
// failure; command 2: blocking mode off when *argument is not 0, the stack's
// 0 or -1; any other command 0 without a call.
PLC_ENTRY std::int32_t SysSockIoctl(std::int32_t socket, std::int32_t command,
                                    std::int32_t *argument);
PLC_ENTRY PlcBool SysSockGetHostName(char *buffer, std::int32_t size);
// The host's first address in network byte order, 0xFFFFFFFF when unknown.
PLC_ENTRY std::uint32_t SysSockGetHostByName(const char *name);
PLC_ENTRY std::uint32_t SysSockInetAddr(const char *text);
// At most size - 1 characters, byte size - 1 always 0; FALSE with nothing
// written for a size of 0 or less.
PLC_ENTRY PlcBool SysSockInetNtoa(const iec::INADDR *address, char *buffer, std::int32_t size);
PLC_ENTRY std::uint16_t SysSockHtons(std::uint16_t value);
PLC_ENTRY std::uint16_t SysSockNtohs(std::uint16_t value);
PLC_ENTRY std::uint32_t SysSockHtonl(std::uint32_t value);
PLC_ENTRY std::uint32_t SysSockNtohl(std::uint32_t value);
// Changes nothing.
PLC_ENTRY PlcBool SysSockSetIPAddress();
// The record initialisers clear their record and return TRUE, not the flag.
PLC_ENTRY PlcBool INADDRinit(iec::INADDR *record, std::uint8_t flag);
PLC_ENTRY PlcBool SOCKADDRESSinit(iec::SOCKADDRESS *record, std::uint8_t flag);
PLC_ENTRY PlcBool SOCKET_LINGERinit(iec::SOCKET_LINGER *record, std::uint8_t flag);
PLC_ENTRY PlcBool SOCKET_FD_SETinit(iec::SOCKET_FD_SET *record, std::uint8_t flag);
PLC_ENTRY PlcBool SOCKET_TIMEVALinit(iec::SOCKET_TIMEVAL *record, std::uint8_t flag);
}

// Closes every socket the PLC program holds.
void SockLibraryReset();
// Sockets the PLC program holds (for checks in tests).
unsigned SysSockOpenCount();
