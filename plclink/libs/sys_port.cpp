/*
 * Routes port accesses of one, two and four bytes through one Read and one Write, which turn away
 * those touching an interrupt controller and send the rest to the port bus. INP and OUTP take the
 * width as an argument and check it before joining the same path.
 */
#include "plclink/libs/sys_port.h"

#include "host/hw/port_bus.h"

namespace {

// Whether an access of `width` bytes from `port` touches an interrupt
// controller.
bool Guarded(std::uint16_t port, unsigned width) {
  const unsigned first = port;
  // Overlap counts, not just the first port: two bytes from 0x1F reach 0x20 and are refused. In
  // unsigned, 0xFFFF plus a width does not wrap round to the low ports.
  const unsigned last = first + width - 1;
  const auto touches = [&](unsigned from, unsigned to) { return first <= to && last >= from; };
  return touches(0x20, 0x21) || touches(0xA0, 0xA1);
}

std::uint32_t AllOnes(unsigned width) {
  // Width 4 stands apart because shifting a 32-bit value by 32 is undefined; width 1 gives 0x100 -
  // 1 = 0xFF.
  return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

std::uint32_t Read(std::uint16_t port, unsigned width) {
  return Guarded(port, width) ? AllOnes(width) : host::PortRead(port, width);
}

PlcBool Write(std::uint16_t port, unsigned width, std::uint32_t value) {
  if (Guarded(port, width))
    return PlcFalse;
  host::PortWrite(port, width, value);
  return PlcTrue;
}

bool Width(std::uint8_t size) {
  return size == 1 || size == 2 || size == 4;
}

} // namespace

extern "C" std::uint8_t SysPortIn(std::uint16_t port) {
  return static_cast<std::uint8_t>(Read(port, 1));
}

extern "C" std::uint16_t SysPortInW(std::uint16_t port) {
  return static_cast<std::uint16_t>(Read(port, 2));
}

extern "C" std::uint32_t SysPortInD(std::uint16_t port) {
  return Read(port, 4);
}

extern "C" PlcBool SysPortOut(std::uint16_t port, std::uint8_t value) {
  return Write(port, 1, value);
}

extern "C" PlcBool SysPortOutW(std::uint16_t port, std::uint16_t value) {
  return Write(port, 2, value);
}

extern "C" PlcBool SysPortOutD(std::uint16_t port, std::uint32_t value) {
  return Write(port, 4, value);
}

extern "C" std::uint32_t INP(std::uint8_t size, std::uint16_t port) {
  return Width(size) ? Read(port, size) : 0xFFFFFFFFu;
}

extern "C" PlcBool OUTP(std::uint8_t size, std::uint16_t port, std::uint32_t value) {
  return Width(size) ? Write(port, size, value) : PlcFalse;
}
