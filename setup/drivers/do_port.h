#pragma once
// The backlight and LED port: one 8-bit output port driven from a shadow
// byte. The LED is bit 0 (0 on); the brightness control is stepped with
// falling edges of the step line while select is low, and stores its setting
// when select rises while step is high.

#include "host/gui/peg.h"

class DOPort : public PegThing {
public:
  DOPort();

  // Writes the shadow, then switches the LED off: the port holds 0x0F.
  void Init();
  void IncrBright(int n);
  void DecrBright(int n);
  // The control stores its current setting; the steps since are forgotten.
  void SaveBright();
  // Undoes the steps taken since the last SaveBright.
  void RestoreBright();
  void LedOn();
  void LedOff();
  // The kit timer toggles the LED.
  int Message(const PegMessage &message) override;

  int StepCount() const { return steps_; }

private:
  void Step(bool brighter);
  void OutPort(UCHAR b);
  UCHAR InPort() const { return shadow_; }
  void SetSig(UCHAR mask);
  void ResetSig(UCHAR mask);

  int steps_ = 0;
  UCHAR shadow_ = 0x0E;
  UCHAR blink_ = 0;
};

extern DOPort OutPort;
