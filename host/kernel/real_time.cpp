#include "host/kernel/real_time.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

// The thread under real-time scheduling (0: none). The limit's signal
// handler reads it, so it is a lock-free atomic.
std::atomic<pid_t> realTimeThread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

// The host kernel's real-time limit was reached: the thread goes back to
// ordinary scheduling. Only calls that are safe in a signal handler.
void OnRunLimit(int) {
  const pid_t thread = realTimeThread.exchange(0);
  if (thread == 0)
    return;
  const int interrupted = errno; // of whatever thread the signal landed on
  const sched_param ordinary{};
  syscall(SYS_sched_setscheduler, thread, SCHED_OTHER, &ordinary);
  static const char kLine[] = "host kernel: the interrupt thread ran past its real-time limit "
                              "without waiting; it goes on at ordinary priority\n";
  const ssize_t written = write(STDOUT_FILENO, kLine, sizeof kLine - 1);
  (void)written;
  errno = interrupted;
}

// Takes SIGXCPU for the limit, unless the program handles it itself.
bool CatchRunLimit() {
  struct sigaction current;
  if (sigaction(SIGXCPU, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
      (current.sa_flags & SA_SIGINFO) != 0)
    return false;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnRunLimit;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGXCPU, &action, nullptr) == 0;
}

// The soft real-time limit, at most kRealTimeRunLimitMs (a lower one stays);
// `previous` is what to put back when real time is refused after all.
bool LimitRunTime(rlimit &previous) {
  if (getrlimit(RLIMIT_RTTIME, &previous) != 0)
    return false;
  const rlim_t wanted = rlim_t(kRealTimeRunLimitMs) * 1000;
  if (previous.rlim_cur != RLIM_INFINITY && previous.rlim_cur <= wanted)
    return true;
  if (previous.rlim_max != RLIM_INFINITY && previous.rlim_max < wanted)
    return false; // the hard limit would kill the process first
  rlimit limit = previous;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

} // namespace

bool RealTimeEnter() {
  if (realTimeThread.load() != 0 || !CatchRunLimit())
    return false;
  realTimeThread = pid_t(syscall(SYS_gettid));
  rlimit previous;
  if (LimitRunTime(previous)) {
    sched_param param{};
    param.sched_priority = kRealTimePriority;
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
      return true;
    setrlimit(RLIMIT_RTTIME, &previous);
  }
  realTimeThread = 0;
  signal(SIGXCPU, SIG_DFL);
  return false;
}

bool RealTimeActive() {
  const pid_t thread = realTimeThread.load();
  return thread != 0 && (sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
}

} // namespace host
