#pragma once
// Looking into the kit from tests and tools: finding objects in the tree by
// id, class or text, reading what they show, injecting input at the kit
// message level and waiting until the kit has handled everything queued.

#include <functional>
#include <string>

#include "host/gui/peg_message.h"
#include "host/gui/peg_thing.h"

namespace host::gui {

// The object's class name with its namespaces ("SysPageButton",
// "host::Port"); FindByClass also takes the name without them.
std::string ClassName(const PegThing *thing);
// The object's text, or null when it shows none.
const char *TextOf(const PegThing *thing);

// Depth-first, topmost first, starting at root itself (null root: the
// presentation manager); the first object the predicate accepts.
PegThing *FindThing(const std::function<bool(const PegThing *)> &accept,
                    const PegThing *root = nullptr);
PegThing *FindById(WORD id, const PegThing *root = nullptr);
PegThing *FindByClass(const std::string &className, const PegThing *root = nullptr);
PegThing *FindByText(const std::string &text, const PegThing *root = nullptr);
template <class T> T *FindOf(const PegThing *root = nullptr) {
  return static_cast<T *>(
      FindThing([](const PegThing *t) { return dynamic_cast<const T *>(t) != nullptr; }, root));
}

// One line per object, indented by depth: class, id, rectangle, status and
// text.
std::string DumpTree(const PegThing *root = nullptr);

// Input at the kit message level (no target: routed like real input).
void PostKey(WORD type, SHORT key, DWORD keyState = 0);
void PostPointer(WORD type, PegPoint point);
// Input at the level of the kernel's pointer events: a relative move and
// the button state (bit 0 left, bit 1 right) as the pointing-device driver
// raises them.
void PointerMoveEvent(int dx, int dy);
void PointerButtonsEvent(DWORD buttons);

// Where a GUI thread runs: waits (real time, at most timeoutMs) until the
// queue is empty and the GUI thread idle. Where none runs: handles every
// queued message on the calling thread. False on time-out.
bool WaitIdle(unsigned timeoutMs = 20000);

} // namespace host::gui
