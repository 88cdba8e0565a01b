/*
 * Passes messages, timer expiries and calls from other threads to one dispatching thread. A single
 * mutex guards all the state, and a single condition variable serves Pop, WaitRunning, Invoke and
 * WaitIdle. As these wait for different things, each change that can matter to them uses
 * notify_all, since waking one thread could pick the wrong one. A message taken with Pop must be
 * followed by SetBusy(false) or another waiting Pop, or WaitIdle times out.
 */
#include "host/gui/peg_message_queue.h"

#include "host/gui/peg_thing.h"

#include <algorithm>
#include <chrono>

using Lock = std::unique_lock<std::mutex>;

void PegMessageQueue::Push(const PegMessage &message) {
  {
    Lock hold(mutex_);
    // Only the last entry is compared, so a move never overtakes a button message queued between
    // two moves.
    if (message.type == PM_POINTER_MOVE && !message.target && !messages_.empty() &&
        messages_.back().type == PM_POINTER_MOVE && !messages_.back().target)
      messages_.back() = message;
    else
      messages_.push_back(message);
  }
  changed_.notify_all();
}

bool PegMessageQueue::Pop(PegMessage *message, bool wait) {
  Lock hold(mutex_);
  if (wait && messages_.empty() && !wake_) {
    // A taker waiting for the next message is idle, also when it waits in a
    // modal loop inside the handling of an earlier one.
    busy_ = false;
    changed_.notify_all();
    changed_.wait(hold, [&] { return !messages_.empty() || wake_; });
  }
  // A wake is remembered until the next Pop, so one that comes before the wait is not lost. It is
  // used up even if a message is returned, so callers must recheck their own end condition after
  // either result.
  wake_ = false;
  if (messages_.empty())
    return false;
  *message = messages_.front();
  messages_.pop_front();
  // Busy until the taker calls SetBusy(false): an idle wait never sees the
  // gap between taking a message and handling it.
  busy_ = true;
  return true;
}

bool PegMessageQueue::IsEmpty() const {
  Lock hold(mutex_);
  return messages_.empty();
}

std::size_t PegMessageQueue::Size() const {
  Lock hold(mutex_);
  return messages_.size();
}

// Messages that merely name thing as their source are still delivered, with a null source. Timers
// are left alone; KillTimer with id 0 removes those.
void PegMessageQueue::Purge(const PegThing *thing) {
  {
    Lock hold(mutex_);
    messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                   [&](const PegMessage &m) { return m.target == thing; }),
                    messages_.end());
    for (PegMessage &m : messages_)
      if (m.source == thing)
        m.source = nullptr;
  }
  changed_.notify_all();
}

void PegMessageQueue::Clear() {
  {
    Lock hold(mutex_);
    // A thread blocked in Invoke waits for its PM_INVOKE to be handled; dropping that message
    // would leave it waiting forever.
    messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                   [](const PegMessage &m) { return m.type != PM_INVOKE; }),
                    messages_.end());
  }
  changed_.notify_all();
}

void PegMessageQueue::Wake() {
  {
    Lock hold(mutex_);
    wake_ = true;
  }
  changed_.notify_all();
}

void PegMessageQueue::SetTimer(PegThing *owner, WORD id, long count, long reset) {
  // Counts are in kit ticks: at 20 ticks a second a tick is 50 ms, so count 3 falls due 150 ms
  // after the last clock time. A count below 1 is taken as 1.
  const std::uint64_t tick = 1000 / _peg_OneSecond();
  Lock hold(mutex_);
  Timer timer{owner, id, nowMs_ + tick * static_cast<std::uint64_t>(count < 1 ? 1 : count),
              tick * static_cast<std::uint64_t>(reset < 0 ? 0 : reset)};
  // Owner and id together identify a timer; setting it again restarts it rather than adding a
  // second.
  for (Timer &t : timers_)
    if (t.owner == owner && t.id == id) {
      t = timer;
      return;
    }
  timers_.push_back(timer);
}

void PegMessageQueue::KillTimer(const PegThing *owner, WORD id) {
  Lock hold(mutex_);
  // Id 0 stands for all timers of the owner.
  timers_.erase(
      std::remove_if(timers_.begin(), timers_.end(),
                     [&](const Timer &t) { return t.owner == owner && (id == 0 || t.id == id); }),
      timers_.end());
  // A expiry already queued belongs to the timer just stopped.
  messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                 [&](const PegMessage &m) {
                                   return m.type == PM_TIMER && m.target == owner &&
                                          (id == 0 || m.data == static_cast<SHORT>(id));
                                 }),
                  messages_.end());
}

void PegMessageQueue::ClockTick(std::uint64_t nowMs) {
  bool fired = false;
  {
    Lock hold(mutex_);
    nowMs_ = nowMs;
    for (Timer &t : timers_) {
      if (t.due > nowMs)
        continue;
      PegMessage m(PM_TIMER, t.owner);
      m.data = static_cast<SHORT>(t.id);
      messages_.push_back(m);
      fired = true;
      // A periodic timer that fell behind fires once and keeps its rhythm.
      while (t.period && t.due <= nowMs)
        t.due += t.period;
    }
    // Periodic timers were moved past nowMs above, so only expired one-shot timers go. Due at 100
    // with period 50, a timer seen at 210 queues one message and is next due at 250.
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const Timer &t) { return t.due <= nowMs; }),
                  timers_.end());
  }
  if (fired)
    changed_.notify_all();
}

void PegMessageQueue::TimerTick() {
  std::uint64_t next;
  {
    Lock hold(mutex_);
    next = nowMs_ + 1000 / _peg_OneSecond();
  }
  // ClockTick takes the mutex itself, so it has to be free by now.
  ClockTick(next);
}

std::size_t PegMessageQueue::TimerCount() const {
  Lock hold(mutex_);
  return timers_.size();
}

void PegMessageQueue::BeginRun() {
  {
    Lock hold(mutex_);
    running_ = true;
    guiThread_ = std::this_thread::get_id();
  }
  changed_.notify_all();
}

bool PegMessageQueue::EndRunIfIdle() {
  {
    // The test and the change share one lock: a concurrent Invoke either queues first and keeps
    // the loop going, or finds no GUI thread and runs its function itself.
    Lock hold(mutex_);
    if (!messages_.empty())
      return false;
    running_ = false;
    guiThread_ = std::thread::id();
  }
  changed_.notify_all();
  return true;
}

void PegMessageQueue::EndRun() {
  {
    Lock hold(mutex_);
    running_ = false;
    guiThread_ = std::thread::id();
  }
  changed_.notify_all();
}

bool PegMessageQueue::Running() const {
  Lock hold(mutex_);
  return running_;
}

void PegMessageQueue::WaitRunning() {
  Lock hold(mutex_);
  changed_.wait(hold, [&] { return running_; });
}

bool PegMessageQueue::MayActHere() const {
  Lock hold(mutex_);
  return !running_ || guiThread_ == std::this_thread::get_id();
}

void PegMessageQueue::Invoke(const std::function<void()> &fn) {
  Lock hold(mutex_);
  if (!running_ || guiThread_ == std::this_thread::get_id()) {
    // The function may use the queue, so it must run without the mutex.
    hold.unlock();
    fn();
    return;
  }
  // The record lives on this thread's stack and the queue holds only its address, which is why
  // this must not return before done is set.
  PendingCall call{&fn, false};
  calls_.push_back(&call);
  messages_.push_back(PegMessage(PM_INVOKE));
  changed_.notify_all();
  changed_.wait(hold, [&] { return call.done; });
}

void PegMessageQueue::RunOneInvoke() {
  PendingCall *call = nullptr;
  {
    Lock hold(mutex_);
    if (calls_.empty())
      return;
    call = calls_.front();
    calls_.pop_front();
  }
  (*call->fn)();
  {
    // Once done is set and the lock released, the waiting thread may return and destroy the
    // record, so call must not be used after this block.
    Lock hold(mutex_);
    call->done = true;
  }
  changed_.notify_all();
}

void PegMessageQueue::SetBusy(bool busy) {
  {
    Lock hold(mutex_);
    busy_ = busy;
  }
  changed_.notify_all();
}

bool PegMessageQueue::WaitIdle(unsigned timeoutMs) {
  Lock hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                           [&] { return IdleLocked(); });
}
