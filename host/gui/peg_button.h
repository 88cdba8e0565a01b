#pragma once
// PegButton: a push button face. A press shows the face pressed in and
// captures the pointer until the release; a release on the button clicks it
// (signal PSF_CLICKED, in the signal mask from the start). With BF_REPEAT the
// click comes at the press and repeats while the button is held. Space and
// Enter click the button that has the input focus. Without AF_ENABLED in the
// style the button takes no input and draws its content greyed.
//
// The low nibble of a button's style is not a frame: the face always has its
// own two-pixel border, raised or pressed in.

#include "host/gui/peg_thing.h"

class PegButton : public PegThing {
public:
  explicit PegButton(const PegRect &rect, WORD id = 0, WORD style = AF_ENABLED);

  int Message(const PegMessage &message) override;
  void Draw() override;
  void InitClient() override;

  // Runs what a press and release on the button do.
  void Click();
  bool IsPressed() const { return pressed_; }
  bool IsEnabled() const { return (Style() & AF_ENABLED) != 0; }

  // The mark of the input focus: drawn on gaining the focus (draw true: on
  // the screen at once) and from Draw while the button has the focus (draw
  // false: inside that drawing); erased on losing it.
  virtual void DrawFocusIndicator(bool draw);
  virtual void EraseFocusIndicator();

  // Kit ticks from the press to the first repeat and between repeats.
  static int RepeatDelay();
  static int RepeatPeriod();

protected:
  // What a click does; check boxes and radio buttons change their state.
  virtual void OnClick();
  // The raised or pressed face with the background colour (selected colour
  // while pressed).
  void DrawFace();
  // Redraws the button on the screen now.
  void Redraw();

private:
  void EndPress();

  bool held_ = false;    // pressed with the pointer, capture held
  bool pressed_ = false; // face pressed in
};
