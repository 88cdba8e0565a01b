/*
 * Finds things in the window tree and prints it, starting at a given root or, for null, at the
 * presentation manager. The searches by id, class and text only supply a predicate to FindThing,
 * which like DumpTree takes the screen lock for the whole walk. The lock covers the walk alone,
 * not later use of the pointer returned.
 */
#include "host/gui/inspector.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include "host/gui/peg_message_queue.h"
#include "host/gui/peg_presentation_manager.h"
#include "host/gui/peg_screen.h"
#include "host/gui/peg_text_thing.h"

namespace host::gui {

namespace {

const PegThing *RootOr(const PegThing *root) {
  return root ? root : PegThing::Presentation();
}

// Tests a thing before its children and finishes one child's branch before the next sibling, so
// the first match in that order wins.
PegThing *Walk(const PegThing *at, const std::function<bool(const PegThing *)> &accept) {
  if (accept(at))
    return const_cast<PegThing *>(at);
  for (const PegThing *child = at->First(); child; child = child->Next())
    if (PegThing *found = Walk(child, accept))
      return found;
  return nullptr;
}

void DumpOne(const PegThing *at, int depth, std::string &out) {
  char line[160];
  const PegRect &r = at->mReal;
  // The empty string padded to depth * 2 makes the indent. A line too long for the buffer is cut,
  // but the text below is appended separately and stays whole.
  std::snprintf(line, sizeof line, "%*s%s id=%u (%d,%d,%d,%d) status=%04X", depth * 2, "",
                ClassName(at).c_str(), at->Id(), r.left, r.top, r.right, r.bottom, at->GetStatus());
  out += line;
  if (const char *text = TextOf(at)) {
    out += " \"";
    out += text;
    out += "\"";
  }
  out += "\n";
  for (const PegThing *child = at->First(); child; child = child->Next())
    DumpOne(child, depth + 1, out);
}

} // namespace

std::string ClassName(const PegThing *thing) {
  if (!thing)
    return "";
  const char *mangled = typeid(*thing).name();
  int status = 0;
  // The demangled name is allocated with malloc, so it is copied and then freed; on failure the
  // mangled name is used.
  char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && plain ? plain : mangled;
  std::free(plain);
  return name;
}

const char *TextOf(const PegThing *thing) {
  auto *text = dynamic_cast<const PegTextThing *>(thing);
  return text ? text->DataGet() : nullptr;
}

PegThing *FindThing(const std::function<bool(const PegThing *)> &accept, const PegThing *root) {
  std::lock_guard<std::recursive_mutex> hold(PegThing::Screen()->Lock());
  return Walk(RootOr(root), accept);
}

PegThing *FindById(WORD id, const PegThing *root) {
  return FindThing([id](const PegThing *t) { return t->Id() == id; }, root);
}

PegThing *FindByClass(const std::string &className, const PegThing *root) {
  // The plain name matches a class in any namespace.
  return FindThing(
      [&](const PegThing *t) {
        std::string name = ClassName(t);
        std::size_t colon = name.rfind("::");
        // For host::gui::Panel both the full name and Panel match, but gui::Panel does not.
        return name == className || (colon != std::string::npos &&
                                     name.compare(colon + 2, std::string::npos, className) == 0);
      },
      root);
}

PegThing *FindByText(const std::string &text, const PegThing *root) {
  return FindThing(
      [&](const PegThing *t) {
        const char *shown = TextOf(t);
        // A thing without text never matches, not even a search for the empty string.
        return shown && text == shown;
      },
      root);
}

std::string DumpTree(const PegThing *root) {
  std::lock_guard<std::recursive_mutex> hold(PegThing::Screen()->Lock());
  std::string out;
  DumpOne(RootOr(root), 0, out);
  return out;
}

bool WaitIdle(unsigned timeoutMs) {
  PegMessageQueue *queue = PegThing::MessageQueue();
  // With no GUI thread running, pending messages are dispatched on the calling thread and
  // timeoutMs is not used.
  if (!queue->Running()) {
    PegThing::Presentation()->DispatchPending();
    return true;
  }
  return queue->WaitIdle(timeoutMs);
}

} // namespace host::gui
