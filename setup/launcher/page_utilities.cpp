/*
 * Shows that slow work is going on and puts up errors that wait for an answer. Without a mouse the
 * pointer appears only while the work lasts.
 */
#include "setup/launcher/page_utilities.h"

#include "host/gui/peg.h"
#include "setup/drivers/mouse_driver.h"
#include "setup/launcher/boot.h"

namespace {

// The pointer's top left at (x, y), moved in where the image would cross the
// right or bottom edge.
PegPoint OnScreen(int x, int y) {
  PegScreen *screen = PegThing::Screen();
  // On a screen 640 wide with a pointer 32 wide, x = 620 becomes 608.
  if (x + screen->PointerWidth() >= screen->GetXRes())
    x = screen->GetXRes() - screen->PointerWidth();
  if (y + screen->PointerHeight() >= screen->GetYRes())
    y = screen->GetYRes() - screen->PointerHeight();
  return PegPoint(x, y);
}

} // namespace

void Wait(bool on) {
  PegScreen *screen = PegThing::Screen();
  if (on) {
    screen->SetPointerType(PPT_BUSY);
    if (!MouseEnabled()) {
      screen->SetPointer(OnScreen(GetTouchXPos(), GetTouchYPos()));
      screen->ShowPointer(true);
    }
    return;
  }
  if (!MouseEnabled()) {
    screen->SetPointer(PegPoint(GetTouchXPos(), GetTouchYPos()));
    screen->ShowPointer(false);
  }
  screen->SetPointerType(PPT_NORMAL);
}

void DisplayError(const char *text) {
  // Takes a busy pointer away before the box waits for the operator.
  Wait(false);
  auto *box = new PegMessageWindow("Error", text, nullptr, MW_OK | FF_RAISED);
  PegThing::Presentation()->Center(box);
  PegThing::Presentation()->Add(box);
  box->Execute();
}
