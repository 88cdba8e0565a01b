#pragma once
// Per-thread drawing state of the screen (internal to the kit).

#include "host/gui/peg_rect.h"

namespace host::gui {

// The area the calling thread has invalidated and not yet finished drawing.
PegRect ThreadInvalidArea();

} // namespace host::gui
