/*
 * Starts a program in a child process and follows it to its end. Start lays out arguments and
 * environment, forks, and keeps the non-blocking read ends of the pipes; the other methods empty
 * those pipes and collect the exit status through Reap, the one place that calls waitpid. Nothing
 * reads in the background, so a child that fills a pipe stands still until a call such as Wait or
 * Output empties it. An object has no lock, so calls on it must not overlap.
 */
#include "host/kernel/program_starter.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/kernel/emulator.h"

extern char **environ;

namespace host {
namespace {

constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr int kElfClass32 = 1;
constexpr int kMachine386 = 3;

bool IsI386Executable(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // 20 bytes reach just past the machine field at offsets 18 and 19, low byte first: 3 and 0 give
  // 3. A shorter or unreadable file counts as not i386.
  unsigned char header[20] = {};
  bool i386 = read(fd, header, sizeof header) == sizeof header &&
              std::memcmp(header, kElfMagic, 4) == 0 && header[4] == kElfClass32 &&
              (header[18] | header[19] << 8) == kMachine386;
  close(fd);
  return i386;
}

// A name without a slash is looked for along PATH, as a shell would.
std::string Resolve(const std::string &name) {
  if (name.find('/') != std::string::npos)
    return name;
  const char *path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return name;
}

std::vector<std::string> Environment(const std::vector<std::string> &changes) {
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e)
    env.emplace_back(*e);
  for (const std::string &change : changes) {
    std::string name = change.substr(0, change.find('='));
    // The '=' is part of the match, so a change to PATH leaves PATHEXT alone. LANG=C drops the old
    // LANG and is appended; a bare LANG is just dropped.
    for (auto it = env.begin(); it != env.end();)
      it = it->compare(0, name.size() + 1, name + "=") == 0 ? env.erase(it) : it + 1;
    if (change.find('=') != std::string::npos)
      env.push_back(change);
  }
  return env;
}

// The pointers lead into the strings themselves, so words must outlive the result and stay
// unchanged; execve needs the null at the end.
std::vector<char *> Pointers(std::vector<std::string> &words) {
  std::vector<char *> out;
  for (std::string &w : words)
    out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// Needs a non-blocking fd, else it would wait for the child instead of returning. At end of file
// or on an error it closes fd and sets the caller's variable to -1, which later calls skip; EAGAIN
// leaves it open for more.
void ReadAvailable(int &fd, std::string &into) {
  if (fd < 0)
    return;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      close(fd);
      fd = -1;
    }
    if (n < 0 && errno == EINTR)
      continue;
    return;
  }
}

} // namespace

std::vector<std::string> ProgramCommand(const std::string &program) {
  std::vector<std::string> command;
  std::string path = Resolve(program);
  if (IsI386Executable(path))
    command = EmulatorPrefix();
  // execve does not search PATH, so the emulator's own name is resolved as well.
  if (!command.empty())
    command[0] = Resolve(command[0]);
  command.push_back(path);
  return command;
}

ChildProgram::ChildProgram(ChildProgram &&other) noexcept {
  *this = std::move(other);
}

ChildProgram &ChildProgram::operator=(ChildProgram &&other) noexcept {
  if (this != &other) {
    if (Started() && !ended_)
      Kill();
    CloseStreams();
    pid_ = other.pid_;
    out_ = other.out_;
    err_ = other.err_;
    output_ = std::move(other.output_);
    errors_ = std::move(other.errors_);
    ended_ = other.ended_;
    exitedNormally_ = other.exitedNormally_;
    exitCode_ = other.exitCode_;
    signal_ = other.signal_;
    // With pid_ at -1 and no descriptors, the destructor of other neither kills the child nor
    // closes the streams that moved here.
    other.pid_ = -1;
    other.out_ = other.err_ = -1;
  }
  return *this;
}

ChildProgram::~ChildProgram() {
  if (Started() && !ended_)
    Kill();
  CloseStreams();
}

ChildProgram ChildProgram::Start(const ProgramStart &start) {
  ChildProgram child;
  std::vector<std::string> argv = ProgramCommand(start.program);
  argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
  std::vector<std::string> env = Environment(start.environment);
  std::vector<char *> argvp = Pointers(argv), envp = Pointers(env);

  int out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other programs started meanwhile, whose copies would
  // hold off the end of file; dup2 below makes copies without the flag.
  if (start.captureOutput && (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)) {
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0)
        close(fd);
    return child;
  }
  // Everything the child needs is prepared before the fork: after it, only
  // calls that are safe in a copy of a threaded process.
  int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    // A parent may keep signals blocked for its own threads; the program
    // starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(0, 0);
    if (devnull >= 0)
      dup2(devnull, STDIN_FILENO);
    if (start.captureOutput) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
    }
    if (!start.folder.empty() && chdir(start.folder.c_str()) != 0)
      _exit(127);
    // A failed chdir or execve shows up as exit code 127, not in Started(), which just tells that
    // the fork worked.
    execve(argvp[0], argvp.data(), envp.data());
    _exit(127);
  }
  if (devnull >= 0)
    close(devnull);
  if (start.captureOutput) {
    // The parent's write ends must go, or its reads would never see the end of file.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
      close(out[0]);
      close(err[0]);
      return child;
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    child.out_ = out[0];
    child.err_ = err[0];
  }
  if (pid < 0)
    return child;
  setpgid(pid, pid); // also here, so that a kill right after the start reaches the group
  child.pid_ = pid;
  return child;
}

void ChildProgram::Pump(int timeoutMs) {
  pollfd fds[2];
  nfds_t n = 0;
  for (int fd : {out_, err_})
    if (fd >= 0)
      fds[n++] = {fd, POLLIN, 0};
  // With no pipe to poll, the sleep keeps the loop in Wait from spinning.
  if (n == 0) {
    if (timeoutMs > 0)
      usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return;
  }
  if (poll(fds, n, timeoutMs) > 0) {
    ReadAvailable(out_, output_);
    ReadAvailable(err_, errors_);
  }
}

bool ChildProgram::Reap(bool block) {
  // A reaped pid may be given to another process, so it is never waited for again.
  if (!Started() || ended_)
    return ended_;
  int status = 0;
  pid_t r;
  do
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r != pid_)
    return false;
  ended_ = true;
  exitedNormally_ = WIFEXITED(status);
  exitCode_ = exitedNormally_ ? WEXITSTATUS(status) : -1;
  signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // What the child wrote before it ended is all in the pipes now; a grandchild
  // that keeps them open must not hold the caller up.
  ReadAvailable(out_, output_);
  ReadAvailable(err_, errors_);
  return true;
}

bool ChildProgram::Wait(unsigned timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Reap(false)) {
    if (!Started() || std::chrono::steady_clock::now() >= deadline)
      return false;
    // Pump both paces the loop and empties the pipes, so a child with much output can go on and
    // end. A time-out of 0 returns before this, after one check.
    Pump(5);
  }
  return true;
}

bool ChildProgram::Running() {
  return Started() && !Reap(false);
}

void ChildProgram::Kill() {
  if (!Started() || ended_)
    return;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  Reap(true);
}

const std::string &ChildProgram::Output() {
  ReadAvailable(out_, output_);
  return output_;
}

const std::string &ChildProgram::Errors() {
  ReadAvailable(err_, errors_);
  return errors_;
}

bool ChildProgram::WaitForOutput(const std::string &text, unsigned timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Output().find(text) != std::string::npos)
      return true;
    // Running reaps an ended child and takes its last output, so the second search finds text
    // printed just before the end.
    if (!Running() || std::chrono::steady_clock::now() >= deadline)
      return Output().find(text) != std::string::npos;
    Pump(5);
  }
}

void ChildProgram::CloseStreams() {
  for (int *fd : {&out_, &err_})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
}

} // namespace host
