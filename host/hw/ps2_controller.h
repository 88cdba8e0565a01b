#pragma once
// The keyboard controller (an i8042) with a PS/2 mouse on its auxiliary port,
// on ports 0x60 (data) and 0x64 (status and commands). What the panel's
// pointing-device driver talks to: controller commands (command byte, aux
// port on and off, the 0xD4 prefix that sends the next data byte to the
// mouse, self tests), mouse commands answered with 0xFA (reset, defaults,
// reporting on and off, scaling, resolution, sample rate, stream and remote
// mode, wrap mode off, status request, read data, identify; unknown ones get
// 0xFE), and mouse reports as 3-byte packets. Bytes wait in the output
// buffer in order; status bit 0 says one is there and bit 5 that it came
// from the mouse. While the command byte enables the aux interrupt (bit 1),
// each mouse byte that reaches the head of the buffer raises line 12 (and a
// keyboard byte line 1 with bit 0).
//
// Pointer input comes from outside (the viewer): a relative move in screen
// directions (y grows downwards) and the button state. With reporting on,
// in stream mode and the aux port enabled it becomes packets at once (large
// moves split into several); otherwise it is kept for the next read-data
// command.
//
// Test switches, also set by the machine description's [PS2] Mouse (yes,
// no, mute): no mouse on the aux port (bytes sent to it get no answer), a
// mute mouse (answers every command, never reports, not even on 0xEB), and
// scripted replies that answer the next bytes sent to the mouse in place of
// its own answer (0xFE asks for the byte again, 0xFF reports an error).

#include <cstdint>
#include <vector>

namespace host {

constexpr std::uint16_t kPs2DataPort = 0x60;
constexpr std::uint16_t kPs2StatusPort = 0x64;
constexpr int kPs2MouseIrq = 12;
constexpr int kPs2KeyboardIrq = 1;

// Attaches the controller to the port bus (done at power-on); false when its
// ports are taken.
bool Ps2Attach();

// Pointer input: a move (dx right, dy down) and the buttons (bit 0 left,
// bit 1 right, bit 2 middle).
void Ps2MouseInput(int dx, int dy, unsigned buttons);

// Back to the power-on state (tests): empty buffer, command byte 0x45 (aux
// port off), mouse reset, switches as the machine description says.
void Ps2Reset();

enum class Ps2Mouse { Present, Absent, Mute };
void Ps2SetMouse(Ps2Mouse mouse);
// Each byte answers one byte sent to the mouse, in order, instead of the
// mouse; the byte itself is not taken.
void Ps2ScriptReplies(const std::vector<std::uint8_t> &replies);

} // namespace host
