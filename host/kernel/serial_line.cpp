#include "host/kernel/serial_line.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/kernel/clock.h"
#include "host/kernel/interrupts.h"

namespace host {
namespace {

constexpr std::uint64_t kNsPerMs = 1000000;

std::uint64_t NowNs() {
  return ClockNowMs() * kNsPerMs;
}

std::uint64_t CeilMs(std::uint64_t ns) {
  return (ns + kNsPerMs - 1) / kNsPerMs;
}

speed_t HostSpeed(DWORD baud) {
  static const struct {
    DWORD baud;
    speed_t code;
  } kSpeeds[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                 {150, B150},       {200, B200},       {300, B300},       {600, B600},
                 {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                 {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                 {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  speed_t code = B50;
  for (const auto &s : kSpeeds)
    if (s.baud <= baud)
      code = s.code;
  return code;
}

// The settings on a real terminal device: speed, frame, modem lines, break.
void ApplyToDevice(int fd, const LineSettings &s) {
  termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfsetspeed(&t, HostSpeed(s.baud));
    static const tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= kSize[std::clamp<int>(s.dataBits, 5, 8) - 5];
    if (s.parity != 0)
      t.c_cflag |= PARENB;
    if (s.parity == 1 || s.parity == 3)
      t.c_cflag |= PARODD;
    if (s.parity >= 3)
      t.c_cflag |= CMSPAR;
    if (s.stopBits != 0)
      t.c_cflag |= CSTOPB;
    tcsetattr(fd, TCSANOW, &t);
  }
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) == 0) {
    lines = s.dtr ? lines | TIOCM_DTR : lines & ~TIOCM_DTR;
    lines = s.rts ? lines | TIOCM_RTS : lines & ~TIOCM_RTS;
    ioctl(fd, TIOCMSET, &lines);
  }
  ioctl(fd, s.breakOn ? TIOCSBRK : TIOCCBRK);
}

// The open lines by port, for SerialLineSettled.
struct OpenLines {
  std::mutex lock;
  std::map<int, std::weak_ptr<SerialLine::State>> lines;
};

OpenLines &TheOpenLines() {
  static OpenLines *open = new OpenLines; // line threads use it until the end
  return *open;
}

} // namespace

std::uint64_t LineSettings::CharacterNs() const {
  // Counted in half bits, for one and a half stop bits.
  std::uint64_t halfBits = 2 * (1 + dataBits + (parity != 0 ? 1 : 0)) + 2 + stopBits;
  return halfBits * 1000000000ull / (2ull * std::max<DWORD>(baud, 1));
}

struct SerialLine::State {
  std::unique_ptr<SerialLease> lease;
  int port = 0;
  bool isDevice = false;
  int fd = -1;
  int wake = -1; // readable once the line stops
  std::atomic<bool> stopping{false};
  SerialSink *sink = nullptr;
  std::thread receiver, transmitter;

  std::mutex lock; // guards everything below
  std::condition_variable changed;
  bool stop = false;
  LineSettings settings;

  // Receiving: bytes read from the host, each delivered once its time on the
  // line has passed (byte k at rxStartNs + (k + 1) * rxCharNs).
  std::vector<BYTE> rx;
  std::size_t rxDone = 0;
  bool rxScheduled = false; // waiting on the clock for the next byte's time
  std::uint64_t rxStartNs = 0, rxCharNs = 1, rxLineFreeNs = 0;
  std::atomic<unsigned> rxGeneration{0}; // moves on at each purge
  std::mutex delivering;                 // held while the sink takes a chunk

  // Transmitting: the chunk on the line stays queued until written.
  std::deque<BYTE> tx;
  bool txScheduled = false; // waiting on the clock for the chunk's line time
  std::size_t txCapacity;
  bool txHold = false;
  unsigned txGeneration = 0;
  std::uint64_t txLineFreeNs = 0;
  // Bytes were waiting when the last chunk left: the next follows it back
  // to back, however late this thread woke up to send it.
  bool txBackToBack = false;

  ~State() {
    if (wake >= 0)
      close(wake);
  }
  // Without the wake-up descriptor (none could be made) polls look at the stop
  // flag now and then instead.
  int PollTimeout() const { return wake < 0 ? 20 : -1; }
  bool WaitReadable();
  bool WriteAll(const BYTE *bytes, std::size_t count);
  void ReceiveLoop();
  void TransmitLoop();
};

// Waits until the host has bytes for us; false when the line stops.
bool SerialLine::State::WaitReadable() {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  int ready = poll(fds, 2, PollTimeout());
  if (ready <= 0 || stopping || fds[1].revents)
    return false;
  if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
    // A device that went away: look again later instead of spinning.
    std::unique_lock<std::mutex> l(lock);
    changed.wait_for(l, std::chrono::milliseconds(20), [this] { return stop; });
    return false;
  }
  return true;
}

// Every accepted byte reaches the host; only a stopping line or a failing
// device ends the write early.
bool SerialLine::State::WriteAll(const BYTE *bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, PollTimeout()) < 0 && errno != EINTR)
      return false;
    if (stopping || fds[1].revents)
      return false;
  }
  return true;
}

void SerialLine::State::ReceiveLoop() {
  std::unique_lock<std::mutex> l(lock);
  while (!stop) {
    if (rxDone == rx.size()) {
      l.unlock();
      BYTE buffer[256];
      ssize_t n = -1;
      unsigned before = 0;
      if (WaitReadable()) {
        before = rxGeneration;
        n = read(fd, buffer, sizeof buffer);
      }
      l.lock();
      if (n > 0)
        lease->CountFromPeer(static_cast<std::size_t>(n));
      if (n <= 0 || before != rxGeneration) // nothing, or purged while reading
        continue;
      rxCharNs = settings.CharacterNs();
      rxStartNs = std::max(rxLineFreeNs, NowNs());
      rxLineFreeNs = rxStartNs + static_cast<std::uint64_t>(n) * rxCharNs;
      rx.assign(buffer, buffer + n);
      rxDone = 0;
    }
    std::uint64_t now = NowNs();
    std::size_t arrived =
        now < rxStartNs ? 0 : std::min<std::uint64_t>(rx.size(), (now - rxStartNs) / rxCharNs);
    unsigned generation = rxGeneration;
    if (arrived > rxDone) {
      BYTE chunk[kFifo];
      std::size_t count = std::min(kFifo, arrived - rxDone);
      std::copy_n(rx.begin() + static_cast<std::ptrdiff_t>(rxDone), count, chunk);
      rxDone += count;
      l.unlock();
      {
        std::lock_guard<std::mutex> d(delivering);
        if (generation == rxGeneration) // not purged meanwhile
          sink->Received(chunk, count);
      }
      l.lock();
      continue;
    }
    std::uint64_t nextNs = rxStartNs + (rxDone + 1) * rxCharNs;
    rxScheduled = true;
    ClockWaitUntil(l, changed, CeilMs(nextNs), [&] { return stop || generation != rxGeneration; });
    rxScheduled = false;
  }
}

void SerialLine::State::TransmitLoop() {
  std::unique_lock<std::mutex> l(lock);
  for (;;) {
    if (tx.empty() || txHold)
      txBackToBack = false; // the line falls idle
    changed.wait(l, [this] { return stop || (!tx.empty() && !txHold); });
    if (stop)
      return;
    BYTE chunk[kFifo];
    std::size_t count = std::min(kFifo, tx.size());
    std::copy_n(tx.begin(), count, chunk);
    unsigned generation = txGeneration;
    const std::uint64_t startNs = txBackToBack ? txLineFreeNs : std::max(txLineFreeNs, NowNs());
    std::uint64_t doneNs = startNs + count * settings.CharacterNs();
    txScheduled = true;
    ClockWaitUntil(l, changed, CeilMs(doneNs), [&] { return stop || generation != txGeneration; });
    txScheduled = false;
    if (stop)
      return;
    if (generation != txGeneration) {
      txBackToBack = false;
      continue; // purged while on the line
    }
    txLineFreeNs = doneNs;
    l.unlock();
    bool written = WriteAll(chunk, count);
    if (written)
      lease->CountToPeer(count);
    l.lock();
    if (!written && stop)
      return;
    if (generation == txGeneration)
      tx.erase(tx.begin(), tx.begin() + static_cast<std::ptrdiff_t>(count));
    txBackToBack = !tx.empty() && generation == txGeneration;
    changed.notify_all();
    if (tx.empty() && generation == txGeneration) {
      l.unlock();
      sink->TransmitEmpty();
      l.lock();
    }
  }
}

SerialLine::SerialLine(std::unique_ptr<SerialLease> lease, std::size_t transmitCapacity)
    : s_(std::make_shared<State>()) {
  s_->fd = lease->Fd();
  s_->port = lease->Port();
  s_->isDevice = lease->IsDevice();
  s_->lease = std::move(lease);
  s_->txCapacity = std::max<std::size_t>(transmitCapacity, 1);
  s_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s_->settings = s_->lease->Saved();
  if (s_->isDevice)
    ApplyToDevice(s_->fd, s_->settings);
}

SerialLine::~SerialLine() {
  Stop();
}

int SerialLine::Port() const {
  return s_->port;
}

void SerialLine::Start(SerialSink *sink) {
  s_->sink = sink;
  {
    OpenLines &open = TheOpenLines();
    std::lock_guard<std::mutex> l(open.lock);
    open.lines[Port()] = s_;
  }
  std::string name = "COM" + std::to_string(Port());
  auto run = [](std::shared_ptr<State> s, std::string threadName, void (State::*loop)()) {
    pthread_setname_np(pthread_self(), threadName.c_str());
    ((*s).*loop)();
  };
  // Each thread holds the state, so a sink that closes its own port from a
  // callback leaves the thread something to finish on.
  s_->receiver = std::thread(run, s_, name + " receive", &State::ReceiveLoop);
  s_->transmitter = std::thread(run, s_, name + " transmit", &State::TransmitLoop);
}

void SerialLine::Stop() {
  {
    OpenLines &open = TheOpenLines();
    std::lock_guard<std::mutex> l(open.lock);
    auto it = open.lines.find(s_->port);
    if (it != open.lines.end() && it->second.lock() == s_)
      open.lines.erase(it);
  }
  {
    std::lock_guard<std::mutex> l(s_->lock);
    if (s_->stop)
      return;
    s_->stop = true;
    s_->stopping = true;
    s_->changed.notify_all();
  }
  std::uint64_t one = 1;
  if (s_->wake >= 0 && write(s_->wake, &one, sizeof one) < 0) {
    // an eventfd write only fails when the counter would overflow
  }
  bool detached = false;
  for (std::thread *t : {&s_->receiver, &s_->transmitter}) {
    if (!t->joinable())
      continue;
    if (t->get_id() == std::this_thread::get_id()) {
      t->detach();
      detached = true;
    } else {
      t->join();
    }
  }
  // The port is free for the next open at once, unless the calling thread
  // still reads from it on its way out.
  if (!detached) {
    std::lock_guard<std::mutex> l(s_->lock);
    s_->lease.reset();
  }
}

void SerialLine::Apply(const LineSettings &settings) {
  std::lock_guard<std::mutex> l(s_->lock);
  if (s_->stop)
    return;
  s_->settings = settings;
  s_->lease->Save(settings);
  if (s_->isDevice)
    ApplyToDevice(s_->fd, settings);
}

LineSettings SerialLine::Settings() const {
  std::lock_guard<std::mutex> l(s_->lock);
  return s_->settings;
}

std::size_t SerialLine::Transmit(const BYTE *bytes, std::size_t count, std::uint64_t waitUntilMs) {
  // In interrupt context the transmit thread may need the interrupt lock to
  // drain the queue, and a tick callback that waited would hold the clock
  // still: take what fits.
  if (InterruptLockHeld())
    waitUntilMs = 0;
  State &s = *s_;
  std::unique_lock<std::mutex> l(s.lock);
  std::size_t taken = 0;
  for (;;) {
    std::size_t room = s.txCapacity > s.tx.size() ? s.txCapacity - s.tx.size() : 0;
    std::size_t part = std::min(room, count - taken);
    s.tx.insert(s.tx.end(), bytes + taken, bytes + taken + part);
    taken += part;
    if (part > 0)
      s.changed.notify_all();
    if (taken == count || s.stop)
      return taken;
    if (!ClockWaitUntil(l, s.changed, waitUntilMs,
                        [&] { return s.stop || s.tx.size() < s.txCapacity; }))
      return taken;
  }
}

std::size_t SerialLine::TransmitQueued() const {
  std::lock_guard<std::mutex> l(s_->lock);
  return s_->tx.size();
}

void SerialLine::SetTransmitCapacity(std::size_t capacity) {
  std::lock_guard<std::mutex> l(s_->lock);
  s_->txCapacity = std::max<std::size_t>(capacity, 1);
  s_->changed.notify_all();
}

void SerialLine::HoldTransmit(bool hold) {
  std::lock_guard<std::mutex> l(s_->lock);
  s_->txHold = hold;
  s_->changed.notify_all();
}

bool SerialLine::WaitDrained(std::uint64_t deadlineMs) {
  State &s = *s_;
  std::unique_lock<std::mutex> l(s.lock);
  return ClockWaitUntil(l, s.changed, deadlineMs, [&] { return s.tx.empty(); });
}

void SerialLine::PurgeReceive() {
  State &s = *s_;
  std::lock_guard<std::mutex> d(s.delivering);
  std::lock_guard<std::mutex> l(s.lock);
  s.rx.clear();
  s.rxDone = 0;
  ++s.rxGeneration;
  if (!s.stop) // after Stop the descriptor may belong to the port's next user
    s.lease->FlushReceived();
  s.changed.notify_all();
}

void SerialLine::PurgeTransmit() {
  std::lock_guard<std::mutex> l(s_->lock);
  s_->tx.clear();
  ++s_->txGeneration;
  s_->changed.notify_all();
}

namespace {

std::shared_ptr<SerialLine::State> OpenLine(int port) {
  OpenLines &open = TheOpenLines();
  std::lock_guard<std::mutex> l(open.lock);
  auto it = open.lines.find(port);
  return it != open.lines.end() ? it->second.lock() : nullptr;
}

} // namespace

bool SerialLineReceiveWaiting(int port) {
  const std::shared_ptr<SerialLine::State> s = OpenLine(port);
  if (!s)
    return false;
  std::lock_guard<std::mutex> l(s->lock);
  return !s->stop && s->rxDone < s->rx.size() && s->rxScheduled;
}

bool SerialLineSettled(int port) {
  const std::shared_ptr<SerialLine::State> s = OpenLine(port);
  if (!s)
    return true;
  std::lock_guard<std::mutex> l(s->lock);
  const bool sending = !s->tx.empty() && !s->txHold && !s->txScheduled;
  const bool delivering = s->rxDone < s->rx.size() && !s->rxScheduled;
  return s->stop || (!sending && !delivering);
}

} // namespace host
