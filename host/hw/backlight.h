#pragma once
// The panel's front LED and display backlight behind the 8-bit output port
// 0x294: bit 0 LED (0 on), bit 1 step (a falling edge while select is low
// moves the brightness one step), bit 2 direction (1 brighter), bit 3 select
// (rising while step is high stores the brightness). The brightness control
// keeps a level from 0 to kBacklightMaxLevel and the level it stored last.

#include <cstdint>

namespace host {

constexpr std::uint16_t kBacklightPort = 0x294;
constexpr int kBacklightMaxLevel = 31;

struct BacklightState {
  std::uint8_t port; // the last byte written
  bool ledOn;
  int level;
  int storedLevel;
};

// Attaches the model to the port bus (done at power-on); false when the port
// is taken.
bool BacklightAttach();
BacklightState Backlight();
// Back to the power-on state with both levels at level.
void BacklightReset(int level);

} // namespace host
