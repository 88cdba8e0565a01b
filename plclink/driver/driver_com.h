#pragma once
// The driver's COM layer over the kernel's Win32 communication calls: one
// port at a time, its calls serialised on a serial mutex.

#include <cstdint>

// Queue sizes the layer asks for and counts room in.
constexpr std::uint32_t kDrvComQueueSize = 1024;

// Opens "COM<port>" with the given line and read time-out (a read returns at
// once when a byte is there, else after readTimeout ms). stopCode 0, 1, other:
// 1, 1.5, 2 stop bits; rtsToggle non-zero: RTS in toggle mode, else on.
// 0; -1 open, -2 queue set-up, -3 line settings, -4 state, -5 time-outs, -6
// mutex failed (the port is closed again on -2 to -6). A port already open
// through the layer is refused with -1.
std::int16_t DrvComOpen(std::int16_t port, std::uint32_t baud, std::int16_t dataBits,
                        std::int16_t stopCode, char parity, std::int32_t rtsToggle,
                        std::uint32_t readTimeout);
// Closes the COM port and its mutex when open: 0, -1 when the port handle
// fails to close, -2 when the mutex fails to close.
std::int16_t DrvComClose();
// True when one byte was read; count receives the number of bytes read.
bool DrvComReadByte(std::uint8_t *byte, std::uint32_t *count);
// The bytes written, or 0 when the output queue lacks room for all of them.
std::int16_t DrvComWrite(const std::uint8_t *data, std::uint32_t length);
// Aborts and clears the chosen directions.
void DrvComPurge(bool receive, bool transmit);
// Enables parity checking with the given parity mode (NOPARITY .. SPACEPARITY).
bool DrvComSetParity(std::uint8_t parity);
