#pragma once
// The byte transport of link A: the serial port "COM<n>:" or a TCP server on
// EthPort, chosen by EthLinkFlag at open. Every call returns at once, so the
// PLC cycle that polls the link is never held up by the line. PLC loop thread
// only.

#include <cstdint>

// Starts the sockets interface, then listens on EthPort (EthLinkFlag set) or
// opens the serial port.
void LinkTransportOpen(std::uint8_t comPort, std::uint32_t speed);
// Closes the port, the connection and the listener (the soft PLC's end).
void LinkTransportClose();
// Up to room bytes that have arrived; 0 when none (or room is 0).
std::uint32_t LinkRead(std::uint8_t *buffer, std::uint32_t room);
void LinkWrite(const std::uint8_t *bytes, std::uint32_t count);
// Offers the bytes a slow TCP peer has not taken yet to the connection again.
void LinkFlush();
// Whether the link may wait for bytes: a TCP client is connected (see
// LinkSocketMayWait). The serial transport is never waited for.
bool LinkMayWait();
// TCP: drops the connection and waits for the next client; serial: nothing.
void LinkTcpRestart();
// Counts the connections accepted (0 on the serial transport): bytes held
// from one connection never join those of the next.
std::uint32_t LinkConnectionNumber();
// Target hook run by the PLC cycle just before it polls the links.
void LinkIdleHook();

// The transports themselves.
void LinkSerialOpen(std::uint8_t comPort, std::uint32_t speed);
void LinkSerialClose();
std::uint32_t LinkSerialRead(std::uint8_t *buffer, std::uint32_t room);
void LinkSerialWrite(const std::uint8_t *bytes, std::uint32_t count);
void LinkTcpListen();
void LinkTcpCloseClient();
void LinkTcpCloseListener();
std::uint32_t LinkTcpRead(std::uint8_t *buffer, std::uint32_t room);
void LinkTcpWrite(const std::uint8_t *bytes, std::uint32_t count);
void LinkTcpFlush();
bool LinkTcpMayWait();
std::uint32_t LinkTcpConnectionNumber();
