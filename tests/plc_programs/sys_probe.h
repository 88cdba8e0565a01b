/* The entries sys_probe.c calls by number: the socket, serial, memory,
   port, clock, file and directory libraries, SYSCALL, the placeholders, the
   serial I/O library and the CANopen library's function blocks, shared with
   the tests that drive it. */
#ifndef SYS_PROBE_H
#define SYS_PROBE_H

/* clang-format off */
#define SYS_PROBE_ENTRIES(X) \
  X(SysSockCreate) X(SysSockClose) X(SysSockSetOption) X(SysSockGetOption) X(SysSockBind) \
  X(SysSockListen) X(SysSockAccept) X(SysSockConnect) X(SysSockSelect) X(SysSockRecv) \
  X(SysSockSend) X(SysSockRecvFrom) X(SysSockSendTo) X(SysSockShutdown) X(SysSockIoctl) \
  X(SysSockGetHostName) X(SysSockGetHostByName) X(SysSockInetAddr) X(SysSockInetNtoa) \
  X(SysSockHtons) X(SysSockNtohs) X(SysSockHtonl) X(SysSockNtohl) X(SysSockSetIPAddress) \
  X(INADDRinit) X(SOCKADDRESSinit) X(SOCKET_LINGERinit) X(SOCKET_FD_SETinit) \
  X(SOCKET_TIMEVALinit) \
  X(SysComOpen) X(SysComSetSettings) X(SysComSettings) X(SysComRead) X(SysComWrite) \
  X(SysComClose) X(SysComSetSettingsEx) X(COMSETTINGSinit) X(COMSETTINGSEXinit) \
  X(SysComGetVersion2300) X(SysComGetVersion1000) \
  X(SysMemAlloc) X(SysMemFree) X(SysMemCpy) X(SysMemMove) X(SysMemSet) X(SysMemCmp) \
  X(SysMemSwap) \
  X(SysPortIn) X(SysPortInW) X(SysPortInD) X(SysPortOut) X(SysPortOutW) X(SysPortOutD) X(INP) \
  X(OUTP) \
  X(CurTime) X(CurTimeEx) X(CurTimeinit) X(CurTimeExinit) X(SysTime64init) \
  X(SystemTimeDateinit) \
  X(SysFileOpen) X(SysFileClose) X(SysFileRead) X(SysFileWrite) X(SysFileDelete) \
  X(SysFileRename) X(SysFileCopy) X(SysFileGetSize) X(SysFileGetTime) X(FILETIMEinit) \
  X(SysDirOpen) X(SysDirRead) X(SysDirCreate) X(SysDirRemove) X(SysDirRename) \
  X(DIRFILETIMEinit) X(SYSCALL) X(SYSCALLinit) \
  X(PRTANA) X(PRTREAL) X(PRTMSG) X(ShmOpen) X(ShmRead) X(ShmWrite) X(ShmTrigger) X(E2PROM) \
  X(IoUpdateInputs) X(IoUpdateOutputs) \
  X(SIOINIT) X(SIOCMD) X(SIOTX) X(SIOTXBIN) X(SIORX) X(SIORXBIN) X(SIORXinit) X(SIORXBINinit) \
  X(CBTXPDO) X(CBTXPDOinit) X(CBTXPDOL) X(CBTXPDOLinit) X(CBRXPDO) X(CBRXPDOinit) X(CBRXPDOL) \
  X(CBRXPDOLinit) X(CBTXTELE) X(CBTXTELEinit) X(CBSTATE) X(CBSTATEinit) X(CBErrProtEventInfo) \
  X(CBErrProtEventInfoinit)
/* clang-format on */

#define SYS_PROBE_NUMBER(name) kSysProbe_##name,
enum SysProbeEntry { SYS_PROBE_ENTRIES(SYS_PROBE_NUMBER) kSysProbeEntries };
#undef SYS_PROBE_NUMBER

/* Calls beyond the entries. */
enum {
  /* SysMemSet on 16 bytes of the program's stack to argument 0, then
     SysMemCpy of them to the address in argument 1. */
  kSysProbeStackCopy = 1000,
  /* SysSockClose of argument 1 tokens from argument 0 on; the number closed. */
  kSysProbeCloseSockets = 1001,
};

/* The probe's cells in M (byte offsets). */
enum {
  kSysProbeCounter = 0, /* the test bumps it */
  kSysProbeServed = 4,  /* the request served */
  kSysProbeCall = 8,    /* what to call */
  kSysProbeArgs = 12,   /* six argument words */
  kSysProbeResult = 36, /* the result word */
  kSysProbeMAddress = 40,
  kSysProbeEcho = 44, /* byte: the echo server runs while it is not 0 */
  kSysProbeListener = 48,
  kSysProbeClients = 52, /* three sockets, 0 for a free slot */
  kSysProbeEchoed = 64,  /* bytes echoed */
  kSysProbeCycles = 68,
  kSysProbeData = 0x100, /* records and buffers of the test */
};

#endif
