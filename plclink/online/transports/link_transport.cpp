/*
 * Passes each call for link A on to the TCP or the serial functions, asking EthLinkFlag anew every
 * time, and keeps no state of its own.
 */
#include "plclink/online/transports/link_transport.h"

#include "host/net/winsock.h"
#include "plclink/kernel/plc_start_settings.h"

void LinkTransportOpen(std::uint8_t comPort, std::uint32_t speed) {
  winsock::WSADATA data;
  winsock::WSAStartup(MAKEWORD(1, 1), &data);
  if (EthLinkFlag)
    LinkTcpListen();
  else
    LinkSerialOpen(comPort, speed);
}

// Closes both transports without asking EthLinkFlag; each close does nothing to a handle that is
// not open.
void LinkTransportClose() {
  LinkTcpCloseClient();
  LinkTcpCloseListener();
  LinkSerialClose();
}

std::uint32_t LinkRead(std::uint8_t *buffer, std::uint32_t room) {
  if (room == 0)
    return 0;
  return EthLinkFlag ? LinkTcpRead(buffer, room) : LinkSerialRead(buffer, room);
}

void LinkWrite(const std::uint8_t *bytes, std::uint32_t count) {
  if (EthLinkFlag)
    LinkTcpWrite(bytes, count);
  else
    LinkSerialWrite(bytes, count);
}

bool LinkMayWait() {
  return EthLinkFlag && LinkTcpMayWait();
}

void LinkFlush() {
  if (EthLinkFlag)
    LinkTcpFlush();
}

// LinkTcpRead comes here when the connection is lost. The listener stays open, so LinkTcpListen
// has just the accept to arm again.
void LinkTcpRestart() {
  if (!EthLinkFlag)
    return;
  LinkTcpCloseClient();
  LinkTcpListen();
}

std::uint32_t LinkConnectionNumber() {
  return EthLinkFlag ? LinkTcpConnectionNumber() : 0;
}

void LinkIdleHook() {}
