/*
 * Runs at most one simulated touch controller on a COM port's peer end and offers the free
 * functions that drive it. Bytes from the port reach the controller through a reader thread, and
 * its answers and reports go back through Write; a streamer thread repeats reports while a finger
 * is held. Finger events come from the callers' threads, so each panel has one mutex around its
 * controller, log and byte counts. A second, outer mutex guards the pointer to the running panel
 * and is always taken first; the panel's own threads never take it, which lets a panel be stopped
 * and joined while it is held.
 */
#include "host/hw/touch_panel.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/gui/peg_screen.h"
#include "host/hw/touch_controller.h"
#include "host/kernel/clock.h"
#include "host/kernel/machine.h"
#include "host/kernel/serial_line.h"
#include "host/kernel/serial_ports.h"

namespace host {
namespace {

// One running controller: a reader thread takes the panel's bytes from the
// peer end, a streamer thread reports a held finger on the host clock.
class Panel {
public:
  explicit Panel(const TouchPanelConfig &config) : config_(config) {}
  ~Panel() { Stop(); }

  // May fail with one descriptor already open; the destructor's Stop closes it.
  bool Start() {
    const std::string path = SerialPeerPath(config_.port);
    if (path.empty())
      return false;
    // Non-blocking, because Write calls write while holding the lock and must get EAGAIN rather
    // than hang. O_NOCTTY keeps the terminal from becoming the process' controlling one.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0 || wake_ < 0)
      return false;
    // The port's counts run from the process' start; an earlier panel on it
    // moved bytes too.
    const SerialTraffic before = SerialPortTraffic(config_.port);
    read_ = before.toPeer;
    written_ = before.fromPeer;
    // The controller calls these from within its own methods, when lock_ is already held, so they
    // must not take it again.
    TouchController::Io io{[this](const TouchBytes &b) { Write(b); },
                           [this](const TouchBytes &b) { log_.push_back(b); }};
    switch (config_.model) {
    case TouchModel::Elo:
      controller_ = MakeEloController(config_, io);
      break;
    case TouchModel::Turbo:
      controller_ = MakeTurboController(config_, io);
      break;
    case TouchModel::ThreeM:
      controller_ = MakeThreeMController(config_, io);
      break;
    }
    // Last, since both threads use controller_ and the counts as soon as they run.
    reader_ = std::thread([this] { ReadLoop(); });
    streamer_ = std::thread([this] { StreamLoop(); });
    return true;
  }

  void Stop() {
    {
      // Set under the lock, so the streamer cannot miss it between testing stop_ and starting to
      // wait.
      std::lock_guard<std::mutex> l(lock_);
      stop_ = true;
      Changed();
    }
    std::uint64_t one = 1;
    // The reader sleeps in poll without a timeout and does not watch changed_, so it needs this
    // descriptor to wake up.
    if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) {
      // an eventfd write only fails when its counter would overflow
    }
    // Joined without the lock, which both threads may need before they can end. After a failed
    // Start they are not joinable.
    for (std::thread *t : {&reader_, &streamer_})
      if (t->joinable())
        t->join();
    // Closed only after the joins, or the reader could use a descriptor number that had been given
    // to something else.
    if (fd_ >= 0)
      close(fd_);
    if (wake_ >= 0)
      close(wake_);
    fd_ = wake_ = -1;
  }

  void Press(int x, int y) {
    std::lock_guard<std::mutex> l(lock_);
    int rawX, rawY;
    Raw(x, y, &rawX, &rawY);
    // A second press without a release between is a move, so the controller sees one initial touch
    // per contact.
    if (down_)
      controller_->Moved(rawX, rawY);
    else
      controller_->Pressed(rawX, rawY);
    down_ = true;
    // The next streamed report falls due one full period after this call.
    lastReport_ = ClockNowMs();
    Changed();
  }

  void Release() {
    std::lock_guard<std::mutex> l(lock_);
    // Without a finger down there is nothing to lift, so a repeated release sends no second
    // untouch report.
    if (!down_)
      return;
    down_ = false;
    controller_->Lifted();
    Changed();
  }

  // Interpolates between the edge readings: with 300 at the left, 3800 at the right and a width of
  // 640, x = 320 gives 300 + 3500 * 320 / 640 = 2050. Takes no lock, as it reads only config_,
  // which stays as constructed; Press calls it with the lock held.
  void Raw(int x, int y, int *rawX, int *rawY) const {
    auto line = [](int from, int to, int at, int size) {
      return from + static_cast<int>(static_cast<long long>(to - from) * at / size);
    };
    const int sx = line(config_.xRawLeft, config_.xRawRight, x, config_.width);
    const int sy = line(config_.yRawTop, config_.yRawBottom, y, config_.height);
    *rawX = config_.swap ? sy : sx;
    *rawY = config_.swap ? sx : sy;
  }

  void SetFault(TouchFault fault) {
    std::lock_guard<std::mutex> l(lock_);
    controller_->SetFault(fault);
  }

  std::vector<TouchBytes> Log() {
    std::lock_guard<std::mutex> l(lock_);
    return log_;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> l(lock_);
    log_.clear();
  }

  // Equal counts towards the peer mean that each byte was not just read but also handled, since
  // ReadLoop raises read_ after the controller has run. In the other direction, bytes still on
  // their way are accepted if the line already has some waiting.
  bool Quiet() {
    std::lock_guard<std::mutex> l(lock_);
    const SerialTraffic traffic = SerialPortTraffic(config_.port);
    return traffic.toPeer == read_ &&
           (traffic.fromPeer == written_ || SerialLineReceiveWaiting(config_.port)) &&
           SerialLineSettled(config_.port);
  }

  int Port() const { return config_.port; }

private:
  // The streamer looks again at what it waits for (lock held).
  void Changed() {
    // The streamer compares this number, so a change made while it is not waiting is still
    // noticed.
    ++epoch_;
    changed_.notify_all();
  }

  // Called with the lock held. The peer end takes what fits; a panel that
  // does not read its port loses the rest, as on a cable.
  void Write(const TouchBytes &bytes) {
    std::size_t done = 0;
    // Each failed attempt waits up to 10 ms for room, so a full line holds the lock for about a
    // second at most.
    for (int attempt = 0; done < bytes.size() && attempt < 100; ++attempt) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR)
        break;
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 10);
    }
    // Bytes given up are not counted, or Quiet would wait for them in vain.
    written_ += done;
  }

  void ReadLoop() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR)
        return;
      // The wake-up counter is never read back, so it stays readable once Stop has written to it.
      if (fds[1].revents)
        return;
      std::uint8_t buffer[256];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        // poll returns at once for a line that is hung up; the pause keeps the loop from spinning
        // until it comes back.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::lock_guard<std::mutex> l(lock_);
      // Tested before each byte. A silent controller's bytes are discarded but still counted as
      // taken, so Quiet can succeed.
      for (ssize_t i = 0; i < n && !controller_->CutOff(); ++i)
        controller_->Received(buffer[i]);
      read_ += static_cast<std::uint64_t>(n);
      Changed();
    }
  }

  void StreamLoop() {
    std::unique_lock<std::mutex> l(lock_);
    while (!stop_) {
      // Asked again each round, since a command may have switched streaming on or off.
      const int period = controller_->StreamPeriodMs();
      const std::uint64_t due =
          down_ && period > 0 ? lastReport_ + static_cast<std::uint64_t>(period) : kClockNever;
      const std::uint64_t epoch = epoch_;
      ClockWaitUntil(l, changed_, due, [&] { return stop_ || epoch_ != epoch; });
      if (stop_)
        return;
      // Reports only when the time ran out with no event between. After an event the loop works
      // out a new due time, so a finger just lifted is not streamed.
      if (epoch_ == epoch && due != kClockNever && ClockNowMs() >= due) {
        controller_->Stream();
        lastReport_ = ClockNowMs();
      }
    }
  }

  TouchPanelConfig config_;
  int fd_ = -1;
  int wake_ = -1;
  std::thread reader_, streamer_;
  std::mutex lock_; // everything below, and every call of the controller
  std::condition_variable changed_;
  bool stop_ = false;
  std::uint64_t epoch_ = 0; // moves on with every event the streamer must see
  std::unique_ptr<TouchController> controller_;
  bool down_ = false;
  std::uint64_t lastReport_ = 0;
  std::vector<TouchBytes> log_;
  std::uint64_t read_ = 0;    // the port's bytes to its peer that this panel has taken
  std::uint64_t written_ = 0; // the port's bytes from its peer, as handed to it
};

// lock covers the pointer and is held through each call into the panel, so the panel cannot be
// destroyed under a caller.
struct Running {
  std::mutex lock;
  std::unique_ptr<Panel> panel;
};

Running &TheRunning() {
  static Running *running = new Running; // device threads use it until the end
  return *running;
}

// Stops at the first text that is no integer: "300 3800" gives two numbers, "300,3800" only one.
std::vector<int> Numbers(const std::string &text) {
  std::vector<int> numbers;
  std::istringstream in(text);
  int n;
  while (in >> n)
    numbers.push_back(n);
  return numbers;
}

} // namespace

TouchPanelConfig TouchPanelDefaults(TouchModel model) {
  TouchPanelConfig c;
  c.model = model;
  gui::ScreenSizeFromMachine(&c.width, &c.height);
  switch (model) {
  case TouchModel::Elo:
    c.xRawLeft = 300, c.xRawRight = 3800, c.yRawTop = 350, c.yRawBottom = 3700;
    break;
  case TouchModel::Turbo:
    c.xRawLeft = 0, c.xRawRight = 4096, c.yRawTop = 4096, c.yRawBottom = 0;
    break;
  case TouchModel::ThreeM:
    c.xRawLeft = 0, c.xRawRight = 16383, c.yRawTop = 16383, c.yRawBottom = 0;
    break;
  }
  return c;
}

// Leaves *config untouched when it returns false.
bool TouchPanelFromMachine(TouchPanelConfig *config) {
  const MachineDescription &m = Machine();
  const std::string model = m.Value("Touch", "Model");
  TouchModel kind;
  if (strcasecmp(model.c_str(), "elo") == 0)
    kind = TouchModel::Elo;
  else if (strcasecmp(model.c_str(), "turbo") == 0)
    kind = TouchModel::Turbo;
  else if (strcasecmp(model.c_str(), "3m") == 0)
    kind = TouchModel::ThreeM;
  else
    return false;
  TouchPanelConfig c = TouchPanelDefaults(kind);
  c.port = static_cast<int>(m.Number("Touch", "Port", c.port));
  const std::vector<int> x = Numbers(m.Value("Touch", "XRaw"));
  // Anything but exactly two numbers keeps the model's default readings.
  if (x.size() == 2)
    c.xRawLeft = x[0], c.xRawRight = x[1];
  const std::vector<int> y = Numbers(m.Value("Touch", "YRaw"));
  if (y.size() == 2)
    c.yRawTop = y[0], c.yRawBottom = y[1];
  c.swap = strcasecmp(m.Value("Touch", "Swap", "no").c_str(), "yes") == 0;
  const std::string fault = m.Value("Touch", "Fault");
  if (strcasecmp(fault.c_str(), "checksum") == 0) {
    c.fault = TouchFault::BadChecksum;
  } else if (strcasecmp(fault.c_str(), "silent") == 0) {
    c.fault = TouchFault::Silent;
  } else if (strcasecmp(fault.c_str(), "nomdu") == 0) {
    // Only the first ten letters are compared; the rest is read as hexadecimal, so "diagnostic 1F"
    // gives 0x1F and a missing code gives 0.
    c.fault = TouchFault::NoMdu;
  } else if (strncasecmp(fault.c_str(), "diagnostic", 10) == 0) {
    c.fault = TouchFault::Diagnostic;
    c.diagnosticCode = static_cast<int>(std::strtol(fault.c_str() + 10, nullptr, 16));
  }
  *config = c;
  return true;
}

bool TouchPanelStart(const TouchPanelConfig &config) {
  Running &r = TheRunning();
  std::lock_guard<std::mutex> l(r.lock);
  // The old panel goes first, so two never read the same port. If the new one fails to start, none
  // is running.
  r.panel.reset();
  auto panel = std::make_unique<Panel>(config);
  if (!panel->Start())
    return false;
  r.panel = std::move(panel);
  return true;
}

bool TouchPanelStartFromMachine() {
  TouchPanelConfig config;
  return TouchPanelFromMachine(&config) && TouchPanelStart(config);
}

void TouchPanelStop() {
  Running &r = TheRunning();
  std::lock_guard<std::mutex> l(r.lock);
  r.panel.reset();
}

bool TouchPanelRunning() {
  Running &r = TheRunning();
  std::lock_guard<std::mutex> l(r.lock);
  return r.panel != nullptr;
}

void TouchPanelSetFault(TouchFault fault) {
  Running &r = TheRunning();
  std::lock_guard<std::mutex> l(r.lock);
  if (r.panel)
    r.panel->SetFault(fault);
}

void TouchPanelPress(int x, int y) {
  Running &r = TheRunning();
  std::lock_guard<std::mutex> l(r.lock);
  if (r.panel)
    r.panel->Press(x, y);
}

void TouchPanelRelease() {
  Running &r = TheRunning();
  std::lock_guard<std::mutex> l(r.lock);
  if (r.panel)
    r.panel->Release();
}

void TouchPanelRaw(int x, int y, int *rawX, int *rawY) {
  Running &r = TheRunning();
  std::lock_guard<std::mutex> l(r.lock);
  *rawX = *rawY = 0;
  if (r.panel)
    r.panel->Raw(x, y, rawX, rawY);
}

std::vector<std::vector<std::uint8_t>> TouchPanelCommands() {
  Running &r = TheRunning();
  std::lock_guard<std::mutex> l(r.lock);
  return r.panel ? r.panel->Log() : std::vector<TouchBytes>();
}

void TouchPanelClearCommands() {
  Running &r = TheRunning();
  std::lock_guard<std::mutex> l(r.lock);
  if (r.panel)
    r.panel->ClearLog();
}

// Tests at least once, even with a timeout of 0, and counts as quiet when no panel runs. The limit
// uses the steady clock because the host clock may stand still in manual time.
bool TouchPanelQuiet(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      // Held for one test only, so that other calls get through between polls.
      Running &r = TheRunning();
      std::lock_guard<std::mutex> l(r.lock);
      if (!r.panel || r.panel->Quiet())
        return true;
    }
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

} // namespace host
