#include "plclink/kernel/code_lock.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "host/kernel/interrupts.h"

namespace {

pthread_rwlock_t lock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;

thread_local int exclusiveDepth = 0;
thread_local int sharedDepth = 0;

// Waiting for the code lock while holding the interrupt lock can deadlock
// against a change that takes the interrupt lock inside the code lock. A
// change is checked; readers in interrupt context only try.
void CheckOrder() {
  if (host::InterruptLockHeld()) {
    std::fputs("code lock awaited under the interrupt lock\n", stderr);
    std::abort();
  }
}

bool TakeShared(bool wait) {
  if (exclusiveDepth > 0 || sharedDepth > 0) {
    ++sharedDepth;
    return true;
  }
  if (wait) {
    pthread_rwlock_rdlock(&lock);
  } else if (pthread_rwlock_tryrdlock(&lock) != 0) {
    return false;
  }
  sharedDepth = 1;
  return true;
}

void GiveShared() {
  if (--sharedDepth == 0 && exclusiveDepth == 0)
    pthread_rwlock_unlock(&lock);
}

} // namespace

CodeLockWriter::CodeLockWriter() {
  if (exclusiveDepth++ > 0)
    return;
  if (sharedDepth > 0) {
    // Upgrading would deadlock against another reader doing the same.
    std::fputs("code lock: change while holding the shared side\n", stderr);
    std::abort();
  }
  CheckOrder();
  pthread_rwlock_wrlock(&lock);
}

CodeLockWriter::~CodeLockWriter() {
  if (--exclusiveDepth == 0)
    pthread_rwlock_unlock(&lock);
}

CodeLockReader::CodeLockReader() {
  TakeShared(true);
}

CodeLockReader::~CodeLockReader() {
  GiveShared();
}

CodeLockTryReader::CodeLockTryReader() : owns_(TakeShared(false)) {}

CodeLockTryReader::~CodeLockTryReader() {
  if (owns_)
    GiveShared();
}

bool CodeLockHeldExclusive() {
  return exclusiveDepth > 0;
}

bool CodeLockHeld() {
  return exclusiveDepth > 0 || sharedDepth > 0;
}
