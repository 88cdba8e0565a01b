// The pointing-device driver with a PS/2 mouse: the MousePort texts, the
// reply check against scripted answers of the keyboard controller model and
// the move filter. The hook is in mouse_hook_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "host/hw/port_bus.h"
#include "host/hw/ps2_controller.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/drivers/ps2_mouse.h"

namespace {

TEST(MousePort, TextsGiveTheirMask) {
  const struct {
    const char *text;
    std::uint8_t mask;
  } cases[] = {
      {"PS2", 0x10},
      {"PS2+COM4", 0x18},
      {" com4 + PS2 ", 0x18},
      {"c o m 1+com3", 0x05},
      {"ALL", 0x1F},
      {"com2+all", 0x1F},
      {"all+COM1", 0x1F},
      {"COM5+LPT1", 0x10},
      {"", 0x10},
      {"+++", 0x10},
      {"COM2", 0x02},
      {"COM", 0x10},
      {"COM12", 0x10},
      {"\tPs2\t+\tCOM4", 0x18},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MousePortMask(c.text), c.mask) << '"' << c.text << '"';
}

TEST(Ps2Reply, AcceptsAfterResendsAndRefusesTheRest) {
  const struct {
    std::vector<std::uint8_t> script;
    bool accepted;
  } cases[] = {
      {{}, true},                        // the mouse's own 0xFA
      {{0xFE, 0xFE, 0xFE}, true},        // the fourth send is answered 0xFA
      {{0xFE, 0xFE, 0xFE, 0xFE}, false}, // four resends: given up
      {{0xFF, 0x00, 0xFE}, true},        // error and 0 ask again too
      {{0xEE}, true},                    // echo accepts
      {{0x12}, false},                   // anything else fails at once
      {{0xFE, 0xAA}, false},
  };
  host::PortBusAttach(0, 0, nullptr); // the bus exists
  for (const auto &c : cases) {
    host::Ps2Reset();
    host::Ps2ScriptReplies(c.script);
    EXPECT_EQ(Ps2MouseCommandChecked(0xF5), c.accepted) << c.script.size();
  }
  host::Ps2Reset();
  host::Ps2SetMouse(host::Ps2Mouse::Absent);
  EXPECT_FALSE(Ps2MouseCommandChecked(0xF5)) << "no mouse: no answer";
  host::Ps2Reset();
}

PcMouseEventRecord Move(int x, int y, std::uint32_t buttons, std::uint32_t time) {
  PcMouseEventRecord r = {};
  r.type = ETS_CB_POINTER_MOVE;
  r.x = static_cast<std::int16_t>(x);
  r.y = static_cast<std::int16_t>(y);
  r.buttons = buttons;
  r.flags = (x || y) ? 1 : 0;
  r.time = time;
  return r;
}

PcMouseEventRecord Filter(PcMouseEventRecord r) {
  EXPECT_EQ(PcMouseOnMove(&r), ETS_CB_PASS_ON);
  return r;
}

TEST(MoveFilter, ScalesMouseMovesAndCarriesFractions) {
  MouseDeviceType = kMousePs2;
  const struct {
    std::uint16_t speed;
    std::vector<int> in, out;
  } cases[] = {
      {384, {1, 1, 1, 1}, {1, 2, 1, 2}},
      {384, {-1, -1}, {-2, -1}},
      {256, {255, -255, 127}, {255, -255, 127}},
      {128, {1, 1, 1, 1}, {0, 1, 0, 1}},
      {1024, {255}, {1020}},
  };
  for (const auto &c : cases) {
    PcMouseSpeed = c.speed;
    // Each case leaves no fraction for the next.
    for (std::size_t i = 0; i < c.in.size(); ++i) {
      PcMouseEventRecord r = Filter(Move(c.in[i], -c.in[i], 0, 0));
      EXPECT_EQ(r.x, c.out[i]) << "speed " << c.speed << " move " << i;
      EXPECT_EQ(r.y, c.out[i]) << "y is negated for a PS/2 mouse";
      EXPECT_EQ(r.flags, c.in[i] ? 1u : 0u);
    }
  }
}

TEST(MoveFilter, MarksDoubleClicksWithinTheInterval) {
  MouseDeviceType = kMousePs2;
  PcMouseSpeed = 256;
  PcMouseDoubleClickInterval = 500;
  // The filter keeps the buttons of the last record it saw, perhaps an
  // earlier case's: start from none held, so that the first press is one.
  Filter(Move(0, 0, 0, 0));
  const struct {
    std::uint32_t time, buttons, flags;
  } steps[] = {
      {1000, 1, 0}, {1100, 0, 0}, // first press and release
      {1300, 1, 2}, {1400, 0, 0}, // 300 ms after: a double click
      {1600, 1, 0}, {1700, 0, 0}, // 300 ms after that: a first press again
      {2100, 1, 2}, {2150, 2, 0}, // 500 ms: still double; the right button is not a press
      {2700, 3, 0}, {2800, 0, 0}, // a first press again
      {2900, 1, 2},               // 200 ms after it
  };
  for (const auto &s : steps) {
    PcMouseEventRecord r = Filter(Move(0, 0, s.buttons, s.time));
    EXPECT_EQ(r.flags, s.flags) << "at " << s.time;
  }
  PcMouseDoubleClickInterval = 0;
  Filter(Move(0, 0, 0, 3000));
  Filter(Move(0, 0, 1, 3010));
  Filter(Move(0, 0, 0, 3020));
  EXPECT_EQ(Filter(Move(0, 0, 1, 3030)).flags, 0u) << "interval 0: no double clicks";
}

TEST(MoveFilter, TurnsTouchPositionsIntoMoves) {
  MouseDeviceType = kMouseTouch;
  PcMouseSetTouchPosition(320, 240);
  PcMouseEventRecord r = Filter(Move(100, 400, 1, 0));
  EXPECT_EQ(r.x, -220);
  EXPECT_EQ(r.y, 160);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(GetTouchXPos(), 100);
  EXPECT_EQ(GetTouchYPos(), 400);
  r = Filter(Move(100, 400, 0, 0));
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
}

} // namespace
