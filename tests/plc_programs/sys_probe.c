/* Calls the library entries of sys_probe.h on what the test writes into M
   (cells in sys_probe.h): entry number and six argument words in, the result
   word out; addresses are absolute (MD40 holds the address of M). While MB44
   is set, every cycle also runs a small TCP echo server on panel port 5000:
   a non-blocking listener, accept without waiting, and a select without
   waiting over its clients. */
#include "sys_probe.h"
#include "plc.h"

/* Every entry is imported with six words in and one word out, so Call can reach any of them from
   the argument cells alone. */
#define SYS_PROBE_IMPORT(name)                                                                     \
  PLC_IMPORT(uint32_t, name, (uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t));
SYS_PROBE_ENTRIES(SYS_PROBE_IMPORT)

#define A(p) ((uint32_t)(p))

struct __attribute__((packed)) SockAddress {
  uint16_t family, port;
  uint32_t address;
  uint8_t zero[8];
};

struct __attribute__((packed)) SocketSet {
  uint32_t count;
  uint32_t sockets[16];
};

/* The case labels come from the same list as the numbers in sys_probe.h, so an entry added there
   is callable without an edit here. A number with no case yields 0xDEADDEAD. */
static uint32_t Call(uint32_t what, volatile uint32_t *a) {
  switch (what) {
#define SYS_PROBE_CALL(name)                                                                       \
  case kSysProbe_##name:                                                                           \
    return name(a[0], a[1], a[2], a[3], a[4], a[5]);
    SYS_PROBE_ENTRIES(SYS_PROBE_CALL)
  case kSysProbeStackCopy: {
    uint8_t local[16];
    if (SysMemSet(A(local), a[0], sizeof local, 0, 0, 0) != A(local))
      return 0;
    return SysMemCpy(a[1], A(local), sizeof local, 0, 0, 0);
  }
  case kSysProbeCloseSockets: {
    uint32_t closed = 0, token;
    /* The unsigned difference counts the tokens, so the range may wrap: from 0xFFFFFFFE with a
       count of 4 it closes 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1. */
    for (token = a[0]; token - a[0] < a[1]; ++token)
      closed += (uint8_t)SysSockClose(token, 0, 0, 0, 0, 0);
    return closed;
  }
  }
  return 0xDEADDEAD;
}

static void Listen(void) {
  int32_t s = (int32_t)SysSockCreate(2, 1, 6, 0, 0, 0);
  struct SockAddress address = {2, (uint16_t)SysSockHtons(5000, 0, 0, 0, 0, 0), 0, {0}};
  uint32_t on = 1;
  if (s == -1)
    return;
  if (!(uint8_t)SysSockBind(s, A(&address), 0, 0, 0, 0) ||
      !(uint8_t)SysSockListen(s, 4, 0, 0, 0, 0) || SysSockIoctl(s, 2, A(&on), 0, 0, 0) != 0) {
    SysSockClose(s, 0, 0, 0, 0, 0);
    return;
  }
  /* Set only once bind, listen and ioctl have all succeeded; after a failure the cell stays 0 and
     Echo tries again in the next cycle. */
  PLC_M(int32_t, kSysProbeListener) = s;
}

static void Echo(void) {
  struct SockAddress peer;
  struct SocketSet ready;
  uint32_t length = 0, none[2] = {0, 0};
  uint8_t buffer[256];
  int32_t s;
  int i, j;
  if (PLC_M(int32_t, kSysProbeListener) == 0)
    Listen();
  s = (int32_t)SysSockAccept(PLC_M(uint32_t, kSysProbeListener), A(&peer), A(&length), 0, 0, 0);
  if (s != -1) {
    /* Stops at the first free slot, or with i at 3 when all are taken; the new connection is then
       closed. */
    for (i = 0; i < 3 && PLC_M(int32_t, kSysProbeClients + 4 * i) != 0; ++i)
      ;
    if (i < 3)
      PLC_M(int32_t, kSysProbeClients + 4 * i) = s;
    else
      SysSockClose(s, 0, 0, 0, 0, 0);
  }
  ready.count = 0;
  for (i = 0; i < 3; ++i)
    if (PLC_M(int32_t, kSysProbeClients + 4 * i) != 0)
      ready.sockets[ready.count++] = PLC_M(uint32_t, kSysProbeClients + 4 * i);
  if (ready.count == 0 || (int32_t)SysSockSelect(0, A(&ready), 0, 0, A(none), 0) <= 0)
    return;
  for (j = 0; j < (int)ready.count; ++j) {
    const int32_t n = (int32_t)SysSockRecv(ready.sockets[j], A(buffer), sizeof buffer, 0, 0, 0);
    if (n > 0) {
      SysSockSend(ready.sockets[j], A(buffer), n, 0, 0, 0);
      PLC_M(uint32_t, kSysProbeEchoed) += n;
      continue;
    }
    SysSockClose(ready.sockets[j], 0, 0, 0, 0, 0);
    /* An index in ready is not a slot index: with slots 0 and 2 in use, sockets[1] can belong to
       slot 2, so the slot is found by its value. */
    for (i = 0; i < 3; ++i)
      if (PLC_M(uint32_t, kSysProbeClients + 4 * i) == ready.sockets[j])
        PLC_M(uint32_t, kSysProbeClients + 4 * i) = 0;
  }
}

void PLC_PRG(void) {
  uint32_t request;
  PLC_M(uint32_t, kSysProbeMAddress) = (uint32_t)plc_m;
  PLC_M(uint32_t, kSysProbeCycles) += 1;
  if (PLC_M(uint8_t, kSysProbeEcho))
    Echo();
  request = PLC_M(uint32_t, kSysProbeCounter);
  if (request == PLC_M(uint32_t, kSysProbeServed))
    return;
  PLC_M(uint32_t, kSysProbeResult) =
      Call(PLC_M(uint32_t, kSysProbeCall), &PLC_M(uint32_t, kSysProbeArgs));
  /* Written after the result, so a test that sees its number here can read the result. The copy
     taken before the call is stored, so a bump during the call stays pending. */
  PLC_M(uint32_t, kSysProbeServed) = request;
}
