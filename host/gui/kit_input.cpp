// Pointer input: the kernel's pointer events move the screen pointer and
// become the kit's pointer messages.

#include <atomic>

#include "host/gui/inspector.h"
#include "host/gui/peg_message_queue.h"
#include "host/gui/peg_screen.h"

namespace host::gui {

namespace {

// Button state left by the last event; PointerButtonsEvent compares the next one with it to find
// what changed.
std::atomic<DWORD> gButtons{0};

void PostButton(WORD type, PegPoint where) {
  PegMessage message(type);
  message.point = where;
  PegThing::MessageQueue()->Push(message);
}

} // namespace

void PointerMoveEvent(int dx, int dy) {
  PegScreen *screen = PegThing::Screen();
  PegPoint before = screen->GetPointer();
  screen->SetPointer(PegPoint(before.x + dx, before.y + dy));
  // The position is read back, so the message carries where the pointer really is, and a move that
  // changes nothing posts nothing.
  PegPoint after = screen->GetPointer();
  if (after != before)
    PostButton(PM_POINTER_MOVE, after);
}

void PointerButtonsEvent(DWORD buttons) {
  // The exchange stores the new state and fetches the old in one step. The XOR below leaves only
  // changed bits: old 1 and new 3 give 2, so just PM_RBUTTONDOWN is posted.
  DWORD old = gButtons.exchange(buttons);
  PegPoint where = PegThing::Screen()->GetPointer();
  if ((old ^ buttons) & 1)
    PostButton((buttons & 1) ? PM_LBUTTONDOWN : PM_LBUTTONUP, where);
  if ((old ^ buttons) & 2)
    PostButton((buttons & 2) ? PM_RBUTTONDOWN : PM_RBUTTONUP, where);
}

void PostKey(WORD type, SHORT key, DWORD keyState) {
  PegMessage message(type);
  // The key goes in data and the shift state in words[1], which is where PegDialog looks for
  // KS_SHIFT.
  message.data = key;
  message.words[1] = keyState;
  PegThing::MessageQueue()->Push(message);
}

void PostPointer(WORD type, PegPoint point) {
  // Only a move shifts the screen pointer; a button message carries its own point and leaves the
  // pointer alone.
  if (type == PM_POINTER_MOVE)
    PegThing::Screen()->SetPointer(point);
  PostButton(type, point);
}

} // namespace host::gui
