#include "host/kernel/serial_ports.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "host/kernel/machine.h"

namespace host {
namespace {

constexpr int kStandardPorts = 4; // the panel's COM1 to COM4

struct PortEntry {
  bool pty = false;
  std::string device; // device path of a device port
  std::string link;   // where a pseudo-terminal's peer path is published ("" nowhere)
  int master = -1;    // pseudo-terminal: the host end, kept for the process's life
  int slave = -1;     // kept open so the host end never sees a hang-up between peers
  std::string peer;
  bool claimed = false;
  LineSettings settings;
  SerialTraffic traffic;
};

struct Registry {
  std::mutex lock;
  std::map<int, PortEntry> ports;
};

void MakeRaw(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0)
    return;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  tcsetattr(fd, TCSANOW, &t);
}

// Makes the pseudo-terminal of a port and publishes its peer path as a
// symbolic link (replacing one left by an earlier run).
void MakePty(PortEntry &e) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0)
    return;
  char name[128];
  int slave = -1;
  if (grantpt(master) == 0 && unlockpt(master) == 0 && ptsname_r(master, name, sizeof name) == 0)
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return;
  }
  // Raw both ways: no echo, no line editing, no CR/LF translation, so a peer
  // that opens the other end sees exactly the bytes sent.
  MakeRaw(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  e.master = master;
  e.slave = slave;
  e.peer = name;
  if (!e.link.empty()) {
    unlink(e.link.c_str());
    if (symlink(e.peer.c_str(), e.link.c_str()) != 0)
      e.link.clear();
  }
}

std::string Absolute(const std::string &path, const std::string &folder) {
  if (path.empty() || path[0] == '/' || folder.empty())
    return path;
  return folder + "/" + path;
}

Registry *MakeRegistry() {
  auto *r = new Registry;
  const MachineDescription &machine = Machine();
  std::string folder = machine.Folder();
  auto pty = [&](int n, const std::string &link) {
    PortEntry e;
    e.pty = true;
    e.link = link.empty() && !folder.empty() ? folder + "/COM" + std::to_string(n)
                                             : Absolute(link, folder);
    return e;
  };
  for (int n = 1; n <= kStandardPorts; ++n)
    r->ports[n] = pty(n, "");
  for (const auto &[key, value] : machine.Section("Serial")) {
    int n = ComPortNumber(key.c_str());
    if (n < 0)
      continue;
    if (strcasecmp(value.c_str(), "none") == 0) {
      r->ports.erase(n);
    } else if (strncasecmp(value.c_str(), "pty", 3) == 0 &&
               (value.size() == 3 || value[3] == ':')) {
      r->ports[n] = pty(n, value.size() > 4 ? value.substr(4) : "");
    } else {
      PortEntry e;
      e.device = Absolute(value, folder);
      r->ports[n] = e;
    }
  }
  for (auto &[n, e] : r->ports)
    if (e.pty)
      MakePty(e);
  return r;
}

Registry &TheRegistry() {
  static Registry *registry = MakeRegistry(); // its terminals live as long as the process
  return *registry;
}

} // namespace

int ComPortNumber(const char *name) {
  if (!name)
    return -1;
  if (std::strncmp(name, "\\\\.\\", 4) == 0)
    name += 4;
  if (strncasecmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9')
    return -1;
  char *end = nullptr;
  long n = std::strtol(name + 3, &end, 10);
  if (*end == ':')
    ++end;
  return *end == '\0' && n <= 255 ? static_cast<int>(n) : -1;
}

std::string SerialPeerPath(int port) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.ports.find(port);
  return it == r.ports.end() ? "" : it->second.peer;
}

SerialLease::~SerialLease() {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (ownsFd_)
    close(fd_);
  r.ports[port_].claimed = false;
}

LineSettings SerialLease::Saved() const {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.ports[port_].settings;
}

void SerialLease::Save(const LineSettings &settings) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.ports[port_].settings = settings;
}

SerialTraffic SerialPortTraffic(int port) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.ports.find(port);
  return it == r.ports.end() ? SerialTraffic() : it->second.traffic;
}

void SerialLease::CountFromPeer(std::size_t count) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.ports[port_].traffic.fromPeer += count;
}

void SerialLease::CountToPeer(std::size_t count) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.ports[port_].traffic.toPeer += count;
}

namespace {

// Drops what the host end holds unread, counting it as taken. Read rather
// than tcflush: a flush also drops bytes the kernel is still moving in, which
// FIONREAD did not count, and a peer waiting for its bytes to be taken would
// wait for ever.
void Flush(PortEntry &e, int fd) {
  std::uint8_t scrap[256];
  int pending = 0;
  while (ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) {
    const ssize_t n = read(fd, scrap, std::min<std::size_t>(sizeof scrap, pending));
    if (n <= 0)
      break;
    e.traffic.fromPeer += static_cast<std::uint64_t>(n);
  }
}

} // namespace

void SerialLease::FlushReceived() {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  Flush(r.ports[port_], fd_);
}

std::unique_ptr<SerialLease> ClaimSerialPort(int port, DWORD &error) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.ports.find(port);
  if (it == r.ports.end() || (it->second.pty && it->second.master < 0)) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  PortEntry &e = it->second;
  if (e.claimed) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  int fd = e.master;
  if (!e.pty) {
    fd = open(e.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = errno == ENOENT || errno == ENXIO ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
      return nullptr;
    }
    ioctl(fd, TIOCEXCL); // other processes stay out too, as on the panel
    MakeRaw(fd);
  }
  // A UART starts empty: what arrived while the port was closed is gone.
  Flush(e, fd);
  e.claimed = true;
  return std::make_unique<SerialLease>(port, fd, !e.pty, !e.pty && isatty(fd));
}

} // namespace host
