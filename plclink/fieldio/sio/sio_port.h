#pragma once
// The serial I/O block's port layer over the Win32 communication calls. Each
// channel owns the port it opened: its own handle, mutex and event.

#include <cstdint>

#include "plclink/driver/raw_port.h"

using SioPort = RawPort;

// The size of the input and output queues the port layer sets.
constexpr std::uint32_t kSioComQueueSize = 1024;

// 0 ok; -1 the previous port could not be closed or the port could not be
// opened; -2 queues; -3 mode text; -4 settings; -5 time-outs; -6 no mutex.
std::int16_t SioComOpen(SioPort &port, std::int16_t number, std::uint32_t baud,
                        std::int16_t dataBits, std::int16_t stopCode, std::uint8_t parityCode,
                        std::uint32_t rtsToggle, std::uint32_t spare);
// 0 ok; -1 the handle, -2 the mutex could not be closed.
std::int16_t SioComClose(SioPort &port);
// Free room in the output queue (0 when the port is not open).
std::uint32_t SioComRoom(SioPort &port);
// Writes all count bytes when the output queue has room for them; returns the
// number written (0 when it had not).
std::uint32_t SioComWrite(SioPort &port, const std::uint8_t *bytes, std::uint32_t count);
// Reads what has arrived, at most count bytes, without waiting; returns the
// number read.
std::uint32_t SioComRead(SioPort &port, std::uint8_t *buffer, std::uint32_t count);
void SioComPurge(SioPort &port, bool receive, bool transmit);
bool SioComSetParity(SioPort &port, std::uint8_t parity);
