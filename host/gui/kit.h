#pragma once
// Internal state of the kit shared by its parts.

namespace host::gui {

// True once the kit's screen, presentation manager and queue exist.
bool KitMade();

} // namespace host::gui
