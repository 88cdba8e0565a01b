#include "tools/plcclient/file_bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcclient {

namespace {

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int fd() const { return fd_; }

private:
  int fd_;
};

} // namespace

bool ReadFileBytes(const std::string &path, std::vector<std::uint8_t> &bytes) {
  bytes.clear();
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd() < 0)
    return false;
  // The size is only a first guess: a pipe has none, and a file may grow
  // while it is read. Reading goes on to the end either way.
  struct stat status {};
  const std::size_t guess =
      ::fstat(file.fd(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
          ? static_cast<std::size_t>(status.st_size)
          : 0;
  bytes.resize(guess + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size())
      bytes.resize(2 * bytes.size());
    const ssize_t n = ::read(file.fd(), bytes.data() + filled, bytes.size() - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      bytes.clear();
      return false;
    }
  }
  bytes.resize(filled);
  return true;
}

} // namespace plcclient
