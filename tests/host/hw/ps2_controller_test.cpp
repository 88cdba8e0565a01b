// The keyboard controller and its PS/2 mouse as the pointing-device driver
// sees them through the ports: the set-up conversation, packets for pointer
// input, and interrupt line 12.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "host/hw/port_bus.h"
#include "host/hw/ps2_controller.h"
#include "host/kernel/interrupts.h"

namespace {

std::atomic<int> gInterrupts{0};

void MouseHandler() {
  ++gInterrupts;
  EtsPicEOI(host::kPs2MouseIrq);
}

class Ps2 : public ::testing::Test {
protected:
  void SetUp() override { host::Ps2Reset(); }

  static std::vector<int> Drain() {
    std::vector<int> bytes;
    while (inp(0x64) & 0x01)
      bytes.push_back(inp(0x60));
    return bytes;
  }
  static std::vector<int> Mouse(std::initializer_list<int> bytes) {
    for (int b : bytes) {
      outp(0x64, 0xD4);
      outp(0x60, b);
    }
    return Drain();
  }
  // The driver's set-up: command byte, aux port on, reporting on.
  static void Enable() {
    outp(0x64, 0x60);
    outp(0x60, 0x47);
    outp(0x64, 0xA8);
    Mouse({0xF4});
  }
};

TEST_F(Ps2, AnswersTheDriversSetUpCommands) {
  struct Case {
    std::vector<int> commands; // each sent behind 0xD4
    std::vector<int> answer;
  };
  const Case cases[] = {
      {{0xF5}, {0xFA}},
      {{0xE6}, {0xFA}},
      {{0xEA}, {0xFA}},
      {{0xEC}, {0xFA}},
      {{0xF3, 0x28}, {0xFA, 0xFA}},
      {{0xE9}, {0xFA, 0x00, 0x02, 0x28}}, // stream, off, 1:1; resolution; rate 40
      {{0xF2}, {0xFA, 0x00}},
      {{0xFF}, {0xFA, 0xAA, 0x00}},
      {{0x42}, {0xFE}}, // unknown: resend
  };
  for (const Case &c : cases) {
    std::vector<int> got;
    for (int b : c.commands) {
      std::vector<int> part = Mouse({b});
      got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, c.answer) << std::hex << c.commands[0];
  }
  // Mouse bytes are marked as such in the status; controller answers not.
  outp(0x64, 0xD4);
  outp(0x60, 0xF2);
  EXPECT_EQ(inp(0x64) & 0x21, 0x21);
  Drain();
  outp(0x64, 0x20); // read the command byte
  EXPECT_EQ(inp(0x64) & 0x21, 0x01);
  EXPECT_EQ(inp(0x60), 0x65); // 0x45 with the aux port off
  outp(0x64, 0xAA);
  EXPECT_EQ(Drain(), std::vector<int>{0x55});
}

TEST_F(Ps2, PointerInputBecomesPacketsOnlyWhileReporting) {
  host::Ps2MouseInput(5, 5, 0); // reporting off: kept
  EXPECT_TRUE(Drain().empty());
  Enable();
  struct Case {
    int dx, dy;
    unsigned buttons;
    std::vector<int> bytes;
  };
  const Case cases[] = {
      // the move kept from before comes first, with this one
      {1, -2, 0, {0x28, 6, 0xFD}},
      {0, 0, 1, {0x09, 0, 0}},                  // left pressed
      {-3, 4, 1, {0x39, 0xFD, 0xFC}},           // x and y negative (y counts up)
      {300, 0, 0, {0x08, 255, 0, 0x08, 45, 0}}, // split at 255
      {0, -256, 2, {0x0A, 0, 255, 0x0A, 0, 1}}, // right button, up
      {0, 0, 2, {}},                            // nothing changed: no packet
  };
  for (const Case &c : cases) {
    host::Ps2MouseInput(c.dx, c.dy, c.buttons);
    EXPECT_EQ(Drain(), c.bytes) << c.dx << "," << c.dy << " " << c.buttons;
  }
  // Read data (0xEB) reports on demand while reporting is off.
  Mouse({0xF5});
  host::Ps2MouseInput(2, 0, 0);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(Mouse({0xEB}), (std::vector<int>{0xFA, 0x08, 2, 0}));
}

TEST_F(Ps2, EachMouseByteRaisesLine12WhileTheAuxInterruptIsOn) {
  ASSERT_TRUE(EtsSetInterruptHandler(EtsPicGetIRQIntNumber(host::kPs2MouseIrq), MouseHandler));
  EtsPicEnable(host::kPs2MouseIrq, 1);
  Enable();
  host::InterruptWaitIdle();
  gInterrupts = 0;
  host::Ps2MouseInput(1, 1, 0);
  host::InterruptWaitIdle();
  EXPECT_EQ(gInterrupts, 1); // the first byte
  inp(0x60);
  host::InterruptWaitIdle();
  inp(0x60);
  host::InterruptWaitIdle();
  EXPECT_EQ(gInterrupts, 3);
  inp(0x60);
  host::InterruptWaitIdle();
  EXPECT_EQ(gInterrupts, 3); // empty: nothing more
  // Command byte without the aux interrupt: bytes wait, no interrupt.
  outp(0x64, 0x60);
  outp(0x60, 0x45);
  host::Ps2MouseInput(1, 1, 0);
  host::InterruptWaitIdle();
  EXPECT_EQ(gInterrupts, 3);
  EXPECT_EQ(Drain().size(), 3u);
  EtsPicEnable(host::kPs2MouseIrq, 0);
}

} // namespace
