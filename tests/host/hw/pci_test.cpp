/*
 * Exercises PCI search and configuration access against devices listed in a machine description. A
 * search fills an EtsPCIDevice, which the read and write functions then use as the address and,
 * for reads, as the place for the result. The device list and the access trace belong to the
 * process, so they are reloaded and cleared for each test of the fixture.
 */
#include <gtest/gtest.h>

#include "host/hw/pci.h"
#include "machine_file.h"

namespace {

// A CAN board behind a PLX 9050 bridge with two controllers, and a network
// controller, listed out of slot order.
const char *kMachine = "[PCI]\n"
                       "00:0b.0 = 10ec:8139 class=020000 irq=11 bar0=e001\n"
                       "00:0a.0 = 10b5:9050 class=068000 subsystem=1971:3451 irq=10 "
                       "bar0=f9800000 bar2=f8800000 bar4=f9000000 bar5=f9700000\n"
                       "00:0c.0 = 10ec:8029 class=020000 irq=9 bar0=0301\n"
                       "00:0d.0 = nonsense\n";

// The description is loaded when machine_ is built, before SetUp reloads the devices from it. Its
// last line can't be parsed, yet the devices above it must still be found.
class Pci : public ::testing::Test {
protected:
  void SetUp() override {
    host::PciReload();
    host::PciTrace().Clear();
  }
  MachineFile machine_{kMachine};
};

TEST_F(Pci, FindsADeviceOfTheDescriptionByIdAndByClass) {
  ASSERT_TRUE(EtsPCIInit());
  EtsPCIDevice bridge{};
  // The device number comes before the vendor here, while the description writes vendor:device.
  // The third argument counts matches from 0, so 1 asks for a second board.
  ASSERT_TRUE(EtsPCIFindDevice(0x9050, 0x10B5, 0, &bridge));
  EXPECT_EQ(bridge.Bus, 0u);
  EXPECT_EQ(bridge.Device, 0x0Au);
  EXPECT_EQ(bridge.Function, 0u);
  EXPECT_FALSE(EtsPCIFindDevice(0x9050, 0x10B5, 1, &bridge));

  // Network controllers by class, in slot order.
  EtsPCIDevice net{};
  ASSERT_TRUE(EtsPCIFindDeviceByClass(0x020000, 0, &net));
  EXPECT_EQ(net.Device, 0x0Bu);
  ASSERT_TRUE(EtsPCIFindDeviceByClass(0x020000, 1, &net));
  EXPECT_EQ(net.Device, 0x0Cu);
  EXPECT_FALSE(EtsPCIFindDeviceByClass(0x020000, 2, &net));
  // The whole class code is compared, so another subclass doesn't match.
  EXPECT_FALSE(EtsPCIFindDeviceByClass(0x020100, 0, &net));
}

TEST_F(Pci, ConfigurationRegistersHoldTheDescription) {
  EtsPCIDevice d{};
  ASSERT_TRUE(EtsPCIFindDevice(0x9050, 0x10B5, 0, &d));
  struct Case {
    DWORD reg;
    unsigned width;
    DWORD value;
  } cases[] = {
      {0x00, 2, 0x10B5},     {0x02, 2, 0x9050},     {0x0B, 1, 0x06},       {0x0A, 1, 0x80},
      {0x2C, 2, 0x1971},     {0x2E, 2, 0x3451},     {0x3C, 1, 10},         {0x10, 4, 0xF9800000},
      {0x18, 4, 0xF8800000}, {0x20, 4, 0xF9000000}, {0x24, 4, 0xF9700000}, {0x14, 4, 0},
  };
  for (const Case &c : cases) {
    // A leftover value that no row expects. It catches a read that reports success without
    // storing, and one that leaves old upper bits behind: the byte at 0x0B must give exactly 0x06.
    d.Value = 0xDEAD;
    BOOL ok = c.width == 1   ? EtsPCIReadCfgByte(&d, c.reg)
              : c.width == 2 ? EtsPCIReadCfgWord(&d, c.reg)
                             : EtsPCIReadCfgDWord(&d, c.reg);
    EXPECT_TRUE(ok) << std::hex << c.reg;
    EXPECT_EQ(d.Value, c.value) << std::hex << c.reg;
  }
}

TEST_F(Pci, WritesKeepIdentityAndRefuseMisalignedRegisters) {
  EtsPCIDevice d{};
  ASSERT_TRUE(EtsPCIFindDevice(0x9050, 0x10B5, 0, &d));
  EXPECT_TRUE(EtsPCIWriteCfgWord(&d, 0x04, 2)); // memory space on
  EXPECT_TRUE(EtsPCIWriteCfgDWord(&d, 0x10, 0xFA000000));
  // The write reports success but has no effect; the read below still returns 0x10B5.
  EXPECT_TRUE(EtsPCIWriteCfgWord(&d, 0x00, 0x1234)); // identity is fixed by the device
  EXPECT_TRUE(EtsPCIReadCfgWord(&d, 0x04));
  EXPECT_EQ(d.Value, 2u);
  EXPECT_TRUE(EtsPCIReadCfgDWord(&d, 0x10));
  EXPECT_EQ(d.Value, 0xFA000000u);
  EXPECT_TRUE(EtsPCIReadCfgWord(&d, 0x00));
  EXPECT_EQ(d.Value, 0x10B5u);

  d.Value = 77;
  // A register must be a multiple of the access width: 0x2E leaves 2 when divided by 4, and 0x03
  // is odd for a word. Register 0x100 lies just past the 256 bytes.
  EXPECT_FALSE(EtsPCIWriteCfgDWord(&d, 0x2E, 0x3451)); // a double word on 0x2E
  EXPECT_FALSE(EtsPCIReadCfgWord(&d, 0x03));
  EXPECT_FALSE(EtsPCIReadCfgByte(&d, 0x100));
  EXPECT_EQ(d.Value, 77u) << "a failed read leaves the value";

  EtsPCIDevice nowhere{0, 0x1F, 7, 0};
  EXPECT_FALSE(EtsPCIReadCfgByte(&nowhere, 0));

  std::vector<host::BusAccess> trace = host::PciTrace().Snapshot();
  ASSERT_FALSE(trace.empty());
  // The address is the device number shifted by 11, with the register in the low bits: 0x5000 and
  // 0x04 give 0x5004. The first entry is the first write, so the search before it left no trace.
  EXPECT_EQ(trace.front().address, (0x0Au << 11) | 0x04u);
  EXPECT_TRUE(trace.front().write);
}

// The board is listed, but without a BIOS both the start-up call and the search fail.
TEST(PciWithoutBios, FindsNothing) {
  MachineFile machine("[PCI]\nBios=no\n00:0a.0 = 10b5:9050\n");
  host::PciReload();
  EtsPCIDevice d{};
  EXPECT_FALSE(EtsPCIInit());
  EXPECT_FALSE(EtsPCIFindDevice(0x9050, 0x10B5, 0, &d));
}

} // namespace
