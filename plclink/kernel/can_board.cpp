/*
 * Prepares CAN boards and announces them to the CANopen master block by messages. CanBoardDefaults
 * fills the records and selects reading from the board; it has to run before CanPciDetect, which
 * otherwise finds mode 0 and writes the record's addresses into the board. CanPciDetect identifies
 * the board, exchanges addresses with record 0, resets the bridge, waits, and only then defines
 * the lines. CanBoardConfigure does without records and sends fixed values. Both give up with 0
 * when no master instance is found.
 */
#include "plclink/kernel/can_board.h"

#include <chrono>

#include "host/hw/memory_window.h"
#include "host/hw/pci.h"
#include "host/hw/rtc.h"
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_message.h"

CanBoardRecord CanBoards[kCanLines];
std::uint32_t CanPciInterruptControl;

namespace {

constexpr std::uint16_t kPlxVendor = 0x10B5;
constexpr std::uint16_t kPlxDevice = 0x9050;
constexpr std::uint16_t kBoardVendor = 0x1971;
constexpr std::uint32_t kBusInstallParameter = 50;

// PCI configuration registers and the bridge's local registers.
constexpr DWORD kRegCommand = 0x04;
constexpr DWORD kRegSubsystemVendor = 0x2C;
constexpr DWORD kRegSubsystemId = 0x2E;
constexpr DWORD kRegInterruptLine = 0x3C;
constexpr std::uint32_t kBridgeInterruptControl = 0x4C;
constexpr std::uint32_t kBridgeControl = 0x50;
constexpr std::uint32_t kBridgeReset = 0x04 | 0x20;
constexpr std::uint32_t kBridgeSecondInterrupt = 0x08;
constexpr std::uint16_t kMemorySpaceOn = 2;

// The base addresses the detection moves between board and record: record
// entries 0, 1, 2, 4 and 5 (entry 3 has no register).
struct BaseRegister {
  int entry;
  DWORD reg;
};
// An entry's register is 0x10 + 4 * entry, so entry 4 is at 0x20.
constexpr BaseRegister kBaseRegisters[] = {{0, 0x10}, {1, 0x14}, {2, 0x18}, {4, 0x20}, {5, 0x24}};

struct BoardModel {
  std::uint16_t subsystemId;
  std::uint16_t attachment; // attachment type of the first line
  std::uint16_t secondLine; // attachment type of the second line, 0 when none
};
constexpr BoardModel kBoards[] = {
    {0x3450, 11, 0},
    {0x3451, 13, 13},
    {0x3455, 14, 14},
    {0x3460, 12, 0},
};

// Both numbers must match: the bridge chip alone does not tell which board it sits on.
const BoardModel *Board(std::uint16_t vendor, std::uint16_t id) {
  if (vendor != kBoardVendor) {
    return nullptr;
  }
  for (const BoardModel &board : kBoards) {
    if (board.subsystemId == id) {
      return &board;
    }
  }
  return nullptr;
}

// The result stays null unless the search fills it in, and callers test for that.
FbInstance *Master() {
  FbInstance *master = nullptr;
  FbInstanceFind(kMcmInstanceType, nullptr, nullptr, &master);
  return master;
}

// The hardware definition goes out before the bus installation. Running the line is left to the
// caller.
void DefineLine(FbInstance *master, std::uint16_t line, std::uint16_t interrupt, std::uint32_t base,
                std::uint32_t attachment) {
  FbMessageSend(master, McmHwDefine, line, interrupt, base, attachment);
  FbMessageSend(master, McmBusInstall, line, 0, kBusInstallParameter, 0);
}

// Moves the base addresses and the interrupt line between board and record
// 0 in the direction the record's mode says; false when an access fails.
bool ExchangeBaseAddresses(EtsPCIDevice &device, CanBoardRecord &record) {
  // Each configuration read leaves its result in device.Value, so it is copied out before the next
  // one. A failure midway leaves the record partly updated.
  if (record.mode == kCanBoardReadFromPci) {
    for (const BaseRegister &b : kBaseRegisters) {
      if (!EtsPCIReadCfgDWord(&device, b.reg)) {
        return false;
      }
      record.baseAddress[b.entry] = device.Value;
    }
    if (!EtsPCIReadCfgByte(&device, kRegInterruptLine)) {
      return false;
    }
    record.interruptLine = static_cast<std::uint8_t>(device.Value);
    return true;
  }
  for (const BaseRegister &b : kBaseRegisters) {
    if (!EtsPCIWriteCfgDWord(&device, b.reg, record.baseAddress[b.entry])) {
      return false;
    }
  }
  return EtsPCIWriteCfgDWord(&device, kRegSubsystemId, record.subsystemId) &&
         EtsPCIWriteCfgByte(&device, kRegInterruptLine, record.interruptLine);
}

} // namespace

// These addresses stand until a detection in read mode replaces those of record 0.
void CanBoardDefaults() {
  for (CanBoardRecord &record : CanBoards) {
    record.baseAddress[0] = 0xF9800000;
    record.baseAddress[1] = 0xE000;
    record.baseAddress[2] = 0xF8800000;
    record.baseAddress[4] = 0xF9000000;
    record.baseAddress[5] = 0xF9700000;
    record.interruptLine = 10;
    record.mode = kCanBoardReadFromPci;
    record.bus = 0;
    record.device = 0;
    record.function = 0;
    record.subsystemId = 0;
    record.subsystemVendorId = 0;
    for (std::uint16_t &word : record.reserved) {
      word = 0;
    }
  }
}

std::uint16_t CanBoardConfigure(std::uint16_t line, std::uint8_t kind) {
  struct Kind {
    std::uint8_t kind;
    std::uint16_t interrupt;
    std::uint32_t base;
    std::uint32_t attachment;
  };
  // A board on a memory window, and one on the parallel port.
  constexpr Kind kKinds[] = {{0, 5, 0xDB000, 7}, {4, 7, 0x378, 8}};
  FbInstance *master = Master();
  if (master == nullptr) {
    return 0;
  }
  // Kinds other than 0 and 4 send no message and return 0.
  for (const Kind &k : kKinds) {
    if (k.kind == kind) {
      DefineLine(master, line, k.interrupt, k.base, k.attachment);
      FbMessageSend(master, McmBusRun, line, 0, 0, 0);
      return 1;
    }
  }
  return 0;
}

std::uint16_t CanPciDetect(std::uint16_t line) {
  FbInstance *master = Master();
  EtsPCIDevice device{};
  if (master == nullptr || !EtsPCIFindDevice(kPlxDevice, kPlxVendor, 0, &device) ||
      !EtsPCIReadCfgWord(&device, kRegSubsystemId)) {
    return 0;
  }
  // Saved now because the vendor read below overwrites device.Value.
  const auto id = static_cast<std::uint16_t>(device.Value);
  if (!EtsPCIReadCfgWord(&device, kRegSubsystemVendor)) {
    return 0;
  }
  const auto vendor = static_cast<std::uint16_t>(device.Value);
  const BoardModel *board = Board(vendor, id);
  if (board == nullptr) {
    return 0;
  }
  CanBoardRecord &record = CanBoards[0];
  record.subsystemId = id;
  record.subsystemVendorId = vendor;
  record.bus = device.Bus;
  record.device = device.Device;
  record.function = device.Function;
  if (!ExchangeBaseAddresses(device, record)) {
    return 0;
  }
  // Taken after the exchange, so in read mode this is the board's own address. With 0xF9800000 the
  // interrupt control register is at 0xF980004C.
  const std::uint32_t bridge = record.baseAddress[0];
  if (record.mode == kCanBoardReadFromPci) {
    CanPciInterruptControl = bridge + kBridgeInterruptControl;
    // A board with one line gets the second interrupt's bit cleared; the other bits are written
    // back as read.
    if (board->secondLine == 0) {
      host::PhysWrite(CanPciInterruptControl, 4,
                      host::PhysRead(CanPciInterruptControl, 4) & ~kBridgeSecondInterrupt);
    }
  }
  // Bit 1 of the PCI command register makes the board answer memory accesses.
  if (!EtsPCIWriteCfgWord(&device, kRegCommand, kMemorySpaceOn)) {
    return 0;
  }
  const std::uint32_t control = bridge + kBridgeControl;
  // Both reset bits go to 0, stay there for the busy loop and return to 1, with the register's
  // other bits kept. The clock wait then lets the board settle before the master is told about it.
  host::PhysWrite(control, 4, host::PhysRead(control, 4) & ~kBridgeReset);
  BusyDelay();
  host::PhysWrite(control, 4, host::PhysRead(control, 4) | kBridgeReset);
  RtcSettleWait();

  DefineLine(master, line, record.interruptLine, bridge, board->attachment);
  FbMessageSend(master, McmBusRun, line, 0, 0, 0);
  if (board->secondLine != 0) {
    // The second line shares the interrupt and the bridge address with the first.
    DefineLine(master, static_cast<std::uint16_t>(line + 1), record.interruptLine, bridge,
               board->secondLine);
  }
  return 1;
}

// Waiting for a change of second first gives a known starting point, so the second loop lasts two
// full seconds rather than a fraction less.
void RtcSettleWait() {
  // A clock that stands still (frozen, or a test's manual clock) ends the
  // wait after this long, measured on the host.
  constexpr auto kStillLimit = std::chrono::seconds(3);
  SYSTEMTIME time{};
  if (!EtsGetRTCTime(&time)) {
    return;
  }
  WORD seen = time.wSecond;
  auto moved = std::chrono::steady_clock::now();
  // Reads the clock; false when it is gone or has stood still too long.
  auto read = [&] {
    if (!EtsGetRTCTime(&time)) {
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    // Any change of second restarts the standstill limit, which therefore bounds each pause of the
    // clock and not the whole wait.
    if (time.wSecond != seen) {
      seen = time.wSecond;
      moved = now;
    }
    return now - moved < kStillLimit;
  };
  const WORD first = time.wSecond;
  while (read() && time.wSecond == first) {
  }
  const WORD changed = time.wSecond;
  // Adding 60 before the remainder handles the minute's end: from 59 to 1 gives (1 + 60 - 59) % 60
  // = 2, which ends the wait.
  while (read() && (time.wSecond + 60 - changed) % 60 < 2) {
  }
}

void BusyDelay() {
  // The volatile counter keeps the compiler from removing the empty loop. Its duration depends on
  // the processor.
  for (volatile std::uint32_t pass = 0; pass < 1000000; pass = pass + 1) {
  }
}
