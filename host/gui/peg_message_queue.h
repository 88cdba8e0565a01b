#pragma once
// The kit's message queue and timers. Any thread may push; the GUI thread
// (the thread running the presentation manager's loop) pops. It also knows
// which thread that is, so that kit calls made from other threads while it
// runs can be handed to it (Invoke).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/gui/peg_message.h"

class PegMessageQueue {
public:
  PegMessageQueue() = default;
  PegMessageQueue(const PegMessageQueue &) = delete;
  PegMessageQueue &operator=(const PegMessageQueue &) = delete;

  // Appends a message. A pointer move directly behind another untargeted
  // pointer move replaces it (only the latest position matters).
  void Push(const PegMessage &message);
  // Takes the oldest message; with wait, blocks until there is one or
  // Wake is called. False when none was taken. The queue counts as busy
  // from taking a message until SetBusy(false).
  bool Pop(PegMessage *message, bool wait);
  bool IsEmpty() const;
  std::size_t Size() const;
  // Drops queued messages addressed to thing and forgets it as a source.
  void Purge(const PegThing *thing);
  // Drops every queued message (not pending Invoke calls).
  void Clear();
  // Lets a waiting Pop return without a message.
  void Wake();

  // Timers (see PegThing::SetTimer), kept in milliseconds of the host
  // clock: ClockTick tells the queue the time (the kit calls it from the
  // kernel's tick every millisecond) and queues PM_TIMER for each timer
  // due. TimerTick moves the queue's time on by one kit tick by itself, for
  // use where no clock drives it.
  void SetTimer(PegThing *owner, WORD id, long count, long reset);
  void KillTimer(const PegThing *owner, WORD id);
  void ClockTick(std::uint64_t nowMs);
  void TimerTick();
  std::size_t TimerCount() const;

  // The GUI thread. BeginRun makes the calling thread the one that
  // dispatches; EndRunIfIdle ends that only when nothing is queued (so that
  // a call handed over meanwhile is still run), and returns whether it did.
  void BeginRun();
  bool EndRunIfIdle();
  void EndRun();
  bool Running() const;
  // Waits until a GUI thread runs.
  void WaitRunning();
  // True when the calling thread may act on the object tree at once: it is
  // the GUI thread, or none runs.
  bool MayActHere() const;

  // Runs fn on the GUI thread and waits for it; runs it at once when the
  // caller may act itself.
  void Invoke(const std::function<void()> &fn);
  // The GUI thread's side of a PM_INVOKE message.
  void RunOneInvoke();

  // Idle: nothing queued and the GUI thread between two messages or waiting
  // for the next one (a modal loop inside a handler waits so). Waits in real
  // time, at most timeoutMs; false on time-out.
  void SetBusy(bool busy);
  bool WaitIdle(unsigned timeoutMs);

private:
  struct Timer {
    PegThing *owner;
    WORD id;
    std::uint64_t due;    // ms
    std::uint64_t period; // ms, 0: once
  };
  struct PendingCall {
    const std::function<void()> *fn;
    bool done;
  };
  bool IdleLocked() const { return messages_.empty() && !busy_; }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PegMessage> messages_;
  std::deque<PendingCall *> calls_;
  std::vector<Timer> timers_;
  bool wake_ = false;
  bool busy_ = false;
  bool running_ = false;
  std::uint64_t nowMs_ = 0;
  std::thread::id guiThread_;
};
