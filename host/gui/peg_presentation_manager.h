#pragma once
// The presentation manager: the root of the object tree, covering the
// screen. Its children are the windows on the screen, topmost first. It
// routes the queued messages (pointer messages to the object under the
// pointer or to the one holding the capture, key messages along the input
// focus), keeps the input focus and the pointer capture, runs modal loops
// and deletes destroyed objects once no handler is running any more.
//
// Add, Remove and Destroy may be called from any thread: while a GUI thread
// runs, calls from other threads are handed to it and waited for, so that
// every message handler runs on the GUI thread. Such a caller must not hold
// the screen lock (be inside BeginDraw) or a lock the GUI thread's handlers
// take.

#include <mutex>
#include <vector>

#include "host/gui/peg_thing.h"

class PegPresentationManager : public PegThing {
public:
  explicit PegPresentationManager(const PegRect &rect);
  ~PegPresentationManager() override;

  int Message(const PegMessage &message) override;
  void Draw() override;
  void Add(PegThing *what, bool draw = true) override;
  PegThing *Remove(PegThing *what, bool draw = true) override;

  // Removes what from its parent and deletes it; while a message is being
  // handled on this thread the deletion waits until the outermost handler
  // has returned.
  void DestroyThing(PegThing *what);
  // Moves what (its size unchanged) to the middle of the screen.
  PegRect Center(PegThing *what);

  // The deepest visible object at a screen point below start (null: the
  // whole tree); null when only the presentation manager is there.
  PegThing *FindLowestThingContaining(PegThing *start, PegPoint point) const;

  // Input focus: the deepest object of the focus chain.
  PegThing *GetCurrentThing() const;
  // Makes what the input focus: the chain from it up to its window is
  // current, objects leaving the chain get PM_NONCURRENT, joining it
  // PM_CURRENT.
  void MoveFocusTree(PegThing *what);

  // Pointer capture; the count is the number of captures held.
  void CapturePointer(PegThing *what);
  void ReleasePointer(PegThing *what);
  PegThing *GetPointerOwner() const;
  int GetCaptureCount() const;

  // Routes and delivers one message.
  void Dispatch(const PegMessage &message);
  // Delivers every queued message on the calling thread (for use where no
  // GUI thread runs); returns the number delivered.
  int DispatchPending();
  // The GUI thread's loop: delivers messages until the last window has gone
  // (after at least one was there), when auto shut-down is on.
  void Execute();
  // Runs a nested loop until EndModal(window, result) or until the window
  // leaves the screen (result 0); the window must be on the screen. While it
  // runs, pointer input outside the window is dropped and keys go to it.
  // *deleted tells whether the window was deleted meanwhile.
  int RunModal(PegThing *window, bool *deleted = nullptr);
  void EndModal(PegThing *window, int result);
  PegThing *ModalWindow() const;

  void SetAutoShutdown(bool on) { autoShutdown_ = on; }

  // Called by every object's destructor: forgets every reference to it.
  void Forget(PegThing *thing);
  // Called when what (with its children) has left the screen: the focus and
  // captures inside it are dropped; the focus goes to the former parent or
  // to the topmost window.
  void ForgetDetached(PegThing *what, PegThing *formerParent);

private:
  struct Modal {
    PegThing *window;
    bool ended;
    int result;
  };
  void DeliverPointer(const PegMessage &message);
  void DeliverKey(const PegMessage &message);
  void DeleteDeferred();
  PegThing *TopWindowOf(PegThing *thing) const;

  // Focus, captures, modal loops and deferred deletions: destructors on any
  // thread forget objects here, so the fields are guarded (never while a
  // handler runs).
  mutable std::mutex state_;
  PegThing *focus_ = nullptr;
  std::vector<PegThing *> captures_;
  std::vector<Modal> modal_;
  std::vector<PegThing *> deferred_;
  int depth_ = 0;
  bool autoShutdown_ = true;
};
