#include <gtest/gtest.h>

#include "host/hw/port_bus.h"
#include "host/kernel/interrupts.h"

namespace {

// The masks a program writes to the controllers' data ports are the kernel's
// masks, both ways.
TEST(PicPorts, MaskRegistersAreTheKernelsMasks) {
  outp(0x21, 0xFB); // everything but the cascade line
  outp(0xA1, 0xFF);
  for (int line = 0; line < 16; ++line)
    EXPECT_EQ(host::PicMasked(line), line != 2) << line;
  EXPECT_EQ(inp(0x21), 0xFB);
  EXPECT_EQ(inp(0xA1), 0xFF);

  EtsPicEnable(9, 1);
  EXPECT_EQ(inp(0xA1), 0xFD);
}

void Handler() {} // leaves its line in service

TEST(PicPorts, EndOfInterruptThroughTheCommandPort) {
  constexpr int kLine = 5;
  ASSERT_TRUE(EtsSetInterruptHandler(EtsPicGetIRQIntNumber(kLine), Handler));
  EtsPicEnable(kLine, 1);
  host::InterruptRaise(kLine);
  host::InterruptWaitIdle();
  ASSERT_TRUE(host::PicInService(kLine));
  outp(0x20, 0x0B); // read the in-service register
  EXPECT_EQ(inp(0x20), 1 << kLine);
  outp(0x20, 0x20); // non-specific end of interrupt
  EXPECT_FALSE(host::PicInService(kLine));
  EXPECT_EQ(inp(0x20), 0);
}

TEST(PicPorts, InitialisationWordsAreNotTakenForMasks) {
  outp(0x21, 0x00);
  outp(0x20, 0x11); // ICW1: cascade, ICW4 follows
  outp(0x21, 0x20); // ICW2: vector base
  outp(0x21, 0x04); // ICW3: slave on line 2
  outp(0x21, 0x01); // ICW4
  EXPECT_EQ(inp(0x21), 0x00);
  outp(0x21, 0x01);
  EXPECT_TRUE(host::PicMasked(0));
}

} // namespace
