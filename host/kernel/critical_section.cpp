// Critical sections: recursive POSIX mutexes. The error-checking kind makes a
// leave by a thread that does not hold the section a harmless no-op.
#include <pthread.h>

#include "host/kernel/sync.h"

namespace {

pthread_mutex_t *MutexOf(LPCRITICAL_SECTION section) {
  return section ? static_cast<pthread_mutex_t *>(section->impl) : nullptr;
}

} // namespace

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (!section)
    return;
  auto *mutex = new pthread_mutex_t;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  *section = CRITICAL_SECTION{mutex, nullptr, {}};
}

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_t *mutex = MutexOf(section);
  if (!mutex)
    return;
  pthread_mutex_destroy(mutex);
  delete mutex;
  section->impl = nullptr;
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (pthread_mutex_t *mutex = MutexOf(section))
    pthread_mutex_lock(mutex);
}

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_t *mutex = MutexOf(section);
  return mutex && pthread_mutex_trylock(mutex) == 0 ? TRUE : FALSE;
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (pthread_mutex_t *mutex = MutexOf(section))
    pthread_mutex_unlock(mutex); // EPERM when the caller does not hold it
}
