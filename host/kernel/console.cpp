// The kernel console and message channel.
#include "host/kernel/console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "host/kernel/machine.h"

namespace host {
namespace {

thread_local int selectedConsole = 0;
std::atomic<bool> capturing{false};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // pread leaves the file offset alone. Standard output shares that offset during a capture, so
    // a plain read would move the place where the next output lands.
    ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0)
      return text;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
}

} // namespace

ConsoleCapture::ConsoleCapture() {
  // The losing object keeps file_ at -1, which makes its Text and Stop return "" and leaves the
  // running capture alone.
  if (capturing.exchange(true))
    return; // one capture at a time: a second one sees nothing
  char path[] = "/tmp/panel-console-XXXXXX";
  file_ = mkstemp(path);
  if (file_ < 0) {
    capturing = false;
    return;
  }
  // The open descriptor keeps the file alive; the name is not needed, and the space is freed on
  // closing.
  unlink(path);
  // Text buffered before the capture must go to the old output, not into the file.
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  dup2(file_, STDOUT_FILENO);
}

ConsoleCapture::~ConsoleCapture() {
  Stop();
}

std::string ConsoleCapture::Text() const {
  if (file_ < 0)
    return "";
  std::fflush(stdout);
  return ReadAll(file_);
}

std::string ConsoleCapture::Stop() {
  if (file_ < 0)
    return "";
  // Text flushes stdio first, so captured output still in the buffer cannot reach the restored
  // terminal.
  std::string text = Text();
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  close(file_);
  // Makes a second Stop, including the destructor's, do nothing.
  saved_ = file_ = -1;
  capturing = false;
  return text;
}

void ConsoleWrite(const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int ConsoleSelected() {
  return selectedConsole;
}

} // namespace host

extern "C" int EtsSelectConsole(int console) {
  int previous = host::selectedConsole;
  host::selectedConsole = console;
  return previous;
}

extern "C" int EtsDisplayMessage(const char *format, ...) {
  if (!format)
    return 0;
  va_list arguments;
  va_start(arguments, format);
  int n = std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  std::fflush(stdout);
  return n;
}

extern "C" DWORD EtsGetMessageLevel(const char *name) {
  if (!name)
    return 0;
  return static_cast<DWORD>(host::Machine().Number("MessageLevels", name, 0));
}
