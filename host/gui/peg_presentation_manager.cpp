/*
 * Acts as the root of the object tree and routes each queued message to its target, the pointer's
 * owner, the object hit or the focused object. Execute runs the main loop and RunModal a nested
 * one inside a handler; both go through Dispatch, whose depth count delays deletions until no
 * handler is running. The mutex state_ guards the focus, capture, modal and deferred lists. It is
 * released before any Message handler is called, because handlers may come back to methods that
 * lock it.
 */
#include "host/gui/peg_presentation_manager.h"

#include <algorithm>

#include "host/gui/peg_message_queue.h"
#include "host/gui/peg_screen.h"

namespace {
using Guard = std::lock_guard<std::mutex>;
} // namespace

PegPresentationManager::PegPresentationManager(const PegRect &rect) : PegThing(rect, 0, FF_NONE) {
  root_ = true;
  AddStatus(PSF_VISIBLE);
  SetColor(PCI_NORMAL, BLACK);
}

PegPresentationManager::~PegPresentationManager() = default;

int PegPresentationManager::Message(const PegMessage &message) {
  // Visibility of the root never changes; other messages are not its own.
  if (message.type == PM_SHOW || message.type == PM_HIDE)
    return 0;
  return PegThing::Message(message);
}

void PegPresentationManager::Draw() {
  BeginDraw();
  Screen()->Rectangle(this, mReal, PegColor(GetColor(PCI_NORMAL), GetColor(PCI_NORMAL), CF_FILL),
                      0);
  DrawChildren();
  EndDraw();
}

void PegPresentationManager::Add(PegThing *what, bool draw) {
  if (!what)
    return;
  // Changes to the tree are made on the GUI thread. Capturing by reference works because Invoke
  // returns only after the call has run.
  if (!MessageQueue()->MayActHere()) {
    MessageQueue()->Invoke([&] { Add(what, draw); });
    return;
  }
  PegThing::Add(what, draw);
  if (what->Parent() == this)
    MoveFocusTree(what);
}

PegThing *PegPresentationManager::Remove(PegThing *what, bool draw) {
  if (!what || what->Parent() != this)
    return nullptr;
  if (!MessageQueue()->MayActHere()) {
    MessageQueue()->Invoke([&] { Remove(what, draw); });
    return what;
  }
  return PegThing::Remove(what, draw);
}

void PegPresentationManager::DestroyThing(PegThing *what) {
  if (!what || what == this)
    return;
  if (!MessageQueue()->MayActHere()) {
    MessageQueue()->Invoke([&] { DestroyThing(what); });
    return;
  }
  // Detaching comes at once, so the object leaves the tree even when its deletion has to wait.
  if (what->Parent())
    what->Parent()->Remove(what, true);
  if (depth_ > 0) {
    // Its own handler (or one above it) may still be running.
    Guard hold(state_);
    // Destroying an object twice within one dispatch must not list it twice, or it would be
    // deleted twice.
    if (std::find(deferred_.begin(), deferred_.end(), what) == deferred_.end())
      deferred_.push_back(what);
  } else {
    delete what;
  }
}

// Takes one entry at a time and releases the lock before deleting: a destructor that reaches
// Forget needs the lock and may change the list.
void PegPresentationManager::DeleteDeferred() {
  for (;;) {
    PegThing *what;
    {
      Guard hold(state_);
      if (deferred_.empty())
        return;
      what = deferred_.back();
      deferred_.pop_back();
    }
    delete what;
  }
}

PegRect PegPresentationManager::Center(PegThing *what) {
  if (!what)
    return PegRect();
  int w = what->mReal.Width(), h = what->mReal.Height();
  // A window 100 wide on a screen 320 wide gets left 110. One larger than the screen sticks out on
  // both sides: 400 wide gives -40.
  int left = mReal.left + (mReal.Width() - w) / 2;
  int top = mReal.top + (mReal.Height() - h) / 2;
  PegRect rect(left, top, left + w - 1, top + h - 1);
  what->Resize(rect);
  return rect;
}

// Walks down from start, or from the root when start is null, to the deepest visible object under
// the point. A point on an object's frame, outside its client area, stops at that object. The root
// itself counts as no hit and gives null.
PegThing *PegPresentationManager::FindLowestThingContaining(PegThing *start, PegPoint point) const {
  const PegThing *at = start ? start : this;
  if (at != this && (!at->IsVisible() || !at->mReal.Contains(point)))
    return nullptr;
  for (;;) {
    // Children show only inside their parent's client area.
    if (at != this && !at->mClient.Contains(point))
      break;
    const PegThing *below = nullptr;
    // Where siblings overlap, the first in the child list wins.
    for (const PegThing *child = at->First(); child; child = child->Next())
      if (child->IsVisible() && child->mReal.Contains(point)) {
        below = child;
        break;
      }
    if (!below)
      break;
    at = below;
  }
  return at == this ? nullptr : const_cast<PegThing *>(at);
}

PegThing *PegPresentationManager::TopWindowOf(PegThing *thing) const {
  while (thing && thing->Parent() && thing->Parent() != this)
    thing = thing->Parent();
  return thing && thing->Parent() == this ? thing : nullptr;
}

void PegPresentationManager::MoveFocusTree(PegThing *what) {
  // An object not attached under the root cannot take the focus; null passes and clears it.
  if (what && !TopWindowOf(what))
    return;
  std::vector<PegThing *> chain;
  for (PegThing *t = what; t && t != this; t = t->Parent())
    chain.push_back(t);
  PegThing *old;
  {
    Guard hold(state_);
    if (what == focus_)
      return;
    old = focus_;
    // The focus is switched before any handler runs, so GetCurrentThing already gives the new
    // object during the messages below.
    focus_ = what;
  }
  // Ancestors shared by the old and new focus hear nothing: moving between two buttons of one
  // window sends PM_NONCURRENT to the first and PM_CURRENT to the second, but nothing to the
  // window.
  for (PegThing *t = old; t && t != this; t = t->Parent())
    if (std::find(chain.begin(), chain.end(), t) == chain.end() && t->StatusIs(PSF_CURRENT)) {
      t->RemoveStatus(PSF_CURRENT);
      t->Message(PegMessage(PM_NONCURRENT, t));
    }
  // The chain was collected from the inside out, so the reverse walk tells the top window first
  // and the focused object last.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (!(*it)->StatusIs(PSF_CURRENT)) {
      (*it)->AddStatus(PSF_CURRENT);
      (*it)->Message(PegMessage(PM_CURRENT, *it));
    }
}

PegThing *PegPresentationManager::GetCurrentThing() const {
  Guard hold(state_);
  return focus_;
}

PegThing *PegPresentationManager::GetPointerOwner() const {
  Guard hold(state_);
  return captures_.empty() ? nullptr : captures_.back();
}

int PegPresentationManager::GetCaptureCount() const {
  Guard hold(state_);
  return static_cast<int>(captures_.size());
}

PegThing *PegPresentationManager::ModalWindow() const {
  Guard hold(state_);
  return modal_.empty() ? nullptr : modal_.back().window;
}

// Captures form a stack: the latest owner gets the pointer, and an object that captures twice must
// release twice.
void PegPresentationManager::CapturePointer(PegThing *what) {
  Guard hold(state_);
  if (what)
    captures_.push_back(what);
}

void PegPresentationManager::ReleasePointer(PegThing *what) {
  Guard hold(state_);
  auto it = std::find(captures_.rbegin(), captures_.rend(), what);
  // Removes the latest capture of this object, so A, B, A becomes A, B. A reverse iterator's base
  // lies one element further on, hence the next.
  if (it != captures_.rend())
    captures_.erase(std::next(it).base());
}

void PegPresentationManager::Forget(PegThing *thing) {
  Guard hold(state_);
  if (focus_ == thing)
    focus_ = nullptr;
  captures_.erase(std::remove(captures_.begin(), captures_.end(), thing), captures_.end());
  deferred_.erase(std::remove(deferred_.begin(), deferred_.end(), thing), deferred_.end());
  for (Modal &m : modal_)
    if (m.window == thing) {
      // The entry is cleared, not erased, because running RunModal loops find theirs by index. The
      // null window later tells RunModal that the object was deleted.
      m.window = nullptr;
      m.ended = true;
    }
}

void PegPresentationManager::ForgetDetached(PegThing *what, PegThing *formerParent) {
  auto inside = [&](PegThing *t) { return t == what || what->IsAncestorOf(t); };
  bool lostFocus = false;
  {
    Guard hold(state_);
    captures_.erase(std::remove_if(captures_.begin(), captures_.end(), inside), captures_.end());
    if (focus_ && inside(focus_)) {
      for (PegThing *t = focus_; t; t = t->Parent()) {
        t->RemoveStatus(PSF_CURRENT);
        if (t == what)
          break;
      }
      // The focus falls back to the former parent, which is already current as part of the old
      // chain. For a top window there is no such parent, and the first remaining window is chosen
      // once the lock is released.
      focus_ = formerParent == this ? nullptr : formerParent;
      lostFocus = !focus_;
    }
  }
  if (lostFocus)
    MoveFocusTree(First());
}

void PegPresentationManager::DeliverPointer(const PegMessage &message) {
  if (message.target) {
    message.target->Message(message);
    return;
  }
  // A capture wins over position and over a modal window, so a drag keeps its messages after
  // leaving the object.
  if (PegThing *owner = GetPointerOwner()) {
    owner->Message(message);
    return;
  }
  // With a modal window open the search starts there, so a press outside it hits nothing and is
  // dropped.
  PegThing *hit = FindLowestThingContaining(ModalWindow(), message.point);
  if (!hit)
    return;
  if (message.type == PM_LBUTTONDOWN || message.type == PM_RBUTTONDOWN) {
    PegThing *take = hit;
    // A press on something that takes no focus, such as an icon, gives it to the nearest ancestor
    // that does, or at the latest to the top window. The message itself still goes to the object
    // hit.
    while (take->Parent() != this && !take->StatusIs(PSF_ACCEPTS_FOCUS))
      take = take->Parent();
    MoveFocusTree(take);
  }
  hit->Message(message);
}

void PegPresentationManager::DeliverKey(const PegMessage &message) {
  PegThing *to = message.target;
  if (!to) {
    to = GetCurrentThing();
    PegThing *modal = ModalWindow();
    // A modal window takes the keys when the focus lies outside it.
    if (modal && to != modal && !modal->IsAncestorOf(to))
      to = modal;
    if (!to)
      to = First();
  }
  if (to)
    to->Message(message);
}

void PegPresentationManager::Dispatch(const PegMessage &message) {
  // A modal loop inside a handler dispatches at depth 2 or more. Objects destroyed there stay
  // allocated until the outermost dispatch ends, as handlers further out may still be using them.
  ++depth_;
  switch (message.type) {
  case PM_INVOKE:
    MessageQueue()->RunOneInvoke();
    break;
  case PM_DESTROY:
    DestroyThing(message.target);
    break;
  case PM_DRAW:
    if (message.target) {
      message.target->Invalidate();
      message.target->Draw();
    }
    break;
  case PM_POINTER_MOVE:
  case PM_LBUTTONDOWN:
  case PM_LBUTTONUP:
  case PM_RBUTTONDOWN:
  case PM_RBUTTONUP:
    DeliverPointer(message);
    break;
  case PM_KEY:
  case PM_KEY_RELEASE:
  case PM_CUT:
  case PM_COPY:
  case PM_PASTE:
    DeliverKey(message);
    break;
  default:
    // Everything else is addressed; unaddressed user messages have no
    // receiver and are dropped.
    if (message.target)
      message.target->Message(message);
    break;
  }
  if (--depth_ == 0)
    DeleteDeferred();
}

int PegPresentationManager::DispatchPending() {
  int count = 0;
  PegMessage message;
  // Messages queued by the handlers are handled too, so this returns only once the queue is found
  // empty.
  while (MessageQueue()->Pop(&message, false)) {
    Dispatch(message);
    MessageQueue()->SetBusy(false);
    ++count;
  }
  return count;
}

void PegPresentationManager::Execute() {
  PegMessageQueue *queue = MessageQueue();
  queue->BeginRun();
  // Automatic shutdown needs a window to have existed, so a loop started before the first one is
  // added keeps waiting. If a message arrived meanwhile, EndRunIfIdle refuses and the loop goes
  // on.
  bool hadWindows = First() != nullptr;
  for (;;) {
    PegMessage message;
    if (queue->Pop(&message, true)) {
      Dispatch(message);
      queue->SetBusy(false);
    }
    if (First())
      hadWindows = true;
    else if (autoShutdown_ && hadWindows && queue->EndRunIfIdle())
      break;
  }
  Guard hold(state_);
  focus_ = nullptr;
  captures_.clear();
}

int PegPresentationManager::RunModal(PegThing *window, bool *deleted) {
  if (deleted)
    *deleted = false;
  if (!window || !window->IsVisible())
    return 0;
  PegMessageQueue *queue = MessageQueue();
  // Where no GUI thread runs, the caller is the GUI thread for the loop.
  bool own = !queue->Running();
  // BeginRun makes other threads hand their calls over instead of touching the tree during the
  // loop.
  if (own)
    queue->BeginRun();
  std::size_t index;
  {
    Guard hold(state_);
    modal_.push_back(Modal{window, false, 0});
    // An index stays valid when a nested modal loop makes the vector grow; a pointer would not.
    index = modal_.size() - 1;
  }
  MoveFocusTree(window);
  auto running = [&] {
    Guard hold(state_);
    // The loop ends when the window is ended, hidden or deleted. Testing ended first matters:
    // Forget sets it together with the null window, which must not be followed.
    return !modal_[index].ended && modal_[index].window->IsVisible();
  };
  // The handler that runs this loop is busy until it returns: the kit is
  // idle here only while the loop waits for input (Pop), not after the
  // message that ends it.
  while (running()) {
    PegMessage message;
    if (queue->Pop(&message, true))
      Dispatch(message);
  }
  Modal done{};
  {
    Guard hold(state_);
    done = modal_[index];
    // Nested loops finish innermost first, so this erase does not shift the entries of outer
    // loops.
    modal_.erase(modal_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  if (own)
    queue->EndRun();
  // When this is true the caller must not touch window again. The result stays 0 if the window was
  // hidden or deleted without EndModal.
  if (deleted)
    *deleted = done.window == nullptr;
  return done.result;
}

void PegPresentationManager::EndModal(PegThing *window, int result) {
  {
    Guard hold(state_);
    // Only the first call for a window sets its result; later ones find it ended.
    for (Modal &m : modal_)
      if (m.window == window && !m.ended) {
        m.ended = true;
        m.result = result;
      }
  }
  // The loop may be blocked in Pop with nothing queued and would not notice the end without this.
  MessageQueue()->Wake();
}
