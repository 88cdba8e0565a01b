#pragma once
// The panel's sockets interface: the Winsock 1.1 calls, types and constants of
// the TCP/IP stack, over the host's own sockets.
//
// Winsock's names (socket, bind, send, select, fd_set ...) are also libc's, so
// the calls and types live in namespace `winsock` and never replace libc's
// symbols. A file that talks to the stack includes this header and either
// qualifies (`winsock::socket`) or says `using namespace winsock;`. glibc
// declares its own `fd_set` for every C++ file, so write `winsock::fd_set`.
// The constants are Winsock's own values; this header replaces the POSIX
// macros of the same names, so a file speaks either Winsock or POSIX sockets,
// never both.
//
// Sockets are tokens, never host descriptors: INVALID_SOCKET (all bits set) is
// the only "no socket" value, and no token is ever 0. Failures set the
// thread's last error to a WSAE* code (WSAGetLastError). No call raises
// SIGPIPE. Listening ports can be remapped by the machine description
// ([PortMap], see host/README.md).

#include <cstddef>
#include <cstdint>
#include <sys/time.h>
#include <sys/types.h>

#include "host/kernel/win_types.h"

#ifndef MAKEWORD
#define MAKEWORD(low, high)                                                                        \
  (static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))
#endif

namespace winsock {

// glibc declares the BSD names for every C++ file; on this target they are
// Winsock's widths, so both interfaces share them.
using ::u_char;
using ::u_int;
using ::u_long;
using ::u_short;
static_assert(sizeof(u_short) == 2 && sizeof(u_int) == 4 && sizeof(u_long) == 4, "BSD widths");
using SOCKET = std::uint32_t;

// The one time structure of both interfaces: two 32-bit longs on this target.
using ::timeval;
static_assert(sizeof(timeval) == 8 && offsetof(timeval, tv_usec) == 4, "Winsock timeval layout");

#undef FD_SETSIZE
#define FD_SETSIZE 64

struct fd_set {
  u_int fd_count;
  SOCKET fd_array[FD_SETSIZE];
};
static_assert(sizeof(fd_set) == 4 + 4 * FD_SETSIZE, "Winsock fd_set layout");

struct in_addr {
  union {
    u_long s_addr; // network byte order
    struct {
      u_char s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
  };
};
static_assert(sizeof(in_addr) == 4, "in_addr layout");

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};
static_assert(sizeof(sockaddr) == 16, "sockaddr layout");

struct sockaddr_in {
  short sin_family;
  u_short sin_port; // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16 && offsetof(sockaddr_in, sin_port) == 2 &&
                  offsetof(sockaddr_in, sin_addr) == 4 && offsetof(sockaddr_in, sin_zero) == 8,
              "sockaddr_in layout");

struct linger {
  u_short l_onoff;
  u_short l_linger; // seconds
};
static_assert(sizeof(linger) == 4, "linger layout");

struct hostent {
  char *h_name;
  char **h_aliases;
  short h_addrtype;
  short h_length;
  char **h_addr_list;
};
#undef h_addr
#define h_addr h_addr_list[0]

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char *lpVendorInfo;
};
static_assert(sizeof(WSADATA) == 400, "WSADATA layout");
using LPWSADATA = WSADATA *;

// Set membership as Winsock defines it: a count and an array of sockets, each
// socket at most once, additions beyond FD_SETSIZE ignored.
inline void FdZero(fd_set *set) {
  set->fd_count = 0;
}
inline void FdSet(SOCKET s, fd_set *set) {
  for (u_int i = 0; i < set->fd_count; ++i)
    if (set->fd_array[i] == s)
      return;
  if (set->fd_count < FD_SETSIZE)
    set->fd_array[set->fd_count++] = s;
}
inline void FdClr(SOCKET s, fd_set *set) {
  for (u_int i = 0; i < set->fd_count; ++i)
    if (set->fd_array[i] == s) {
      for (; i + 1 < set->fd_count; ++i)
        set->fd_array[i] = set->fd_array[i + 1];
      --set->fd_count;
      return;
    }
}
inline int FdIsSet(SOCKET s, const fd_set *set) {
  for (u_int i = 0; i < set->fd_count; ++i)
    if (set->fd_array[i] == s)
      return 1;
  return 0;
}

int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const sockaddr *name, int nameLength);
// The local address of a socket; a socket bound to a device's configured
// address reports that address, not the host address behind it.
int getsockname(SOCKET s, sockaddr *name, int *nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr *address, int *addressLength);
int connect(SOCKET s, const sockaddr *name, int nameLength);
int send(SOCKET s, const char *buffer, int length, int flags);
int recv(SOCKET s, char *buffer, int length, int flags);
int sendto(SOCKET s, const char *buffer, int length, int flags, const sockaddr *to, int toLength);
int recvfrom(SOCKET s, char *buffer, int length, int flags, sockaddr *from, int *fromLength);
int select(int nfds, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet, const timeval *timeout);
int ioctlsocket(SOCKET s, long command, u_long *argument);
int setsockopt(SOCKET s, int level, int name, const char *value, int length);
int getsockopt(SOCKET s, int level, int name, char *value, int *length);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);

int gethostname(char *name, int length);
hostent *gethostbyname(const char *name);
u_long inet_addr(const char *text);
char *inet_ntoa(in_addr address);

#undef htons
#undef ntohs
#undef htonl
#undef ntohl
inline u_short htons(u_short v) {
  return static_cast<u_short>((v >> 8) | (v << 8));
}
inline u_short ntohs(u_short v) {
  return htons(v);
}
inline u_long htonl(u_long v) {
  return __builtin_bswap32(v);
}
inline u_long ntohl(u_long v) {
  return htonl(v);
}

} // namespace winsock

#undef FD_ZERO
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#define FD_ZERO(set) ::winsock::FdZero(set)
#define FD_SET(s, set) ::winsock::FdSet((s), (set))
#define FD_CLR(s, set) ::winsock::FdClr((s), (set))
#define FD_ISSET(s, set) ::winsock::FdIsSet((s), (set))

#undef INVALID_SOCKET
#undef SOCKET_ERROR
#define INVALID_SOCKET (static_cast<::winsock::SOCKET>(~0u))
#define SOCKET_ERROR (-1)

#undef AF_UNSPEC
#undef AF_INET
#undef PF_INET
#undef SOCK_STREAM
#undef SOCK_DGRAM
#undef SOCK_RAW
#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3

#undef IPPROTO_IP
#undef IPPROTO_ICMP
#undef IPPROTO_TCP
#undef IPPROTO_UDP
#define IPPROTO_IP 0
#define IPPROTO_ICMP 1
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

#undef INADDR_ANY
#undef INADDR_LOOPBACK
#undef INADDR_BROADCAST
#undef INADDR_NONE
#define INADDR_ANY 0x00000000u
#define INADDR_LOOPBACK 0x7F000001u
#define INADDR_BROADCAST 0xFFFFFFFFu
#define INADDR_NONE 0xFFFFFFFFu

#undef SOL_SOCKET
#undef SO_DEBUG
#undef SO_ACCEPTCONN
#undef SO_REUSEADDR
#undef SO_KEEPALIVE
#undef SO_DONTROUTE
#undef SO_BROADCAST
#undef SO_LINGER
#undef SO_OOBINLINE
#undef SO_SNDBUF
#undef SO_RCVBUF
#undef SO_SNDLOWAT
#undef SO_RCVLOWAT
#undef SO_SNDTIMEO
#undef SO_RCVTIMEO
#undef SO_ERROR
#undef SO_TYPE
#define SOL_SOCKET 0xFFFF
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_DONTLINGER (~SO_LINGER)
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDLOWAT 0x1003
#define SO_RCVLOWAT 0x1004
#define SO_SNDTIMEO 0x1005 // DWORD milliseconds
#define SO_RCVTIMEO 0x1006 // DWORD milliseconds
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#undef TCP_NODELAY
#define TCP_NODELAY 0x0001

#undef MSG_OOB
#undef MSG_PEEK
#undef MSG_DONTROUTE
#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTROUTE 0x4

#undef SD_RECEIVE
#undef SD_SEND
#undef SD_BOTH
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

#undef FIONREAD
#undef FIONBIO
#define FIONREAD 0x4004667FL
#define FIONBIO (static_cast<long>(0x8004667EUL))

// Winsock error numbers (WSAGetLastError).
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004
