/*
 * Opens a serial device as a raw byte line, eight bits, no parity, one stop bit, and wraps its
 * descriptor in the same FdTransport that TCP uses.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "tools/plcclient/fd_transport.h"

namespace plcclient {

namespace {

speed_t SpeedCode(std::uint32_t baud) {
  switch (baud) {
  case 1200:
    return B1200;
  case 2400:
    return B2400;
  case 4800:
    return B4800;
  case 9600:
    return B9600;
  case 19200:
    return B19200;
  case 38400:
    return B38400;
  case 57600:
    return B57600;
  case 115200:
    return B115200;
  default:
    // B0 marks a speed outside the table, such as 14400; SerialOpen refuses it before opening the
    // path.
    return B0;
  }
}

} // namespace

std::unique_ptr<Transport> SerialOpen(const std::string &path, std::uint32_t baud,
                                      std::string &error) {
  speed_t speed = SpeedCode(baud);
  if (speed == B0) {
    error = "unsupported speed " + std::to_string(baud);
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  return std::make_unique<FdTransport>(fd);
}

} // namespace plcclient
