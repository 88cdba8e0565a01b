/*
 * Copies bytes both ways between a pseudo-terminal and the far end of a serial port on one thread,
 * damaging them where a fault says so. Each chunk read goes through Pass, which records the
 * undamaged bytes with a stamp and returns what is to be written on. The queries search that
 * record under mutex_, while writing_ keeps injected bytes apart from the thread's on the port.
 * Where both locks are held, writing_ is taken first.
 */
#include "tests/setup/filetransfer/fault_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "host/kernel/clock.h"
#include "host/kernel/serial_ports.h"

namespace zmfault {
namespace {

constexpr std::size_t kNotYet = static_cast<std::size_t>(-1);

} // namespace

Relay::Relay(int port, std::vector<Fault> faults) : faults_(std::move(faults)) {
  // Sized from faults_, as the parameter has already been moved from.
  for (Stream &s : streams_)
    s.starts.assign(faults_.size(), kNotYet);
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    return;
  slavePath_ = ptsname(master_);
  // Held open here so that the terminal stays raw between programs.
  slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  line_ = open(host::SerialPeerPath(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0 || line_ < 0)
    return;
  // Run reads both descriptors whichever of them poll found ready, so a blocking read on one would
  // hold up the other direction.
  fcntl(master_, F_SETFL, O_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
}

Relay::~Relay() {
  // The thread must end before its descriptors close. WriteAll checks stop_ as well, so a full
  // line cannot hold up the join.
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  for (int fd : {master_, slave_, line_})
    if (fd >= 0)
      close(fd);
}

void Relay::Heal() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  for (Stream &s : streams_)
    s.starts.clear();
}

std::size_t Relay::Count(Way way) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_[static_cast<int>(way)].seen.size();
}

std::string Relay::Bytes(Way way) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_[static_cast<int>(way)].seen;
}

bool Relay::Seen(Way way, const std::string &text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_[static_cast<int>(way)].seen.find(text) != std::string::npos;
}

// Finds the read that brought the last byte of text: with reads ending at 10 and 16, four bytes
// found at 8 end at 12 and get the second stamp. The caller holds mutex_ and is done with the
// pointer before letting go, since the next Pass may move the stamps.
const Relay::Stream::Stamp *Relay::StampOf(Way way, const std::string &text,
                                           std::size_t from) const {
  const Stream &s = streams_[static_cast<int>(way)];
  const std::size_t at = s.seen.find(text, from);
  if (at == std::string::npos)
    return nullptr;
  for (const Stream::Stamp &stamp : s.stamps)
    if (stamp.end >= at + text.size())
      return &stamp;
  return nullptr;
}

std::uint64_t Relay::When(Way way, const std::string &text, std::size_t from) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Stream::Stamp *stamp = StampOf(way, text, from);
  return stamp ? stamp->clock : host::kClockNever;
}

std::size_t Relay::OtherWayAt(Way way, const std::string &text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Stream::Stamp *stamp = StampOf(way, text, 0);
  return stamp ? stamp->otherWayEnd : std::string::npos;
}

// Goes around Pass, so these bytes neither enter the record nor shift the fault positions.
void Relay::Inject(const std::vector<std::uint8_t> &bytes) {
  std::lock_guard<std::mutex> lock(writing_);
  WriteAll(line_, std::string(bytes.begin(), bytes.end()));
}

std::string Relay::Pass(Way way, const std::uint8_t *bytes, std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  Stream &s = streams_[static_cast<int>(way)];
  const Stream &other = streams_[way == Way::ToPanel ? 1 : 0];
  s.stamps.push_back({s.seen.size() + count, host::ClockNowMs(), other.seen.size()});
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = s.seen.size();
    s.seen.push_back(static_cast<char>(bytes[i]));
    char c = static_cast<char>(bytes[i]);
    bool drop = false, twice = false;
    for (std::size_t f = 0; f < faults_.size(); ++f) {
      const Fault &fault = faults_[f];
      if (fault.way != way)
        continue;
      if (s.starts[f] == kNotYet) {
        // Armed once the text it waits for has arrived: damage starts
        // offset bytes after it.
        const std::string &after = fault.after;
        // The current byte is already in seen, so the compare looks just before it. With after
        // "AB" and seen "xABc", it starts at 4 - 1 - 2 = 1 and matches; at is 3, so offset 0
        // damages the 'c'. Once set, the start stays, so later appearances do not count.
        if (after.empty())
          s.starts[f] = fault.offset;
        else if (s.seen.size() > after.size() &&
                 s.seen.compare(s.seen.size() - 1 - after.size(), after.size(), after) == 0)
          s.starts[f] = at + fault.offset;
        else
          continue;
      }
      if (at < s.starts[f] || at - s.starts[f] >= fault.count)
        continue;
      switch (fault.action) {
      case Action::Flip:
        c = static_cast<char>(c ^ 0x04);
        break;
      case Action::Drop:
        drop = true;
        break;
      case Action::Duplicate:
        twice = true;
        break;
      }
    }
    // Drop wins over the other actions when faults overlap; a byte both flipped and duplicated
    // goes out flipped twice.
    if (drop)
      continue;
    out.push_back(c);
    if (twice)
      out.push_back(c);
  }
  return out;
}

void Relay::WriteAll(int fd, const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !stop_) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      // The line took nothing: wait briefly for room, then look at stop_ again before retrying.
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 5);
    }
  }
}

void Relay::Run() {
  while (!stop_) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {line_, POLLIN, 0}};
    poll(fds, 2, 10);
    std::uint8_t buffer[1024];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      // Held over the whole chunk, so that Inject cannot land in the middle of it.
      std::lock_guard<std::mutex> lock(writing_);
      WriteAll(line_, Pass(Way::ToPanel, buffer, static_cast<std::size_t>(n)));
    }
    n = read(line_, buffer, sizeof buffer);
    if (n > 0) {
      const std::string passed = Pass(Way::FromPanel, buffer, static_cast<std::size_t>(n));
      if (!muted_)
        WriteAll(master_, passed);
    }
  }
}

} // namespace zmfault
