#pragma once
// The panel's side of the viewer's input socket: a thread listens on the
// Unix socket named by the machine description's [Display] InputSocket and
// takes one viewer at a time. Key records become the kernel's keyboard
// event records, raised through the keyboard callbacks on that thread (the
// path a PC keyboard's events take); pointer records go to the keyboard
// controller's PS/2 mouse, where the pointing-device driver reads them, and
// touch records to the touch panel's controller on its COM port.

#include <string>

#include "host/gui/viewer_protocol.h"

namespace host::gui {

// Starts listening once per process (later calls do nothing); false when
// the description names no socket or it cannot be made. The kit's screen
// starts it when it opens the shared framebuffer.
bool ViewerInputStart();
// Starts listening on path (tests).
bool ViewerInputStartAt(const std::string &path);

// What one record does (the listener calls it for each record).
void ViewerInputDeliver(const ViewerInputRecord &record);

} // namespace host::gui
