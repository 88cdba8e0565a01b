/*
 * Simulates CAN buses in bit-accurate time: arbitration, frame lengths, acknowledgement, error
 * counters and bus-off recovery. Nodes offer frames and call Kick; releasing a Guard then starts
 * or wakes the bus thread if there is work. That thread replays all events due before the current
 * clock time in order, calling the nodes' hooks with the bus mutex held. Such requests made during
 * a replay are stamped with the simulated event time. Bus and node state share the one bus mutex.
 */
#include "host/hw/can/can_bus.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>

#include "host/hw/can/can_log.h"
#include "host/kernel/clock.h"
#include "host/kernel/interrupts.h"

namespace host {
namespace {

constexpr std::uint64_t kNsPerSecond = 1000000000;
constexpr std::uint64_t kNsPerMs = 1000000;
constexpr unsigned kRecoverySequences = 128;
constexpr unsigned kRecoverySequenceBits = 11;
constexpr unsigned kTecErrorStep = 8;
constexpr unsigned kCounterMax = 255;
constexpr unsigned kPassiveLimit = 127;
constexpr unsigned kBusOffLimit = 255;

// Fields after the stuffed part: CRC delimiter, acknowledge slot and
// delimiter, end of frame, interframe space.
constexpr unsigned kTailBits = 1 + 1 + 1 + 7 + 3;
// After an error: error flag, error delimiter, interframe space.
constexpr unsigned kErrorTailBits = 6 + 8 + 3;

// How a frame on the bus ends.
enum Outcome { kOk, kNoAck, kBitError, kFormError };

// The bits from start of frame to the end of the CRC, before stuffing.
std::vector<bool> FrameBits(const CanBusFrame &f) {
  std::vector<bool> bits;
  auto put = [&bits](std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
      bits.push_back((value >> i) & 1);
  };
  put(0, 1); // start of frame
  put(f.id, 11);
  put(f.remote, 1);
  put(0, 2); // identifier extension and r0
  put(f.dlc & 15, 4);
  for (unsigned i = 0; i < f.DataBytes(); ++i)
    put(f.data[i], 8);
  // The CAN CRC-15, taken over the bits so far: the polynomial is applied whenever the bit shifted
  // out differs from the data bit. It must be finished before its own 15 bits are appended.
  std::uint16_t crc = 0;
  for (bool bit : bits) {
    const bool top = (crc >> 14) & 1;
    crc = static_cast<std::uint16_t>((crc << 1) & 0x7FFF);
    if (bit != top)
      crc ^= 0x4599;
  }
  put(crc, 15);
  return bits;
}

// The stuffed length: after five equal bits a complement bit goes in, and
// counts towards the next run.
unsigned StuffedBits(const CanBusFrame &f) {
  const std::vector<bool> bits = FrameBits(f);
  unsigned count = 0, run = 0;
  bool last = false;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    ++count;
    if (i > 0 && bits[i] == last) {
      ++run;
    } else {
      run = 1;
    }
    last = bits[i];
    // The stuffed bit starts the next run itself: after 00000 a 1 goes in, so four more ones
    // complete another run, and those nine bits take eleven on the wire.
    if (run == 5) {
      ++count;
      last = !last;
      run = 1;
    }
  }
  return count;
}

// Silence is not covered here; callers that pick a sender test it separately.
bool Eligible(const CanNode *n, bool offering) {
  return offering && n->Online() && !n->BusOff();
}

} // namespace

// Only the data bytes the frame carries are compared, so leftovers behind them do not matter.
bool operator==(const CanBusFrame &a, const CanBusFrame &b) {
  return a.id == b.id && a.remote == b.remote && a.dlc == b.dlc &&
         std::memcmp(a.data, b.data, a.DataBytes()) == 0;
}

unsigned CanFrameBits(const CanBusFrame &frame) {
  return StuffedBits(frame) + kTailBits;
}

unsigned CanErrorFrameBits(const CanBusFrame &frame) {
  return StuffedBits(frame) + 2 + kErrorTailBits;
}

// ----- nodes -----

CanNode::~CanNode() {
  // The bus holds plain pointers to its nodes, so the node must leave the list before its memory
  // goes.
  Detach();
}

void CanNode::Attach(unsigned bus) {
  // Done before the guard is taken, because Detach locks the bus mutex itself and that mutex is
  // not recursive.
  Detach();
  CanBus &b = CanBus::Number(bus);
  CanBus::Guard guard(b);
  b.nodes_.push_back(this);
  bus_ = &b;
  announced_ = false;
  peerSeen_ = false;
  // A node that joins late learns at once of a peer announced earlier; one is enough, since
  // peerSeen_ allows a single notice per attachment.
  for (CanNode *n : b.nodes_)
    if (n != this && n->announced_) {
      peerSeen_ = true;
      OnPeerOnline(b.RequestTime());
      break;
    }
  b.Kick();
}

void CanNode::Detach() {
  if (!bus_)
    return;
  CanBus &b = *bus_;
  CanBus::Guard guard(b);
  // The frame stays on the bus until its end, and EndFrame then treats the missing sender as a
  // form error.
  if (b.inFlight_ && b.flight_.sender == this)
    b.flight_.sender = nullptr;
  b.nodes_.erase(std::remove(b.nodes_.begin(), b.nodes_.end(), this), b.nodes_.end());
  bus_ = nullptr;
  offering_ = false;
}

CanCounters CanNode::Counters() {
  if (!bus_)
    return {tec_, rec_, busOff_};
  // Hooks run with this mutex already held, so calling this from one of them would deadlock.
  CanBus::Guard guard(*bus_);
  return {tec_, rec_, busOff_};
}

void CanNode::Offer(const CanBusFrame &frame) {
  offer_ = frame;
  offering_ = true;
  aborted_ = false;
  // Makes the first failure of the new frame appear in the log even if the previous frame failed
  // the same way.
  lastFailure_ = 0;
  if (bus_) {
    offeredAt_ = bus_->RequestTime();
    bus_->Kick();
  }
}

bool CanNode::Withdraw() {
  // A frame already on the bus cannot be taken back. It is marked instead: if it fails, EndFrame
  // drops it rather than leaving it for another try; if it succeeds, it counts as sent.
  if (bus_ && bus_->inFlight_ && bus_->flight_.sender == this) {
    aborted_ = true;
    return false;
  }
  offering_ = false;
  return true;
}

void CanNode::SetOnline(bool online, std::uint32_t bitRate) {
  const bool rising = online && !online_;
  online_ = online;
  bitRate_ = bitRate;
  if (!online)
    Withdraw();
  if (!bus_)
    return;
  // announced_ stays set when the node goes offline, so going online again does not announce it
  // twice.
  if (rising && !announced_) {
    announced_ = true;
    const std::uint64_t now = bus_->RequestTime();
    for (CanNode *n : bus_->nodes_)
      if (n != this && !n->peerSeen_) {
        n->peerSeen_ = true;
        n->OnPeerOnline(now);
      }
  }
  bus_->Kick();
}

void CanNode::SetSilent(bool silent) {
  silent_ = silent;
  if (bus_)
    bus_->Kick();
}

void CanNode::StartRecovery() {
  if (!busOff_ || recovering_ || !bus_)
    return;
  recovering_ = true;
  recoverySequences_ = 0;
  // Recovery needs 128 runs of 11 bits, 1408 bit times, or 2.816 ms at 500 kbit/s. Counting cannot
  // begin before the bus is free.
  recoveryIdleFrom_ = std::max(bus_->RequestTime(), bus_->freeAt_);
  bus_->Kick();
}

void CanNode::ResetFaultConfinement() {
  tec_ = rec_ = 0;
  busOff_ = reportedBusOff_ = warned_ = recovering_ = false;
}

void CanNode::Reschedule() {
  if (bus_)
    bus_->Kick();
}

void CanNode::RaiseInterrupt(int irq) {
  InterruptRaise(irq);
  // Tells the bus thread to let the interrupt handlers finish before it moves on to the next
  // event.
  if (bus_)
    bus_->interruptRaised_ = true;
}

// ----- the bus -----

CanBus &CanBus::Number(unsigned n) {
  static CanBus *buses[kCanBuses] = {};
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // Numbers beyond the last bus wrap round to the existing ones.
  n %= kCanBuses;
  if (!buses[n])
    buses[n] = new CanBus(n); // threads of the bus use it until the end
  return *buses[n];
}

CanBus::Guard::Guard(CanBus &bus) : bus_(bus), lock_(bus.mutex_) {}

// The body runs while lock_ is still held, as members are destroyed after it, so the bus state can
// be checked and waited on here.
CanBus::Guard::~Guard() {
  if (!bus_.kicked_ || !bus_.idle_)
    return;
  if (!bus_.Busy()) {
    bus_.kicked_ = false; // nothing to do on the bus
    return;
  }
  if (!bus_.threadStarted_) {
    bus_.threadStarted_ = true;
    std::thread([b = &bus_] { b->Run(); }).detach();
  }
  // New work for a bus whose thread waits for work: it takes it up before
  // this holder goes on, so that in manual time it waits on the clock for it
  // before anyone can move the clock.
  const std::uint64_t seen = bus_.rounds_;
  bus_.wake_.notify_all();
  // The wait releases the mutex so that the bus thread can run its round; a changed count shows
  // that the round is complete.
  if (ClockIsManual())
    bus_.round_.wait(lock_, [&] { return bus_.rounds_ != seen; });
}

void CanBus::SetBitRate(std::uint32_t bitsPerSecond) {
  Guard guard(*this);
  if (bitsPerSecond == 0 || bitsPerSecond == bitRate_)
    return;
  bitRate_ = bitsPerSecond;
  // A frame on the bus is cut off where the rate changes.
  if (inFlight_) {
    // The end moves to the present, but not before the bus was last free, and the rate mark makes
    // the frame fail.
    flight_.end = std::max(freeAt_, RequestTime());
    flight_.wrongRate = true;
  }
  Kick();
}

std::uint32_t CanBus::BitRate() {
  Guard guard(*this);
  return bitRate_;
}

void CanBus::Disturb(unsigned frames) {
  Guard guard(*this);
  disturb_ += frames;
}

std::uint64_t CanBus::NowNs() {
  Guard guard(*this);
  return RequestTime();
}

std::uint64_t CanBus::BitsNs(unsigned bits) const {
  // Widened before multiplying, since 32 bits would overflow after four bits. At 500 kbit/s, 111
  // bits give 222000 ns.
  return std::uint64_t{bits} * kNsPerSecond / bitRate_;
}

std::uint64_t CanBus::RequestTime() const {
  // During a replay a hook sees the time of its event, not the later clock, so a frame offered
  // from OnSent can follow directly on the one before.
  return catchingUp_ ? virtualNow_ : ClockNowMs() * kNsPerMs;
}

void CanBus::Kick() {
  kicked_ = true;
  // An idle thread is woken by the Guard instead. In manual time the thread steps by the
  // millisecond anyway.
  if (!idle_ && !ClockIsManual())
    wake_.notify_all();
}

bool CanBus::Busy() const {
  if (inFlight_)
    return true;
  for (const CanNode *n : nodes_)
    if ((Eligible(n, n->offering_) && !n->silent_) || n->recovering_ || n->NextTimer() != kCanNever)
      return true;
  return false;
}

void CanBus::Run() {
  char name[16];
  std::snprintf(name, sizeof name, "CAN bus %u", index_);
  pthread_setname_np(pthread_self(), name);
  // The bus moves with the clock: time waits for each of its steps.
  ClockSetPatient();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    idle_ = false;
    // Cleared before the work, so that a request arriving while Process has the mutex released is
    // still seen by the waits below.
    kicked_ = false;
    catchingUp_ = true;
    Process(lock, ClockNowMs() * kNsPerMs);
    catchingUp_ = false;
    const bool busy = Busy();
    ++rounds_;
    round_.notify_all();
    if (!busy) {
      idle_ = true;
      ClockWaitUntil(lock, wake_, kClockNever, [&] { return kicked_; });
      continue;
    }
    std::uint64_t deadline = ClockNowMs() + 1;
    if (!ClockIsManual()) {
      // Real time: sleep until the next event, or new work.
      CanNode *node = nullptr;
      std::uint64_t next = std::min({inFlight_ ? flight_.end : kCanNever, NextStart(),
                                     NextRecovery(&node), NextTimer(&node)});
      // Rounded up to whole milliseconds: an event at 2222000 ns sets the deadline to 3 ms. One at
      // exactly 3 ms is not yet due then and is taken a round later.
      if (next != kCanNever)
        deadline = std::max(deadline, (next + kNsPerMs - 1) / kNsPerMs);
      else
        deadline = kClockNever;
    }
    ClockWaitUntil(lock, wake_, deadline, [&] { return !ClockIsManual() && kicked_; });
  }
}

// Walks the bus through everything due before nowNs, in time order. What
// falls due at nowNs waits for the next round, so that all frames offered
// at one moment meet in arbitration.
void CanBus::Process(std::unique_lock<std::mutex> &lock, std::uint64_t nowNs) {
  for (;;) {
    if (inFlight_) {
      if (flight_.end >= nowNs)
        return;
      virtualNow_ = flight_.end;
      EndFrame();
      WaitForHandlers(lock);
      continue;
    }
    CanNode *timerNode = nullptr, *recoveringNode = nullptr;
    const std::uint64_t timer = NextTimer(&timerNode);
    const std::uint64_t recovery = NextRecovery(&recoveringNode);
    const std::uint64_t start = NextStart();
    // On equal times a timer goes first, then a recovery, then a frame start, so a node's timer
    // can still affect the arbitration.
    const std::uint64_t next = std::min({timer, recovery, start});
    if (next == kCanNever || next >= nowNs)
      return;
    virtualNow_ = next;
    if (next == timer) {
      timerNode->OnTimer(next);
    } else if (next == recovery) {
      // Brings the other recovering nodes up to this moment too, before this one returns with
      // cleared counters.
      CountRecovery(next, false);
      recoveringNode->tec_ = recoveringNode->rec_ = 0;
      recoveringNode->busOff_ = recoveringNode->recovering_ = false;
      ApplyState(recoveringNode);
    } else {
      StartFrame(next);
    }
    // Handlers may change offers and timers while the mutex is free, so the loop works out the
    // next event afresh.
    WaitForHandlers(lock);
  }
}

std::uint64_t CanBus::NextStart() const {
  std::uint64_t first = kCanNever;
  for (const CanNode *n : nodes_)
    if (Eligible(n, n->offering_) && !n->silent_)
      first = std::min(first, n->offeredAt_);
  // An offer made during a frame waits until the bus is free.
  return first == kCanNever ? kCanNever : std::max(first, freeAt_);
}

std::uint64_t CanBus::NextRecovery(CanNode **node) const {
  std::uint64_t first = kCanNever;
  for (CanNode *n : nodes_)
    if (n->recovering_) {
      // The count can pass 128, and the unsigned subtraction would then wrap.
      const unsigned left = n->recoverySequences_ >= kRecoverySequences
                                ? 0
                                : kRecoverySequences - n->recoverySequences_;
      const std::uint64_t at = n->recoveryIdleFrom_ + BitsNs(left * kRecoverySequenceBits);
      if (at < first) {
        first = at;
        *node = n;
      }
    }
  return first;
}

std::uint64_t CanBus::NextTimer(CanNode **node) const {
  std::uint64_t first = kCanNever;
  for (CanNode *n : nodes_) {
    const std::uint64_t at = n->NextTimer();
    if (at < first) {
      first = at;
      *node = n;
    }
  }
  return first;
}

// Arbitration among the frames offered by `at`, and how the winner's frame
// will end.
void CanBus::StartFrame(std::uint64_t at) {
  // Credits the idle time up to here, before the frame ends it.
  CountRecovery(at, false);
  CanNode *winner = nullptr;
  for (CanNode *n : nodes_) {
    if (!Eligible(n, n->offering_) || n->silent_ || n->offeredAt_ > at)
      continue;
    // The lowest identifier wins, and a data frame beats a remote one with the same identifier.
    // Full ties go to the node attached first. NextStart has found an offer due by now, so there
    // is a winner.
    if (!winner || n->offer_.id < winner->offer_.id ||
        (n->offer_.id == winner->offer_.id && !n->offer_.remote && winner->offer_.remote))
      winner = n;
  }
  flight_ = InFlight{};
  flight_.sender = winner;
  flight_.frame = winner->offer_;
  flight_.wrongRate = winner->bitRate_ != 0 && winner->bitRate_ != bitRate_;
  // A pending disturbance is spent on one frame and is kept when the frame already fails for its
  // rate.
  if (!flight_.wrongRate && disturb_ > 0) {
    --disturb_;
    flight_.disturbed = true;
  }
  const bool fails = flight_.wrongRate || flight_.disturbed;
  flight_.end = at + BitsNs(fails ? CanErrorFrameBits(flight_.frame) : CanFrameBits(flight_.frame));
  inFlight_ = true;
}

void CanBus::EndFrame() {
  // Cleared before any hook runs, so that Withdraw from a hook takes effect at once instead of
  // marking a finished frame.
  inFlight_ = false;
  freeAt_ = flight_.end;
  CanNode *sender = flight_.sender;
  const CanBusFrame &frame = flight_.frame;
  std::vector<CanNode *> receivers;
  bool acknowledged = false;
  for (CanNode *n : nodes_) {
    if (n == sender || !n->online_ || n->busOff_)
      continue;
    if (n->bitRate_ != 0 && n->bitRate_ != bitRate_) {
      n->rec_ = std::min(n->rec_ + 1, kCounterMax); // garbage at this node's rate
      continue;
    }
    receivers.push_back(n);
    // A silent node receives but does not acknowledge; with only silent listeners the frame fails.
    acknowledged = acknowledged || !n->silent_;
  }
  Outcome outcome = kOk;
  if (!sender || !sender->online_ || sender->busOff_ || flight_.wrongRate)
    outcome = kFormError;
  else if (flight_.disturbed)
    outcome = kBitError;
  else if (!acknowledged)
    outcome = kNoAck;

  if (outcome == kOk) {
    if (sender->tec_ > 0)
      --sender->tec_;
    // Cleared before the hooks, so that OnSent can offer the next frame without losing it here.
    sender->offering_ = false;
    sender->lastFailure_ = 0;
    Log(flight_.end, CanLogFrameText(frame));
    for (CanNode *n : receivers) {
      // A good frame brings an error passive receiver straight back to 127 instead of down by one.
      if (n->rec_ > kPassiveLimit)
        n->rec_ = kPassiveLimit;
      else if (n->rec_ > 0)
        --n->rec_;
      n->OnReceived(frame, flight_.end);
    }
    sender->OnSent(flight_.end);
  } else {
    if (outcome != kNoAck)
      for (CanNode *n : receivers)
        n->rec_ = std::min(n->rec_ + 1, kCounterMax);
    const CanError error = outcome == kNoAck      ? CanError::kNoAcknowledge
                           : outcome == kBitError ? CanError::kBit
                                                  : CanError::kForm;
    bool logged = true;
    if (sender) {
      // An error passive transmitter that only missed its acknowledgement
      // keeps its count.
      if (outcome != kNoAck || !sender->ErrorPassive())
        sender->tec_ += kTecErrorStep;
      // A frame that keeps failing the same way is logged once.
      logged = sender->lastFailure_ != outcome;
      sender->lastFailure_ = outcome;
      // A failed frame that was not withdrawn stays on offer and so is sent again as soon as the
      // bus is free.
      if (sender->aborted_) {
        sender->offering_ = false;
        sender->OnOfferDropped(flight_.end);
      }
    }
    if (logged)
      Log(flight_.end, CanLogErrorText(error));
  }
  if (sender)
    sender->aborted_ = false;
  // State changes are reported after all counters for this frame have settled.
  CountRecovery(flight_.end, true);
  for (CanNode *n : std::vector<CanNode *>(nodes_))
    ApplyState(n);
}

// Recessive sequences for recovering nodes: whole 11-bit runs of an idle
// bus up to `until`, and one at the end of each frame.
void CanBus::CountRecovery(std::uint64_t until, bool frameEnded) {
  const std::uint64_t sequence = BitsNs(kRecoverySequenceBits);
  for (CanNode *n : nodes_) {
    if (!n->recovering_)
      continue;
    if (frameEnded) {
      ++n->recoverySequences_;
    } else if (until > n->recoveryIdleFrom_) {
      // Only whole runs count: 25 idle bits add two sequences, and the rest is dropped as the
      // start moves to until.
      n->recoverySequences_ += static_cast<unsigned>((until - n->recoveryIdleFrom_) / sequence);
    }
    n->recoveryIdleFrom_ = until;
  }
}

void CanBus::ApplyState(CanNode *n) {
  // From zero, 32 failed sends at 8 each reach 256 and take the node off the bus, along with its
  // offer.
  if (!n->busOff_ && n->tec_ > kBusOffLimit) {
    n->busOff_ = true;
    n->offering_ = false;
    n->recovering_ = false;
  }
  const bool warned = n->ErrorWarning();
  // The hook is called on changes only, not after each frame.
  if (warned != n->warned_ || n->busOff_ != n->reportedBusOff_) {
    n->warned_ = warned;
    n->reportedBusOff_ = n->busOff_;
    n->OnErrorState();
  }
}

void CanBus::WaitForHandlers(std::unique_lock<std::mutex> &lock) {
  if (!interruptRaised_)
    return;
  // Cleared while still locked, so an interrupt raised during the wait is kept for the next call.
  // The mutex is released because handlers may need the bus.
  interruptRaised_ = false;
  lock.unlock();
  InterruptWaitIdle();
  lock.lock();
}

void CanBus::Log(std::uint64_t atNs, const std::string &frameText) {
  CanLogWrite(index_, atNs, frameText);
}

} // namespace host
