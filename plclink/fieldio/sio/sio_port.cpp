/*
 * Maps the serial block's port calls onto the raw port layer, adding the queue size, the parity
 * conversion and the read time-outs. A port is opened first; SioComRoom then tells how much a
 * following SioComWrite can take.
 */
#include "plclink/fieldio/sio/sio_port.h"

std::int16_t SioComOpen(SioPort &port, std::int16_t number, std::uint32_t baud,
                        std::int16_t dataBits, std::int16_t stopCode, std::uint8_t parityCode,
                        std::uint32_t rtsToggle, std::uint32_t) {
  // A port still held is closed first; if that fails, nothing new is opened.
  if (port.handle != INVALID_HANDLE_VALUE && SioComClose(port) != 0)
    return -1;
  // Reads return at once with what has arrived.
  const RawLineSettings settings{
      number,   baud,           RawLineParity(parityCode), dataBits,
      stopCode, rtsToggle != 0, kSioComQueueSize,          COMMTIMEOUTS{MAXDWORD, 0, 0, 0, 0}};
  return RawPortOpen(port, settings);
}

std::int16_t SioComClose(SioPort &port) {
  return RawPortClose(port);
}

std::uint32_t SioComRoom(SioPort &port) {
  RawPortLock lock(port);
  // Without the lock the room counts as 0, so the caller sends nothing.
  if (!lock.held())
    return 0;
  DWORD errors = 0;
  COMSTAT status{};
  // Testing for a full queue first keeps the unsigned subtraction from wrapping; 1000 queued bytes
  // leave room for 24.
  if (!ClearCommError(port.handle, &errors, &status) || status.cbOutQue >= kSioComQueueSize)
    return 0;
  return kSioComQueueSize - status.cbOutQue;
}

std::uint32_t SioComWrite(SioPort &port, const std::uint8_t *bytes, std::uint32_t count) {
  return RawPortWrite(port, bytes, count, kSioComQueueSize);
}

std::uint32_t SioComRead(SioPort &port, std::uint8_t *buffer, std::uint32_t count) {
  return RawPortRead(port, buffer, count);
}

void SioComPurge(SioPort &port, bool receive, bool transmit) {
  RawPortPurge(port, receive, transmit);
}

bool SioComSetParity(SioPort &port, std::uint8_t parity) {
  return RawPortSetParity(port, parity);
}
