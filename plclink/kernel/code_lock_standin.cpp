// The code lock until the PLC kernel's own lands: a plain shared mutex.
#include <shared_mutex>

#include "plclink/kernel/code_lock.h"

namespace {
// Never deleted, so threads still running at program exit can use it.
std::shared_mutex &Lock() {
  static std::shared_mutex *lock = new std::shared_mutex;
  return *lock;
}
// Counts this thread's nested exclusive holds; only the outermost one locks and unlocks.
thread_local int writerDepth;
} // namespace

CodeLockWriter::CodeLockWriter() {
  if (writerDepth++ == 0)
    Lock().lock();
}
CodeLockWriter::~CodeLockWriter() {
  if (--writerDepth == 0)
    Lock().unlock();
}
// A thread holding the exclusive side skips the mutex, which it could not lock again. The reader
// must end before that writer does, because its destructor tests the depth again.
CodeLockReader::CodeLockReader() {
  if (writerDepth == 0)
    Lock().lock_shared();
}
CodeLockReader::~CodeLockReader() {
  if (writerDepth == 0)
    Lock().unlock_shared();
}
CodeLockTryReader::CodeLockTryReader() : owns_(writerDepth > 0 || Lock().try_lock_shared()) {}
CodeLockTryReader::~CodeLockTryReader() {
  if (owns_ && writerDepth == 0)
    Lock().unlock_shared();
}
bool CodeLockHeldExclusive() {
  return writerDepth > 0;
}
