#pragma once
// The touch calibration page: shows targets, reads the controller's raw
// readings while the operator touches them, and stores the calibration the
// touch driver loads at every boot (`calib` for ELO, `Turbocalib` for
// TurboTouch; a 3M controller computes and keeps its own). The procedure
// runs in the caller's thread, talking to the controller directly while it
// is in TouchState 1; every way out leaves the controller running again.

#include <cstdint>

#include "host/gui/peg.h"

class CalibPage : public PegWindow {
public:
  // Built over the whole screen; the caller centres and adds it, calls
  // DoCalib and destroys it later.
  CalibPage();

  // The procedure of the controller ts_GetType names; true when the
  // calibration was taken and stored.
  bool DoCalib();

  // Draws the 11 x 11 target around (x, y), or paints it over.
  void ShowMarker(int x, int y, bool show);

private:
  bool DoEloCalib();
  bool DoTurboCalib();
  bool Do3MCalib();
  // One ELO target: the raw reading of the next initial touch.
  void GetPoint(int x, int y, int *rawX, int *rawY);
  // One TurboTouch target: the mean of 30 touching reports.
  void GetTurboPoint(int x, int y, int *rawX, int *rawY);
  // One 3M target: true when the controller took the point.
  bool Get3MPoint(int x, int y, bool hide);
};

// The next TurboTouch report of a touching finger as its raw x and y; 0 when
// a receive timed out first.
int getTurbotouch(int *x, int *y);

// Sounds the PC speaker (interval-timer channel 2, divisor 570) for ms
// milliseconds.
void beep(std::uint32_t ms);
