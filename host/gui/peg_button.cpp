/*
 * Tracks a press from button-down to release and turns it, a key or a repeat timer into a call of
 * the virtual OnClick. held_ says that a press owns the pointer capture, pressed_ what the face
 * shows; dragging off the button clears pressed_ while held_ stays set. Changes of the face go
 * through Redraw, which invalidates and draws at once.
 */
#include "host/gui/peg_button.h"

#include "host/gui/peg_keys.h"
#include "host/gui/peg_screen.h"

namespace {

constexpr WORD kRepeatTimer = 1;
constexpr int kFaceWidth = 2;

} // namespace

PegButton::PegButton(const PegRect &rect, WORD id, WORD style) : PegThing(rect, id, style) {
  InitClient();
  AddStatus(PSF_TAB_STOP);
  SetSignals(1u << PSF_CLICKED);
}

int PegButton::RepeatDelay() {
  // Half a second before the first repeat, then ten repeats a second.
  return _peg_OneSecond() / 2;
}

int PegButton::RepeatPeriod() {
  return _peg_OneSecond() / 10;
}

void PegButton::InitClient() {
  mClient = mReal.Inset(kFaceWidth);
}

void PegButton::Click() {
  if (IsEnabled())
    OnClick();
}

void PegButton::OnClick() {
  CheckSendSignal(PSF_CLICKED);
}

void PegButton::Redraw() {
  if (!IsVisible())
    return;
  Invalidate(mReal);
  Draw();
}

void PegButton::EndPress() {
  if (held_)
    ReleasePointer();
  KillTimer(kRepeatTimer);
  held_ = false;
  // If the pointer was dragged off, the face is already up and needs no redraw.
  if (pressed_) {
    pressed_ = false;
    Redraw();
  }
}

int PegButton::Message(const PegMessage &message) {
  switch (message.type) {
  case PM_LBUTTONDOWN:
    // A second button-down during a press is ignored, so capture and timer are not started twice.
    if (!IsEnabled() || held_)
      return 0;
    held_ = pressed_ = true;
    CapturePointer();
    Redraw();
    if (Style() & BF_REPEAT) {
      OnClick();
      SetTimer(kRepeatTimer, RepeatDelay(), RepeatPeriod());
    }
    return 0;
  case PM_POINTER_MOVE:
    // Redraws only when the pointer crosses the edge, not on every move.
    if (held_ && pressed_ != mReal.Contains(message.point)) {
      pressed_ = !pressed_;
      Redraw();
    }
    return 0;
  case PM_LBUTTONUP:
    if (held_) {
      bool inside = mReal.Contains(message.point);
      // The press ends before OnClick runs, so a handler finds capture and timer already released.
      // With BF_REPEAT the click came at the press, so the release adds none.
      EndPress();
      if (inside && !(Style() & BF_REPEAT))
        OnClick();
    }
    return 0;
  case PM_TIMER:
    // Repeats pause while the pointer is off the button; the timer keeps running and they resume
    // when it returns.
    if (message.data == kRepeatTimer && held_ && pressed_)
      OnClick();
    return 0;
  case PM_KEY:
    if (message.data == ' ' || message.data == PK_CR) {
      Click();
      return 0;
    }
    return PegThing::Message(message);
  case PM_CURRENT:
    PegThing::Message(message);
    DrawFocusIndicator(true);
    return 0;
  case PM_NONCURRENT:
    PegThing::Message(message);
    EraseFocusIndicator();
    return 0;
  case PM_HIDE:
    // Hiding abandons the press without a click. EndPress is not used, since it would redraw.
    if (held_)
      ReleasePointer();
    KillTimer(kRepeatTimer);
    held_ = pressed_ = false;
    return PegThing::Message(message);
  default:
    return PegThing::Message(message);
  }
}

void PegButton::DrawFace() {
  Screen()->Frame(this, mReal, pressed_ ? FF_RECESSED : FF_RAISED);
  COLORVAL fill = pressed_ ? GetColor(PCI_SELECTED) : GetColor(PCI_NORMAL);
  if (!(Style() & AF_TRANSPARENT))
    Screen()->Rectangle(this, mClient, PegColor(fill, fill, CF_FILL), 0);
}

void PegButton::DrawFocusIndicator(bool draw) {
  if (!IsVisible() || !StatusIs(PSF_CURRENT))
    return;
  if (draw) {
    Redraw(); // Draw comes back here with draw false
    return;
  }
  Screen()->Rectangle(this, mClient.Inset(1), PegColor(GetColor(PCI_NTEXT), 0, CF_NONE), 1);
}

void PegButton::EraseFocusIndicator() {
  Redraw();
}

void PegButton::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  DrawFace();
  DrawChildren();
  // Drawn last so that the children do not cover the focus frame.
  DrawFocusIndicator(false);
  EndDraw();
}
