#pragma once
// Starting the kit: the GUI thread runs the presentation manager's loop and
// ends by itself when the last window has gone; it can be started again.

#include "host/kernel/win_types.h"

// Starts the GUI thread and returns its handle (the caller closes it), or
// null when a GUI thread is already running or cannot be made. The first
// start also hooks the kit to the kernel's tick (kit timers run on the host
// clock, so manual time drives them) and pointer events.
HANDLE EtsGUIStart(void);

namespace host::gui {

// Hooks the kit to the kernel once (EtsGUIStart does it).
void HookKernel();
// Takes the kit off the kernel again, so that a test leaves the kernel's
// callback chains as it found them; the next EtsGUIStart hooks it anew.
void UnhookKernel();

} // namespace host::gui
