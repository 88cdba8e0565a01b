#pragma once
// The CANopen master block in a framework of its own, on the manual clock,
// with emulated boards on CAN bus 0 at 1 Mbit/s: a memory-window board at
// 0xD8000 (line 5), a parallel-port board at 0x378 (line 7) and, when a
// test asks, a PCI board with two controllers (buses 0 and 1, line 11).
// The block's cycle runs only when a test calls Cycle().

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/hw/can/can_boards.h"
#include "host/hw/can/can_raw_node.h"
#include "host/kernel/clock.h"
#include "plclink/fieldio/canopen_master/can_access.h"
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/kernel/fb_framework.h"

constexpr std::uint32_t kWindowBase = 0xD8000;
constexpr std::uint8_t kWindowIrq = 5;
constexpr std::uint16_t kParallelBase = 0x378;
constexpr std::uint8_t kParallelIrq = 7;
constexpr std::uint8_t kPciIrq = 11;
constexpr std::uint32_t kPciBridge = 0xF9A00000;
constexpr std::uint32_t kPciFirst = 0xF9B00000;
constexpr std::uint32_t kPciSecond = 0xF9C00000;
constexpr unsigned kCanBus = 0;

host::CanBusFrame BusFrame(std::uint16_t id, std::initializer_list<std::uint8_t> data,
                           bool remote = false);

class McmTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The block's objects and lines.
  McmLineTable *Table() const { return McmLines; }
  CanLine &Line(int n) const { return McmLines->lines[n]; }
  // One cycle of the block, in interrupt context as on the tick.
  void Cycle();
  // The line's board attachment, as McmHwDefine and McmBusInstall set it.
  void Define(std::uint16_t line, std::uint16_t kind, std::uint32_t base, std::uint8_t irq,
              std::uint16_t baudCode = 0);
  // Defines a line on the fixture's board for this kind and starts it.
  std::uint16_t Start(std::uint16_t line, std::uint16_t kind, std::uint16_t baudCode = 0);
  // A PCI board of this subsystem id in [PCI], found by the start-up's
  // detection.
  void UsePciBoard(std::uint16_t subsystemId);
  host::Sja1000 &Controller(std::uint16_t kind, int n = 0);
  // Frames waiting in a line's receive queue, taken out.
  std::vector<CanFrame> Received(int line);

  FbInstance *instance_ = nullptr;
  std::unique_ptr<host::CanWindowBoard> window_;
  std::unique_ptr<host::CanParallelBoard> parallel_;
  std::unique_ptr<host::CanPciBoard> pci_;
  std::string machinePath_;
};
