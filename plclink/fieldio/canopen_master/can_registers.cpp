// Register access of the CAN controllers through their board attachments.
#include "plclink/fieldio/canopen_master/can_access.h"

#include "host/hw/memory_window.h"
#include "host/hw/port_bus.h"
#include "plclink/kernel/fb_critical.h"

namespace {

// Parallel port: data at base, status at base + 1, control at base + 2.
// Every control byte keeps bit 4 set, so that the board's interrupt
// reaches the processor through nACK.
constexpr std::uint8_t kNibbleIdle = 0x16;
constexpr std::uint8_t kNibbleStrobe = 0x17;
constexpr std::uint8_t kByteIdle = 0x14;
constexpr std::uint8_t kByteStrobe = 0x15;
constexpr std::uint8_t kByteStrobeInput = 0x35; // data lines driven by the board
constexpr std::uint8_t kReadFlag = 0x80;
constexpr std::uint8_t kLowNibble = 0x40;
constexpr std::uint8_t kRegisterBits = 0x1F;

unsigned short Port(const CanLine *line, unsigned offset) {
  return static_cast<unsigned short>(line->base + offset);
}

void Out(const CanLine *line, unsigned offset, std::uint8_t value) {
  _outp(Port(line, offset), value);
}

std::uint8_t In(const CanLine *line, unsigned offset) {
  return static_cast<std::uint8_t>(_inp(Port(line, offset)));
}

// Status bits 3, 4, 5 carry nibble bits 0, 1, 2; bit 7 carries bit 3
// inverted.
std::uint8_t Nibble(std::uint8_t status) {
  return static_cast<std::uint8_t>(((status >> 3) & 0x07) | ((~status >> 4) & 0x08));
}

// The protocols take several port accesses; interrupts stay off meanwhile
// so that a handler's own accesses cannot cut in.
std::uint8_t NibbleRead(const CanLine *line, std::uint8_t reg) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  Out(line, 2, kNibbleIdle);
  Out(line, 0, static_cast<std::uint8_t>((reg & kRegisterBits) | kReadFlag));
  Out(line, 2, kNibbleStrobe);
  const std::uint8_t high = Nibble(In(line, 1));
  Out(line, 0, kLowNibble);
  const std::uint8_t low = Nibble(In(line, 1));
  Out(line, 2, kNibbleIdle);
  return static_cast<std::uint8_t>(high << 4 | low);
}

std::uint8_t ByteRead(const CanLine *line, std::uint8_t reg) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  Out(line, 2, kByteIdle);
  Out(line, 0, static_cast<std::uint8_t>((reg & kRegisterBits) | kReadFlag));
  Out(line, 2, kByteStrobeInput);
  const std::uint8_t value = In(line, 0);
  Out(line, 2, kByteIdle);
  return value;
}

// Both modes write alike: the register number on the data lines, a rising
// strobe, the value, and the control byte that ends the write; only the
// control bytes differ.
struct WriteProtocol {
  std::uint8_t start, strobe, end;
};
constexpr WriteProtocol kNibbleWrite{kNibbleIdle, kNibbleStrobe, kNibbleIdle};
constexpr WriteProtocol kByteWrite{kNibbleIdle, kByteStrobe, kByteIdle};

void ParallelWrite(const CanLine *line, const WriteProtocol &p, std::uint8_t reg,
                   std::uint8_t value) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  Out(line, 2, p.start);
  Out(line, 0, reg & kRegisterBits);
  Out(line, 2, p.strobe);
  Out(line, 0, value);
  Out(line, 2, p.end);
}

} // namespace

std::uint8_t CanRegRead(CanLine *line, std::uint8_t reg) {
  switch (line->kind) {
  case kCanPortController:
    return In(line, reg);
  case kCanNoController:
    return 0;
  case kCanParallelNibble:
    return NibbleRead(line, reg);
  case kCanParallelByte:
    return ByteRead(line, reg);
  default: // memory window, PCI boards and unknown kinds: a byte at base + register
    return static_cast<std::uint8_t>(host::PhysRead(line->base + reg, 1));
  }
}

void CanRegWrite(CanLine *line, std::uint8_t reg, std::uint8_t value) {
  switch (line->kind) {
  case kCanPortController:
    Out(line, reg, value);
    break;
  case kCanNoController:
    break;
  case kCanParallelNibble:
    ParallelWrite(line, kNibbleWrite, reg, value);
    break;
  case kCanParallelByte:
    ParallelWrite(line, kByteWrite, reg, value);
    break;
  default:
    host::PhysWrite(line->base + reg, 1, value);
    break;
  }
}

void CanReadData(CanLine *line, std::uint8_t *buffer, unsigned count) {
  for (unsigned i = 0; i < count && i < 8; ++i) {
    buffer[i] = CanRegRead(line, static_cast<std::uint8_t>(kCanRegReceiveData + i));
  }
}

void CanWriteTxBuffer(CanLine *line, const std::uint8_t *buffer, unsigned count) {
  for (unsigned i = 0; i < count && i < 10; ++i) {
    CanRegWrite(line, static_cast<std::uint8_t>(kCanRegTransmitBuffer + i), buffer[i]);
  }
}

void CanStatusSet(CanLine *line, std::uint8_t bits) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  line->status = static_cast<std::uint8_t>(line->status | bits);
}
