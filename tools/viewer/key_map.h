#pragma once
// What the panel's kernel needs to know of a PC key: its scan code of set 1,
// its Win32 virtual-key code and whether it belongs to the extended block
// (the enhanced-key bit of the control-key state).

#include <SDL2/SDL.h>

#include <cstdint>

namespace viewer {

struct PcKey {
  std::uint16_t scanCode = 0; // 0: no such key on a PC keyboard
  std::uint16_t virtualKey = 0;
  bool extended = false;
};

// The PC key of an SDL key; keypad keys give digits with Num Lock on and
// the cursor-block keys without.
PcKey PcKeyOf(SDL_Scancode key, bool numLock);

// The Win32 control-key state of SDL modifier bits (Shift, Ctrl, Alt, Num
// Lock, Caps Lock); the enhanced bit is added for extended keys.
std::uint32_t ControlKeyState(Uint16 modifiers, bool extended);

} // namespace viewer
