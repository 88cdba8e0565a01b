#include "host/hw/pic_ports.h"

#include <memory>
#include <mutex>

#include "host/hw/port_bus.h"
#include "host/kernel/interrupts.h"

namespace host {
namespace {

// One 8259 seen through its two ports. The vectors are fixed by the kernel,
// so initialisation words are taken and ignored; the data port then holds
// the interrupt mask (OCW1), and the command port takes end-of-interrupt
// commands (OCW2) and selects what it reads back (OCW3).
class Controller {
public:
  explicit Controller(int firstLine) : first_(firstLine) {}

  std::uint8_t ReadCommand() {
    std::uint8_t bits = 0;
    for (int i = 0; i < 8; ++i)
      if (readInService_ ? PicInService(first_ + i) : PicRequested(first_ + i))
        bits |= std::uint8_t(1u << i);
    return bits;
  }

  std::uint8_t ReadData() {
    std::uint8_t mask = 0;
    for (int i = 0; i < 8; ++i)
      if (PicMasked(first_ + i))
        mask |= std::uint8_t(1u << i);
    return mask;
  }

  void WriteCommand(std::uint8_t value) {
    if (value & 0x10) { // ICW1 starts initialisation: ICW2, ICW3 unless single, ICW4 if asked
      initWords_ = 1 + ((value & 0x02) ? 0 : 1) + ((value & 0x01) ? 1 : 0);
      return;
    }
    if (value & 0x08) { // OCW3: bit 1 selects a register to read, bit 0 which
      if (value & 0x02)
        readInService_ = value & 0x01;
      return;
    }
    int command = value >> 5; // OCW2
    if (command == 1) {       // non-specific: the highest priority line in service
      for (int i = 0; i < 8; ++i)
        if (PicInService(first_ + i)) {
          EtsPicEOI(first_ + i);
          return;
        }
    } else if (command == 3) { // specific
      EtsPicEOI(first_ + (value & 7));
    }
  }

  void WriteData(std::uint8_t value) {
    if (initWords_ > 0) {
      --initWords_;
      return;
    }
    for (int i = 0; i < 8; ++i)
      EtsPicEnable(first_ + i, (value >> i) & 1 ? 0 : 1);
  }

private:
  const int first_;
  int initWords_ = 0;
  bool readInService_ = false;
};

class PicPorts : public PortDevice {
public:
  std::uint32_t PortRead(std::uint16_t port, unsigned) override {
    std::lock_guard<std::mutex> guard(lock_);
    Controller &c = Of(port);
    return port & 1 ? c.ReadData() : c.ReadCommand();
  }
  void PortWrite(std::uint16_t port, unsigned, std::uint32_t value) override {
    std::lock_guard<std::mutex> guard(lock_);
    Controller &c = Of(port);
    if (port & 1)
      c.WriteData(static_cast<std::uint8_t>(value));
    else
      c.WriteCommand(static_cast<std::uint8_t>(value));
  }

private:
  Controller &Of(std::uint16_t port) { return port >= 0xA0 ? slave_ : master_; }
  std::mutex lock_;
  Controller master_{0}, slave_{8};
};

} // namespace

bool PicPortsAttach() {
  // The claims are kept for the life of the process.
  static std::mutex lock;
  static PortClaim *claims = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (claims)
    return true;
  auto device = std::make_shared<PicPorts>();
  PortClaim master = PortBusAttach(0x20, 2, device);
  PortClaim slave = PortBusAttach(0xA0, 2, device);
  if (!master.Claimed() || !slave.Claimed())
    return false;
  claims = new PortClaim[2]{std::move(master), std::move(slave)};
  return true;
}

} // namespace host
