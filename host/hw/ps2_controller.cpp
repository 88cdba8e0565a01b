/*
 * Models the keyboard controller as a small state machine around one byte queue. A write to the
 * command port changes the command byte, queues an answer or decides what the next data byte is
 * for; a write to the data port goes to the command byte, the echo, the mouse or the keyboard
 * accordingly. Answers and motion reports share the queue, and data port reads take them out in
 * order. Reads, writes and pointer input work out the interrupt line under the lock and raise it
 * after unlocking, so a handler can use the ports without deadlock.
 */
#include "host/hw/ps2_controller.h"

#include <strings.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "host/hw/port_bus.h"
#include "host/kernel/interrupts.h"
#include "host/kernel/machine.h"

namespace host {
namespace {

enum : std::uint8_t {
  kStatusOutputFull = 0x01,
  kStatusSystem = 0x04,
  kStatusCommand = 0x08, // the last write went to the command port
  kStatusAux = 0x20,
  kCommandKeyboardIrq = 0x01,
  kCommandAuxIrq = 0x02,
  kCommandAuxDisabled = 0x20,
  kAck = 0xFA,
  kResend = 0xFE,
};

// Bytes waiting beyond this are mouse reports nobody reads: they are
// dropped whole rather than kept without end.
constexpr std::size_t kBufferLimit = 1024;

// A queued byte with its source, which decides both the aux status bit and the interrupt line.
struct Byte {
  std::uint8_t value;
  bool aux;
};

Ps2Mouse MouseFromMachine() {
  const std::string value = Machine().Value("PS2", "Mouse", "yes");
  // Case does not matter, and any text other than "no" and "mute" means a working mouse.
  if (strcasecmp(value.c_str(), "no") == 0)
    return Ps2Mouse::Absent;
  if (strcasecmp(value.c_str(), "mute") == 0)
    return Ps2Mouse::Mute;
  return Ps2Mouse::Present;
}

class Controller : public PortDevice {
public:
  Controller() { Reset(); }

  void Reset() {
    std::lock_guard<std::mutex> hold(lock_);
    buffer_.clear();
    // Gives 0x65: keyboard interrupt on, aux interrupt off, aux port disabled.
    commandByte_ = 0x45 | kCommandAuxDisabled;
    pending_ = Pending::None;
    lastWasCommand_ = false;
    lastRead_ = 0;
    mouse_ = MouseFromMachine();
    script_.clear();
    ResetMouse();
  }

  void SetMouse(Ps2Mouse mouse) {
    std::lock_guard<std::mutex> hold(lock_);
    mouse_ = mouse;
  }

  void Script(const std::vector<std::uint8_t> &replies) {
    std::lock_guard<std::mutex> hold(lock_);
    // Replaces replies still waiting from an earlier call.
    script_.assign(replies.begin(), replies.end());
  }

  std::uint32_t PortRead(std::uint16_t port, unsigned) override {
    int irq = -1;
    std::uint8_t value;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (port == kPs2StatusPort) {
        value = kStatusSystem;
        // Looks at the head without taking it, so polling loses nothing. A waiting mouse byte
        // gives 0x25, with 0x08 added after a command write.
        if (!buffer_.empty())
          value |= kStatusOutputFull | (buffer_.front().aux ? kStatusAux : 0);
        if (lastWasCommand_)
          value |= kStatusCommand;
        return value;
      }
      // An empty buffer repeats the last byte read and raises nothing.
      if (buffer_.empty())
        return lastRead_;
      lastRead_ = buffer_.front().value;
      buffer_.pop_front();
      irq = HeadIrq();
      value = lastRead_;
    }
    if (irq >= 0)
      InterruptRaise(irq);
    return value;
  }

  void PortWrite(std::uint16_t port, unsigned, std::uint32_t value) override {
    int irq;
    {
      std::lock_guard<std::mutex> hold(lock_);
      bool wasEmpty = buffer_.empty();
      auto byte = static_cast<std::uint8_t>(value);
      lastWasCommand_ = port == kPs2StatusPort;
      if (port == kPs2StatusPort)
        ControllerCommand(byte);
      else
        DataWrite(byte);
      // Only a byte that lands in an empty buffer is at the head at once; behind others it raises
      // its line when PortRead gets to it.
      irq = wasEmpty ? HeadIrq() : -1;
    }
    if (irq >= 0)
      InterruptRaise(irq);
  }

  void MouseInput(int dx, int dy, unsigned buttons) {
    int irq;
    {
      std::lock_guard<std::mutex> hold(lock_);
      bool wasEmpty = buffer_.empty();
      dx_ += dx;
      dy_ += dy;
      // A button change is reported even without motion, so the loop below runs at least once for
      // it.
      bool changed = (buttons & 7) != buttons_;
      buttons_ = buttons & 7;
      // The test for a present mouse also keeps the loop finite: for any other mouse Report
      // returns without using up the motion.
      if (reporting_ && stream_ && mouse_ == Ps2Mouse::Present &&
          !(commandByte_ & kCommandAuxDisabled))
        while (changed || dx_ || dy_) {
          // Room is needed for a whole packet: with 1022 bytes waiting, 1025 would pass the limit,
          // so nothing is queued.
          if (buffer_.size() + 3 > kBufferLimit) {
            dx_ = dy_ = 0; // nobody reads: the motion is lost
            break;
          }
          // Each pass takes off at most 255 per axis; a dx of 600 leaves as 255, 255 and 90.
          Report();
          changed = false;
        }
      irq = wasEmpty ? HeadIrq() : -1;
    }
    if (irq >= 0)
      InterruptRaise(irq);
  }

private:
  // What the next byte written to the data port is for.
  enum class Pending { None, CommandByte, ToMouse, AuxEcho, MouseArgument };

  void Put(std::uint8_t value, bool aux) { buffer_.push_back(Byte{value, aux}); }

  // The line the byte at the head of the buffer raises, or -1.
  int HeadIrq() const {
    if (buffer_.empty())
      return -1;
    // With its interrupt disabled a byte raises nothing but stays in the buffer, where polling
    // still finds it.
    if (buffer_.front().aux)
      return (commandByte_ & kCommandAuxIrq) ? kPs2MouseIrq : -1;
    return (commandByte_ & kCommandKeyboardIrq) ? kPs2KeyboardIrq : -1;
  }

  // The mouse's defaults, shared by power-on and the mouse commands 0xFF and 0xF6. Motion not yet
  // reported is dropped, while the button state stays.
  void ResetMouse() {
    reporting_ = false;
    stream_ = true;
    scaling21_ = false;
    resolution_ = 2;
    sampleRate_ = 100;
    dx_ = dy_ = 0;
  }

  // Answers queued here are marked as not from the mouse, so they raise the keyboard line if it is
  // enabled.
  void ControllerCommand(std::uint8_t command) {
    switch (command) {
    case 0x20:
      Put(commandByte_, false);
      break;
    case 0x60:
      pending_ = Pending::CommandByte;
      break;
    case 0xA7:
      commandByte_ |= kCommandAuxDisabled;
      break;
    case 0xA8:
      commandByte_ &= static_cast<std::uint8_t>(~kCommandAuxDisabled);
      break;
    case 0xA9: // aux interface test: no fault
    case 0xAB: // keyboard interface test
      Put(0x00, false);
      break;
    case 0xAA: // controller self test
      Put(0x55, false);
      break;
    // The next data byte comes back as if the mouse had sent it, which lets a driver test the aux
    // path without a mouse.
    case 0xD3:
      pending_ = Pending::AuxEcho;
      break;
    case 0xD4:
      pending_ = Pending::ToMouse;
      break;
    default: // keyboard enable/disable, output port and the rest: no answer
      break;
    }
  }

  void DataWrite(std::uint8_t value) {
    Pending pending = pending_;
    // Cleared before the switch, since a mouse command that takes an argument sets it again.
    pending_ = Pending::None;
    switch (pending) {
    case Pending::CommandByte:
      // Replaces all bits, the aux disable bit included: writing 0x47 enables both interrupts and
      // the aux port in one step.
      commandByte_ = value;
      return;
    case Pending::AuxEcho:
      Put(value, true);
      return;
    case Pending::ToMouse:
      // Nothing is queued, so the driver sees only an output buffer that stays empty.
      if (mouse_ == Ps2Mouse::Absent) {
        argumentFor_ = 0;
        return;
      }
      // A scripted reply uses up the byte before the mouse sees it: a 0xF4 answered this way does
      // not turn reporting on.
      if (!script_.empty()) {
        Put(script_.front(), true);
        script_.pop_front();
        return;
      }
      // The byte after 0xF3 or 0xE8 is a value, even if it looks like a command.
      if (argumentFor_) {
        MouseArgument(value);
        return;
      }
      MouseCommand(value);
      return;
    default:
      // A keyboard command: the panel's keys come another way; answer as a
      // keyboard would.
      Put(kAck, false);
      if (value == 0xFF)
        Put(0xAA, false);
      return;
    }
  }

  void MouseArgument(std::uint8_t value) {
    // The values only come back in the answer to 0xE9; they neither pace nor scale the reports.
    if (argumentFor_ == 0xF3)
      sampleRate_ = value;
    else if (argumentFor_ == 0xE8)
      resolution_ = value & 3;
    argumentFor_ = 0;
    Put(kAck, true);
  }

  void MouseCommand(std::uint8_t command) {
    switch (command) {
    case 0xFF: // reset
      // Cases that queue their own acknowledgement return; those that break share the one at the
      // end.
      ResetMouse();
      Put(kAck, true);
      Put(0xAA, true);
      Put(0x00, true);
      return;
    case 0xF6: // defaults
      ResetMouse();
      break;
    case 0xF5:
      reporting_ = false;
      break;
    case 0xF4:
      reporting_ = true;
      break;
    case 0xF3: // sample rate, then its argument
    case 0xE8: // resolution, then its argument
      argumentFor_ = command;
      // Sends the next data byte to the mouse even when the driver does not repeat the 0xD4
      // prefix.
      pending_ = Pending::ToMouse;
      break;
    case 0xF2: // identify: a standard mouse
      Put(kAck, true);
      Put(0x00, true);
      return;
    case 0xF0:
      stream_ = false;
      break;
    case 0xEA:
      stream_ = true;
      break;
    case 0xEC: // wrap mode off
    case 0xEE: // wrap mode on: not modelled
      break;
    case 0xE6:
      scaling21_ = false;
      break;
    case 0xE7:
      scaling21_ = true;
      break;
    case 0xE9: { // status: flags, resolution, sample rate
      Put(kAck, true);
      // Stream mode with reporting on and the left button held gives 0x21.
      std::uint8_t flags = static_cast<std::uint8_t>(
          (stream_ ? 0 : 0x40) | (reporting_ ? 0x20 : 0) | (scaling21_ ? 0x10 : 0) | buttons_);
      Put(flags, true);
      Put(resolution_, true);
      Put(sampleRate_, true);
      return;
    }
    case 0xEB: // read data: one report now
      Put(kAck, true);
      // Works with reporting off and in remote mode, and sends a packet even when nothing moved. A
      // mute mouse gives only the acknowledgement.
      Report();
      return;
    default:
      Put(kResend, true);
      return;
    }
    Put(kAck, true);
  }

  // One 3-byte packet of the motion so far (at most 255 either way, the
  // rest stays for the next one). The mouse counts y upwards.
  void Report() {
    if (mouse_ != Ps2Mouse::Present)
      return;
    int x = std::clamp(dx_, -255, 255);
    int y = std::clamp(-dy_, -255, 255);
    dx_ -= x;
    // y has the opposite sign of dy_, so adding it takes the reported part off: a dy_ of 300 gives
    // y = -255 and leaves 45.
    dy_ += y;
    // The sign bits extend the 8-bit counts to nine: x = -5 goes out as 0xFB with 0x10 set in the
    // flags.
    auto flags =
        static_cast<std::uint8_t>(0x08 | buttons_ | (x < 0 ? 0x10 : 0) | (y < 0 ? 0x20 : 0));
    Put(flags, true);
    Put(static_cast<std::uint8_t>(x & 0xFF), true);
    Put(static_cast<std::uint8_t>(y & 0xFF), true);
  }

  std::mutex lock_;
  std::deque<Byte> buffer_;
  std::uint8_t commandByte_ = 0;
  Pending pending_ = Pending::None;
  std::uint8_t argumentFor_ = 0;
  bool lastWasCommand_ = false;
  std::uint8_t lastRead_ = 0;
  bool reporting_ = false;
  bool stream_ = true;
  bool scaling21_ = false;
  std::uint8_t resolution_ = 2;
  std::uint8_t sampleRate_ = 100;
  int dx_ = 0, dy_ = 0;
  std::uint8_t buttons_ = 0;
  Ps2Mouse mouse_ = Ps2Mouse::Present;
  std::deque<std::uint8_t> script_;
};

std::shared_ptr<Controller> &TheController() {
  static std::shared_ptr<Controller> controller = std::make_shared<Controller>();
  return controller;
}

// Two single-port claims, because the speaker gate at 0x61 lies between these ports.
struct Claims {
  PortClaim data;
  PortClaim status;
};

Claims &TheClaims() {
  static Claims claims;
  return claims;
}

} // namespace

bool Ps2Attach() {
  Claims &claims = TheClaims();
  if (claims.data.Claimed())
    return true;
  // Both claims stay local until both have succeeded; if one fails, the other frees its port on
  // return.
  PortClaim data = PortBusAttach(kPs2DataPort, 1, TheController());
  PortClaim status = PortBusAttach(kPs2StatusPort, 1, TheController());
  if (!data.Claimed() || !status.Claimed())
    return false;
  claims.data = std::move(data);
  claims.status = std::move(status);
  return true;
}

void Ps2MouseInput(int dx, int dy, unsigned buttons) {
  TheController()->MouseInput(dx, dy, buttons);
}

void Ps2Reset() {
  TheController()->Reset();
}

void Ps2SetMouse(Ps2Mouse mouse) {
  TheController()->SetMouse(mouse);
}

void Ps2ScriptReplies(const std::vector<std::uint8_t> &replies) {
  TheController()->Script(replies);
}

} // namespace host
