/*
 * Maps windows at fixed physical addresses and reaches them in two ways: through PhysRead and
 * PhysWrite, and through plain pointers. A device can be attached over part of a window and then
 * answers there until its claim is released, while the rest stays memory. Windows and claims end
 * with their objects, which is why the tests can reuse one address.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/hw/memory_window.h"

namespace {

// A register file that counts reads of register 3, as a controller whose
// interrupt register clears on read.
struct Registers : host::WindowDevice {
  std::uint8_t reg[32] = {};
  int interruptReads = 0;
  std::uint32_t WindowRead(std::uint32_t offset, unsigned) override {
    if (offset == 3) {
      ++interruptReads;
      std::uint8_t v = reg[3];
      reg[3] = 0;
      return v;
    }
    // The offset counts from the start of the attached range and isn't checked here, so the device
    // must not be attached with more than 32 bytes.
    return reg[offset];
  }
  void WindowWrite(std::uint32_t offset, unsigned, std::uint32_t value) override {
    reg[offset] = static_cast<std::uint8_t>(value);
  }
};

constexpr std::uint32_t kWindow = 0xDB000; // an ISA board's memory window below 1 MB

TEST(MemoryWindow, PlainMemoryAtItsFixedAddress) {
  host::PhysicalWindow w = host::PhysicalWindow::Map(kWindow, 0x1000);
  ASSERT_TRUE(w.Mapped());
  auto *bytes = reinterpret_cast<volatile std::uint8_t *>(kWindow);
  bytes[0x10] = 0x42;
  EXPECT_EQ(host::PhysRead(kWindow + 0x10, 1), 0x42u);
  host::PhysWrite(kWindow + 0x20, 4, 0x11223344);
  EXPECT_EQ(bytes[0x20], 0x44); // little-endian, as the panel
  // The four bytes from 0x20 on are 44 33 22 11; two bytes from 0x21 are 33 22, which read as
  // 0x2233.
  EXPECT_EQ(host::PhysRead(kWindow + 0x21, 2), 0x2233u);

  EXPECT_FALSE(host::PhysicalWindow::Map(kWindow, 0x1000).Mapped()) << "taken already";
  EXPECT_FALSE(host::PhysicalWindow::Map(kWindow + 1, 0x1000).Mapped()) << "not on a page";
  w.Unmap();
  EXPECT_EQ(host::PhysRead(kWindow + 0x10, 1), 0xFFu) << "nothing there any more";
}

TEST(MemoryWindow, AttachedDeviceReactsToItsRegisters) {
  host::PhysicalWindow w = host::PhysicalWindow::Map(kWindow, 0x1000);
  auto device = std::make_shared<Registers>();
  host::WindowClaim claim = host::PhysAttach(kWindow, 32, device);
  ASSERT_TRUE(claim.Claimed());
  // Byte 31 is the last of the first claim, so one shared byte is enough for a refusal.
  EXPECT_FALSE(host::PhysAttach(kWindow + 31, 4, device).Claimed());
  host::PhysTrace().Clear();

  device->reg[3] = 0x05;
  host::PhysWrite(kWindow + 0, 1, 0x1F);
  EXPECT_EQ(device->reg[0], 0x1F);
  EXPECT_EQ(host::PhysRead(kWindow + 3, 1), 0x05u);
  EXPECT_EQ(host::PhysRead(kWindow + 3, 1), 0x00u) << "cleared by the first read";
  EXPECT_EQ(device->interruptReads, 2);
  // Past the device's range the plain window answers.
  host::PhysWrite(kWindow + 0x100, 1, 7);
  EXPECT_EQ(reinterpret_cast<volatile std::uint8_t *>(kWindow)[0x100], 7);

  std::vector<host::BusAccess> trace = host::PhysTrace().Snapshot();
  // Two writes and two reads went through the bus functions. Accesses through the device object or
  // a plain pointer leave no entry.
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_TRUE(trace[0].write);
  EXPECT_EQ(trace[0].address, kWindow);
  EXPECT_EQ(trace[1].value, 0x05u);
  EXPECT_EQ(trace[2].value, 0x00u);

  claim.Release();
  // The 0x1F written earlier went to the device alone, so the memory beneath still holds zero.
  EXPECT_EQ(host::PhysRead(kWindow + 0, 1), 0u) << "plain memory behind the released device";
}

TEST(MemoryWindow, FileBackedWindowWritesReachTheFile) {
  char path[] = "/tmp/window-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The file must be as long as the mapping, as touching pages beyond its end would raise SIGBUS.
  ASSERT_EQ(ftruncate(fd, 0x1000), 0);
  {
    host::PhysicalWindow w =
        host::PhysicalWindow::Map(0xF9800000u, 0x1000, host::PhysicalWindow::kReadWrite, fd);
    ASSERT_TRUE(w.Mapped());
    // Stored low byte first: 6B 65 70 74, the letters k, e, p, t. The block then ends, and the
    // window with it, before the file is read.
    host::PhysWrite(0xF9800000u, 4, 0x7470656B); // "kept"
  }
  char text[5] = {};
  ASSERT_EQ(pread(fd, text, 4, 0), 4);
  EXPECT_STREQ(text, "kept");
  close(fd);
  unlink(path);
}

} // namespace
