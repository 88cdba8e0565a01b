#pragma once
// In-process CAN buses, one per bus number, each with its bit rate, and the
// nodes on them (controller models, raw test nodes, simulated devices).
//
// Frames take their bit length on the host clock (stuff bits and
// interframe space included): deterministic in manual time, where the bus
// moves with ClockAdvance. Of the frames offered when the bus is free, the
// lowest identifier wins (a data frame before a remote frame); every other
// node that is on line at the bus rate and not silent acknowledges. The CAN
// fault confinement rules run here for every node: a transmitter's error
// counter rises by 8 for an error frame (not for a missing acknowledgement
// while it is error passive), falls by 1 for a frame that went out; a
// receiver's by 1 and 1; 96 is the error warning limit, above 127 a node is
// error passive, above 255 bus-off; a node recovers from bus-off after 128
// sequences of 11 recessive bits. A node at another bit rate than the bus
// sends only error frames and sees every frame as one. Frames that fail
// stay offered and repeat.
//
// Locking: the state of a bus and of every node on it is guarded by the
// bus's lock. The bus calls the nodes' On* hooks with the lock held, on its
// own thread; node methods that outsiders call hold a CanBus::Guard.
// Interrupts a node raises from a hook are delivered before the bus moves
// on, so an interrupt handler sees the bus as the frame left it.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

constexpr unsigned kCanBuses = 8;
constexpr std::uint32_t kCanDefaultBitRate = 1000000;
constexpr std::uint64_t kCanNever = UINT64_MAX;

struct CanBusFrame {
  std::uint16_t id = 0; // 11 bits
  bool remote = false;
  std::uint8_t dlc = 0; // 0..15; a data frame carries min(dlc, 8) bytes
  std::uint8_t data[8] = {};

  unsigned DataBytes() const { return remote ? 0 : (dlc > 8 ? 8 : dlc); }
};
bool operator==(const CanBusFrame &a, const CanBusFrame &b);
inline bool operator!=(const CanBusFrame &a, const CanBusFrame &b) {
  return !(a == b);
}

// Bits a frame takes on the bus, start of frame to the end of the
// interframe space, stuff bits included.
unsigned CanFrameBits(const CanBusFrame &frame);
// Bits a failed frame takes: up to its acknowledge slot, then the error
// flag, the error delimiter and the interframe space.
unsigned CanErrorFrameBits(const CanBusFrame &frame);

class CanBus;

struct CanCounters {
  unsigned tec, rec;
  bool busOff;
};

class CanNode {
public:
  CanNode() = default;
  CanNode(const CanNode &) = delete;
  CanNode &operator=(const CanNode &) = delete;
  virtual ~CanNode();

  // A node joins its bus once it is fully built (derived constructors call
  // Attach last) and leaves it before it is torn down (derived destructors
  // call Detach first); no hook runs after Detach has returned.
  void Attach(unsigned bus);
  void Detach();
  CanBus *Bus() const { return bus_; }

  // Fault confinement, read under the bus lock.
  CanCounters Counters();
  // The same, for the node's own code (which holds the lock).
  unsigned Tec() const { return tec_; }
  unsigned Rec() const { return rec_; }
  bool ErrorWarning() const { return tec_ >= 96 || rec_ >= 96; }
  bool ErrorPassive() const { return tec_ > 127 || rec_ > 127; }
  bool BusOff() const { return busOff_; }
  bool Online() const { return online_; }

protected:
  // What the node tells the bus, with the bus lock held.
  // Offers a frame to send, in place of one not yet on the bus.
  void Offer(const CanBusFrame &frame);
  // Takes back the offered frame; false when it is on the bus already (it
  // then ends as it ends, and is not repeated).
  bool Withdraw();
  bool Offering() const { return offering_; }
  // On line: takes part in traffic at bitRate (0: the bus's rate).
  void SetOnline(bool online, std::uint32_t bitRate = 0);
  // Silent: no acknowledgement and no sending, frames are still seen.
  void SetSilent(bool silent);
  // Bus-off only: counts the recessive sequences that end it.
  void StartRecovery();
  void ResetFaultConfinement();
  // The node's NextTimer changed.
  void Reschedule();
  // Raises a PIC line for the node; the bus waits for the handler.
  void RaiseInterrupt(int irq);

  // What the bus tells the node, with the bus lock held.
  virtual void OnReceived(const CanBusFrame &, std::uint64_t /*timeNs*/) {}
  virtual void OnSent(std::uint64_t /*timeNs*/) {}
  // A frame withdrawn while on the bus failed there, and is not repeated.
  virtual void OnOfferDropped(std::uint64_t /*timeNs*/) {}
  // Error warning or bus-off changed (also at the end of a recovery).
  virtual void OnErrorState() {}
  // Another node went on line for the first time since this one attached.
  virtual void OnPeerOnline(std::uint64_t /*timeNs*/) {}
  // Timed work: the bus calls OnTimer once the time NextTimer names has come.
  virtual std::uint64_t NextTimer() const { return kCanNever; }
  virtual void OnTimer(std::uint64_t /*timeNs*/) {}

private:
  friend class CanBus;
  CanBus *bus_ = nullptr;
  bool online_ = false;
  bool silent_ = false;
  std::uint32_t bitRate_ = 0;
  bool offering_ = false;
  bool aborted_ = false; // withdrawn while on the bus
  CanBusFrame offer_;
  std::uint64_t offeredAt_ = 0;
  unsigned tec_ = 0;
  unsigned rec_ = 0;
  bool busOff_ = false;
  bool warned_ = false; // error warning as last reported
  bool recovering_ = false;
  unsigned recoverySequences_ = 0;
  std::uint64_t recoveryIdleFrom_ = 0;
  bool reportedBusOff_ = false;
  bool announced_ = false; // went on line while attached
  bool peerSeen_ = false;
  int lastFailure_ = 0; // how the offered frame failed last (repeats are logged once)
};

class CanBus {
public:
  // Bus n (0..kCanBuses-1), made on first use and kept for the process.
  static CanBus &Number(unsigned n);
  unsigned Index() const { return index_; }

  // What node entry points and tests hold: the bus lock. When the holder
  // gave the bus new work, the bus's thread has taken it up (in manual time:
  // is waiting on the clock for it) by the time the guard is gone.
  class Guard {
  public:
    explicit Guard(CanBus &bus);
    ~Guard();
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

  private:
    CanBus &bus_;
    std::unique_lock<std::mutex> lock_;
  };

  void SetBitRate(std::uint32_t bitsPerSecond);
  std::uint32_t BitRate();
  // The next `frames` frames on the bus end in error frames (bit errors).
  void Disturb(unsigned frames);
  // Bus time: nanoseconds of the host clock, finer than its milliseconds
  // while the bus walks through the frames of one.
  std::uint64_t NowNs();

private:
  friend class CanNode;
  explicit CanBus(unsigned index) : index_(index) {}
  ~CanBus() = delete; // buses live as long as the process

  struct InFlight {
    CanNode *sender = nullptr;
    CanBusFrame frame;
    std::uint64_t end = 0;
    bool wrongRate = false; // sent at another rate than the bus's
    bool disturbed = false;
  };

  std::uint64_t BitsNs(unsigned bits) const;
  std::uint64_t RequestTime() const;
  void Kick();
  bool Busy() const;
  void Run();
  void Process(std::unique_lock<std::mutex> &lock, std::uint64_t nowNs);
  std::uint64_t NextStart() const;
  std::uint64_t NextRecovery(CanNode **node) const;
  std::uint64_t NextTimer(CanNode **node) const;
  void StartFrame(std::uint64_t at);
  void EndFrame();
  void CountRecovery(std::uint64_t until, bool frameEnded);
  void ApplyState(CanNode *node);
  void WaitForHandlers(std::unique_lock<std::mutex> &lock);
  void Log(std::uint64_t atNs, const std::string &frameText);

  const unsigned index_;
  std::mutex mutex_;
  std::condition_variable wake_;  // the bus's thread: work or clock
  std::condition_variable round_; // guards: the thread finished a round
  std::vector<CanNode *> nodes_;
  std::uint32_t bitRate_ = kCanDefaultBitRate;
  unsigned disturb_ = 0;
  std::uint64_t freeAt_ = 0; // end of the last frame
  bool inFlight_ = false;
  InFlight flight_;
  bool catchingUp_ = false;
  std::uint64_t virtualNow_ = 0;
  bool kicked_ = false;
  bool interruptRaised_ = false;
  bool threadStarted_ = false;
  bool idle_ = true; // the thread waits for work, not on the clock
  std::uint64_t rounds_ = 0;
};

} // namespace host
