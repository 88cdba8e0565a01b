#pragma once
// A line between a PC program (sz, rz) and the panel's COM port that can
// damage what crosses it: the program gets a pseudo-terminal of its own, and
// a thread copies bytes between it and the far end of the panel's port,
// flipping, dropping or duplicating the bytes a fault names on the way. It
// knows nothing of ZMODEM beyond the byte strings a test gives it, so it
// cannot share a misreading with the panel's service.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zmfault {

enum class Way { ToPanel, FromPanel };
enum class Action { Flip, Drop, Duplicate };

// Damages count bytes from offset bytes after the end of the first
// appearance of after in one direction (after empty: from the first byte).
struct Fault {
  Way way;
  std::string after;
  std::size_t offset = 0;
  Action action = Action::Flip;
  std::size_t count = 1;
};

class Relay {
public:
  explicit Relay(int port, std::vector<Fault> faults = {});
  ~Relay();
  Relay(const Relay &) = delete;
  Relay &operator=(const Relay &) = delete;

  bool IsOpen() const { return thread_.joinable(); }
  // The terminal the PC program talks on.
  const std::string &ProgramLine() const { return slavePath_; }

  // Forgets the faults not yet done: the line is sound from now on.
  void Heal();
  // Bytes that crossed so far (counted before damage) and a copy of them.
  std::size_t Count(Way way) const;
  std::string Bytes(Way way) const;
  // True once text has crossed in that direction.
  bool Seen(Way way, const std::string &text) const;
  // The host clock when text had first crossed from position from on, or
  // host::kClockNever.
  std::uint64_t When(Way way, const std::string &text, std::size_t from = 0) const;
  // How many bytes had crossed the other way when text had first crossed
  // this way (npos: not yet): what the other side can have said in answer
  // lies beyond it.
  std::size_t OtherWayAt(Way way, const std::string &text) const;
  // Writes bytes to the panel as if the program had sent them (undamaged).
  void Inject(const std::vector<std::uint8_t> &bytes);
  // While muted, what the panel sends is recorded but not passed on: the
  // answers to what a test injects are not the program's to read.
  void Mute(bool mute) { muted_ = mute; }

private:
  struct Stream {
    std::string seen; // every byte that arrived, undamaged
    struct Stamp {
      std::size_t end;         // of the bytes of one read
      std::uint64_t clock;     // host clock then
      std::size_t otherWayEnd; // bytes crossed the other way by then
    };
    std::vector<Stamp> stamps;
    std::vector<std::size_t> starts; // per fault: first damaged position, or npos
  };
  void Run();
  const Stream::Stamp *StampOf(Way way, const std::string &text, std::size_t from) const;
  // Applies the faults of one direction to bytes arriving at its end.
  std::string Pass(Way way, const std::uint8_t *bytes, std::size_t count);
  void WriteAll(int fd, const std::string &bytes);

  std::mutex writing_; // the relay's thread and Inject
  int master_ = -1, slave_ = -1, line_ = -1;
  std::string slavePath_;
  std::vector<Fault> faults_;
  Stream streams_[2];
  mutable std::mutex mutex_;
  std::atomic<bool> muted_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace zmfault
