/*
 * Resets the socket, serial and heap libraries in turn, sockets first.
 */
#include "plclink/libs/library_release.h"

#include "plclink/libs/sys_com.h"
#include "plclink/libs/sys_mem.h"
#include "plclink/libs/sys_sock.h"

void SystemLibrariesRelease() {
  SockLibraryReset();
  ComLibraryReset();
  MemLibraryReset();
}
