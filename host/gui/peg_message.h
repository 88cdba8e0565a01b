#pragma once
// Kit messages: what the presentation manager delivers to objects' Message.

#include "host/gui/peg_rect.h"
#include "host/kernel/win_types.h"

class PegThing;

// Message types.
enum : WORD {
  PM_ADD = 1,     // a child was added (internal)
  PM_REMOVE = 2,  // a child was removed (internal)
  PM_DESTROY = 3, // target: the object to delete (queued by Destroy)
  PM_SIZE = 4,    // the object was resized
  PM_MOVE = 5,    // the object was moved
  PM_CLOSE = 6,   // asks a window to close itself
  PM_HIDE = 7,    // the object left the screen
  PM_SHOW = 8,    // the object appeared on the screen
  PM_POINTER_MOVE = 9,
  PM_LBUTTONDOWN = 10,
  PM_LBUTTONUP = 11,
  PM_RBUTTONDOWN = 12,
  PM_RBUTTONUP = 13,
  PM_DRAW = 14,       // redraw the target
  PM_CURRENT = 15,    // the object joined the input-focus chain
  PM_NONCURRENT = 16, // the object left it
  PM_POINTER_ENTER = 17,
  PM_POINTER_EXIT = 18,
  PM_KEY = 0x20,         // key pressed: data = key value, words[1] = key state
  PM_KEY_RELEASE = 0x21, // key released
  PM_CUT = 0x22,
  PM_COPY = 0x23,
  PM_PASTE = 0x24,
  PM_DIALOG_NOTIFY = 0x27, // a child dialog ended; data = its result, source = it
  PM_TIMER = 0x1F,         // a kit timer expired: data = timer id
  PM_INVOKE = 0x3F,        // internal: run a call on the GUI thread
  FIRST_SIGNAL = 0x80,     // signals: FIRST_SIGNAL + 16 * id + signal number
  FIRST_USER_MESSAGE = 0x4000,
};

// Signal numbers of controls (bit n of a signal mask enables signal n).
enum : WORD {
  PSF_TEXT_EDITDONE = 5, // a terminal's entered line (pData: the text)
  PSF_CLICKED = 4,
  PSF_CHECK_ON = 8, // check box checked
  PSF_CHECK_OFF = 9,
  PSF_DOT_ON = 10, // radio button selected
  PSF_DOT_OFF = 11,
  PSF_PAGE_SELECT = 8, // notebook tab selected
};

// Key-state bits of key messages (words[1]).
enum : DWORD {
  KS_SHIFT = 0x0010,
  KS_CTRL = 0x000C,
};

// The message type of signal n of the control with object id.
constexpr WORD SignalMessage(WORD id, WORD signal) {
  return static_cast<WORD>(FIRST_SIGNAL + 16 * id + signal);
}

struct PegMessage {
  WORD type = 0;
  SHORT data = 0;             // key value, timer id, signal id or result
  PegThing *target = nullptr; // null: routed by the presentation manager
  PegThing *source = nullptr;
  DWORD words[2] = {0, 0};     // key messages: 0 and the key state
  PegPoint point;              // pointer messages: screen position
  const void *pData = nullptr; // signals that hand over data; valid during the handler

  PegMessage() = default;
  explicit PegMessage(WORD t) : type(t) {}
  PegMessage(WORD t, PegThing *to) : type(t), target(to) {}
};
