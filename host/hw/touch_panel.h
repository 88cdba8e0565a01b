#pragma once
// A touch screen with its serial controller, on the peer end of a COM port's
// pseudo-terminal: an ELO SmartSet, a TurboTouch or a 3M controller,
// written from the bytes the panel's driver sends and expects (and sharing
// nothing with that driver). A finger pressed at a screen point becomes the
// sensor's raw reading (each axis a straight line from the reading at one
// screen edge to the reading at the other, the axes exchanged when the
// sensor is mounted swapped); the controller answers commands at once and
// reports touches on the host clock (in manual time as the clock is
// advanced), and logs every command it got.
//
// What the command and mode bytes mean to these controllers (the driver's
// sequences work by these meanings; the real controllers' are their own):
//
// ELO frames: 'U', 8 packet bytes, checksum (0xAA plus the nine bytes).
// Upper-case letters are commands, answered by an acknowledgement 'A' with
// '0' in bytes 1 to 3 ('1' for a letter it does not know); lower-case
// letters are queries, answered by the packet with the upper-case letter and
// then the acknowledgement; 'a' is answered by the acknowledgement alone.
//   'M' mode: byte 2 bit 7 raw (reports carry the sensor's reading, nothing
//       applied), bit 1 continued touches streamed, bit 2 untouch reported;
//       an initial touch is always reported; the other bytes are kept.
//   'C' calibration points: 'X' or 'Y' with the readings (i16) that map to
//       the low and high ends of the scale; 'S' with byte 2 the exchange of
//       the axes before the points apply.
//   'S' scale: 'X' or 'Y' with the low and high output (i16); 'S' with
//       byte 2 bits 0 to 2 mirroring x, y and z.
//   'Q' quiet: byte 1 bit 0 stops all reports. 'd' diagnostics: 'D' with
//       byte 1 the self-test code. '4' output format: kept.
//   Reports: 'T', status (bit 0 initial touch, bit 1 continued, bit 2
//   untouch), x, y, z (i16). At power-on nothing is calibrated: the points
//   and the scale are 0 to 4095 on both axes.
// TurboTouch: commands 0x01, a letter, 0x0D, answered 0x01, a letter, 0x0D:
//   'J' identify ('P'), 'E' reports on, calibrated ('A'), 'e' reports on,
//   raw ('A'), 'D' and 'f' reports off ('A'), 'g' followed by ten values of
//   four hexadecimal digits: a calibration (no answer): the raw offsets of
//   the bottom-left, bottom-right, top-right and top-left targets from the
//   centre target's raw reading, then that reading; the targets at 5 % and
//   95 % of the screen and its centre, which this controller knows. Other
//   letters get 'N'. Reports: 5 bytes, 12-bit resolution, every 10 ms while
//   touched and once at lifting; calibrated reports are screen positions
//   (x from the left, y from the bottom, in 4096ths).
// 3M: commands 0x01, text, 0x0D, answered 0x01, '0', 0x0D: "Z", "FT", "MDU"
//   (reports at touch and lifting only, else every 10 ms while touched),
//   "OI" (an identity text), "CX" (calibration: each of the next two
//   touches, at 1/8 and 7/8 of the screen diagonal from the bottom left, is
//   answered '1' when lifted; two points fix each axis' scale and offset, not
//   an exchange of the axes). Reports: 5 bytes, 14 bits each way; calibrated
//   reports are screen positions (x from the left, y from the bottom, in
//   16383rds); before calibration the sensor's reading.

#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class TouchModel { Elo, Turbo, ThreeM };
enum class TouchFault {
  None,
  BadChecksum, // ELO: every frame sent with a wrong checksum
  Silent,      // cut off: takes no command, answers and reports nothing
  Diagnostic,  // ELO: the self-test reports diagnosticCode
  NoMdu,       // 3M: "MDU" gets no answer
};

struct TouchPanelConfig {
  TouchModel model = TouchModel::Elo;
  int port = 4; // COM number
  // The sensor's reading at the left and right screen edges (pixel 0 and
  // the screen width) and at the top and bottom (pixel 0 and the height).
  int xRawLeft = 0, xRawRight = 0;
  int yRawTop = 0, yRawBottom = 0;
  bool swap = false; // the sensor's x follows the screen's y and its y the screen's x
  TouchFault fault = TouchFault::None;
  int diagnosticCode = 0;
  int width = 640, height = 480; // the screen the sensor covers
};

// A configuration with the model's usual readings (each raw range covers the
// controller's resolution, y growing downwards for ELO and upwards for the
// others), port 4 and the machine description's screen.
TouchPanelConfig TouchPanelDefaults(TouchModel model);
// The machine description's [Touch] (Model = elo | turbo | 3m; Port; XRaw =
// left right; YRaw = top bottom; Swap = yes; Fault = checksum | silent |
// diagnostic <code> | nomdu); false when it names no model.
bool TouchPanelFromMachine(TouchPanelConfig *config);

// Starts the controller on its port's peer end (a running one is stopped
// first); false when the port has no pseudo-terminal.
bool TouchPanelStart(const TouchPanelConfig &config);
// Power-on: starts the controller the machine description names, if any.
bool TouchPanelStartFromMachine();
void TouchPanelStop();
bool TouchPanelRunning();

// A fault from now on (TouchFault::None ends one): a controller that falls
// silent half-way, or answers again.
void TouchPanelSetFault(TouchFault fault);

// The finger: pressed (or moved while pressed) at a screen point, lifted.
void TouchPanelPress(int x, int y);
void TouchPanelRelease();
// The sensor's reading at a screen point, as the controller's raw reports
// carry it (tests compute calibrations from it).
void TouchPanelRaw(int x, int y, int *rawX, int *rawY);

// Every command received so far, in order: ELO the 8 packet bytes, the
// others the whole frame from 0x01 to 0x0D (with a calibration's values).
std::vector<std::vector<std::uint8_t>> TouchPanelCommands();
void TouchPanelClearCommands();

// Waits in real time, at most timeoutMs, until nothing is under way between
// the port and the controller: every byte the port sent has been taken and
// answered, every byte the controller sent has reached the port, and the
// port's line waits on the clock for whatever it still holds. Tests on
// manual time call it before they advance the clock.
bool TouchPanelQuiet(int timeoutMs);

} // namespace host
