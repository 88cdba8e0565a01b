/*
 * Thin wrappers pass one file-wide port to the raw port calls, so open, read, write, purge, parity
 * and close all act on the same handle.
 */
#include "plclink/driver/driver_com.h"

#include "plclink/driver/raw_port.h"

namespace {

RawPort ComPort;

} // namespace

std::int16_t DrvComOpen(std::int16_t port, std::uint32_t baud, std::int16_t dataBits,
                        std::int16_t stopCode, char parity, std::int32_t rtsToggle,
                        std::uint32_t readTimeout) {
  // Refused before the raw open, so the live handle in ComPort is not replaced; changing ports
  // takes a DrvComClose first.
  if (ComPort.handle != INVALID_HANDLE_VALUE)
    return -1;
  // The two trailing zeros leave writes without a total time-out.
  const RawLineSettings settings{port,
                                 baud,
                                 parity,
                                 dataBits,
                                 stopCode,
                                 rtsToggle != 0,
                                 kDrvComQueueSize,
                                 COMMTIMEOUTS{MAXDWORD, MAXDWORD, readTimeout, 0, 0}};
  return RawPortOpen(ComPort, settings);
}

std::int16_t DrvComClose() {
  return RawPortClose(ComPort);
}

bool DrvComReadByte(std::uint8_t *byte, std::uint32_t *count) {
  // A null byte pointer leaves the port untouched and counts as zero bytes read.
  const std::uint32_t read = byte ? RawPortRead(ComPort, byte, 1) : 0;
  if (count)
    *count = read;
  return read == 1;
}

std::int16_t DrvComWrite(const std::uint8_t *data, std::uint32_t length) {
  if (!data)
    return 0;
  return std::int16_t(RawPortWrite(ComPort, data, length, kDrvComQueueSize));
}

void DrvComPurge(bool receive, bool transmit) {
  RawPortPurge(ComPort, receive, transmit);
}

bool DrvComSetParity(std::uint8_t parity) {
  return RawPortSetParity(ComPort, parity);
}
