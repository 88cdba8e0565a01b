/*
 * Keeps the tree of objects and carries messages, signals and drawing through it. Add and Remove
 * change the tree: links are swapped under the screen lock, and when the holder is visible the
 * whole step is moved to a thread that may act on the queue. Show and hide messages run down to
 * the children, while unhandled input climbs to the parents. Drawing starts at the bottom child
 * and ends at the topmost.
 */
#include "host/gui/peg_thing.h"

#include <mutex>

#include "host/gui/kit.h"
#include "host/gui/peg_message_queue.h"
#include "host/gui/peg_presentation_manager.h"
#include "host/gui/peg_screen.h"

namespace {

// Ticks of the kit's timers: 20 per second.
constexpr int kKitTicksPerSecond = 20;

// Tree links change under the screen lock, so that a thread drawing never
// sees a half-linked tree. Before the kit exists nobody draws.
template <class F> void UnderScreenLock(F f) {
  if (host::gui::KitMade()) {
    // The mutex has to be recursive: Resize holds it while it resizes the children, which take it
    // again.
    std::lock_guard<std::recursive_mutex> hold(PegThing::Screen()->Lock());
    f();
  } else {
    f();
  }
}

} // namespace

int _peg_OneSecond() {
  return kKitTicksPerSecond;
}

PegThing::PegThing(const PegRect &rect, WORD id, WORD style) : mReal(rect), id_(id), style_(style) {
  // During construction this virtual call reaches PegThing's own InitClient, not an override in a
  // derived class.
  InitClient();
}

PegThing::PegThing(WORD id, WORD style) : id_(id), style_(style) {}

PegThing::~PegThing() {
  // Each child's destructor unlinks it from this object, which moves first_ on and ends the loop.
  while (first_)
    delete first_;
  if (parent_) {
    PegThing *parent = parent_;
    UnderScreenLock([&] { parent->Unlink(this); });
  }
  if (host::gui::KitMade() && !root_) {
    Presentation()->Forget(this);
    MessageQueue()->KillTimer(this, 0);
    MessageQueue()->Purge(this);
  }
}

// The object must not be linked anywhere at this point. Adding A and then B leaves first_ at B and
// last_ at A, so B is drawn over A.
void PegThing::Link(PegThing *what) {
  what->parent_ = this;
  what->prev_ = nullptr;
  what->next_ = first_;
  if (first_)
    first_->prev_ = what;
  else
    last_ = what;
  first_ = what;
}

void PegThing::Unlink(PegThing *what) {
  if (what->prev_)
    what->prev_->next_ = what->next_;
  else
    first_ = what->next_;
  if (what->next_)
    what->next_->prev_ = what->prev_;
  else
    last_ = what->prev_;
  what->parent_ = what->next_ = what->prev_ = nullptr;
}

// The walk starts at the parent, so an object is not its own ancestor; Add tests that case
// separately.
bool PegThing::IsAncestorOf(const PegThing *other) const {
  for (const PegThing *p = other ? other->parent_ : nullptr; p; p = p->parent_)
    if (p == this)
      return true;
  return false;
}

int PegThing::Message(const PegMessage &message) {
  switch (message.type) {
  case PM_SHOW:
    AddStatus(PSF_VISIBLE);
    for (PegThing *child = first_; child; child = child->next_)
      child->Message(message);
    return 0;
  case PM_HIDE:
    RemoveStatus(PSF_VISIBLE);
    for (PegThing *child = first_; child; child = child->next_)
      child->Message(message);
    return 0;
  case PM_CURRENT:
    AddStatus(PSF_CURRENT);
    return 0;
  case PM_NONCURRENT:
    RemoveStatus(PSF_CURRENT);
    return 0;
  // These climb one parent at a time and stop below the root object, where the result is 0.
  case PM_KEY:
  case PM_KEY_RELEASE:
  case PM_CUT:
  case PM_COPY:
  case PM_PASTE:
  case PM_LBUTTONDOWN:
  case PM_LBUTTONUP:
  case PM_RBUTTONDOWN:
  case PM_RBUTTONUP:
    // What an object does not handle itself, its parent may.
    if (parent_ && !parent_->root_)
      return parent_->Message(message);
    return 0;
  default:
    return 0;
  }
}

void PegThing::InitClient() {
  int frame = PegScreen::FrameWidth(style_);
  mClient = mReal.Inset(frame);
}

void PegThing::Resize(const PegRect &rect) {
  // The shift is taken before mReal is overwritten. Moving from (10, 10) to (15, 8) gives 5 and
  // -2, so a child at (20, 20) goes to (25, 18). A change of size alone leaves the children
  // untouched.
  int dx = rect.left - mReal.left, dy = rect.top - mReal.top;
  UnderScreenLock([&] {
    mReal = rect;
    InitClient();
    if (dx || dy)
      for (PegThing *child = first_; child; child = child->next_) {
        PegRect moved = child->mReal;
        moved.Shift(dx, dy);
        child->Resize(moved);
      }
  });
}

void PegThing::Add(PegThing *what, bool draw) {
  // Adding an object to itself or to its own descendant would close the tree into a ring.
  if (!what || what == this || what->IsAncestorOf(this))
    return;
  if (IsVisible() && !MessageQueue()->MayActHere()) {
    // The lambda captures locals by reference, so this relies on Invoke returning only after the
    // call has run.
    MessageQueue()->Invoke([&] { Add(what, draw); });
    return;
  }
  // An object sits in one child list at a time. Adding a child again to the same parent therefore
  // raises it to the top.
  if (what->parent_)
    what->parent_->Remove(what, false);
  UnderScreenLock([&] { Link(what); });
  if (IsVisible()) {
    // The visible bit must be set before drawing, since Draw returns at once without it.
    what->Message(PegMessage(PM_SHOW, what));
    if (draw) {
      what->Invalidate(what->mReal);
      what->Draw();
    }
  }
}

PegThing *PegThing::Remove(PegThing *what, bool draw) {
  if (!what || what->parent_ != this)
    return nullptr;
  if (IsVisible() && !MessageQueue()->MayActHere()) {
    MessageQueue()->Invoke([&] { Remove(what, draw); });
    return what;
  }
  // Read before PM_HIDE, which clears the bit that the later steps depend on.
  bool wasVisible = what->IsVisible();
  if (wasVisible)
    what->Message(PegMessage(PM_HIDE, what));
  UnderScreenLock([&] { Unlink(what); });
  if (wasVisible) {
    Presentation()->ForgetDetached(what, this);
    if (draw) {
      // The object is already unlinked, so this paints what lay beneath it. From here on the
      // caller owns it.
      Invalidate(what->mReal);
      Draw();
    }
  }
  return what;
}

void PegThing::Destroy(PegThing *what) {
  Presentation()->DestroyThing(what);
}

// Signals stop at 15 because the mask has 16 bits and each id has 16 message numbers: id 3 with
// signal 2 is FIRST_SIGNAL + 50. True means that the signal was sent, whatever the parent made of
// it.
bool PegThing::CheckSendSignal(WORD signal) {
  if (!id_ || !parent_ || signal > 15 || !(signals_ & (1u << signal)))
    return false;
  PegMessage message(SignalMessage(id_, signal), parent_);
  message.source = this;
  message.data = static_cast<SHORT>(id_);
  parent_->Message(message);
  return true;
}

void PegThing::SetTimer(WORD id, LONG count, LONG reset) {
  MessageQueue()->SetTimer(this, id, count, reset);
}

void PegThing::KillTimer(WORD id) {
  // Without a kit there is no queue to ask, so the call does nothing.
  if (host::gui::KitMade())
    MessageQueue()->KillTimer(this, id);
}

void PegThing::Invalidate(const PegRect &rect) {
  Screen()->Invalidate(rect);
}

void PegThing::BeginDraw() {
  Screen()->BeginDraw(this);
}

void PegThing::EndDraw() {
  Screen()->EndDraw(this);
}

void PegThing::StandardBorder(COLORVAL fill) {
  Screen()->Frame(this, mReal, style_);
  // The fill is inset by the frame's width so that it does not paint over the frame.
  if (!(style_ & AF_TRANSPARENT))
    Screen()->Rectangle(this, mReal.Inset(PegScreen::FrameWidth(style_)),
                        PegColor(fill, fill, CF_FILL), 0);
}

void PegThing::DrawChildren() {
  PegRect invalid = Screen()->InvalidArea();
  // Going from last_ to first_ paints the lowest child first; children outside the invalid area
  // are skipped.
  for (PegThing *child = last_; child; child = child->prev_)
    if (child->IsVisible() && child->mReal.Overlap(invalid))
      child->Draw();
}

void PegThing::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  StandardBorder(GetColor(PCI_NORMAL));
  DrawChildren();
  EndDraw();
}

void PegThing::CapturePointer() {
  Presentation()->CapturePointer(this);
}

void PegThing::ReleasePointer() {
  if (host::gui::KitMade())
    Presentation()->ReleasePointer(this);
}
