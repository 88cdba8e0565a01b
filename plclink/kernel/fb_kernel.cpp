#include "plclink/kernel/fb_kernel.h"

#include <mutex>

// Stand-in until the host kernel's interrupt lock, mutexes and tick service
// are available: the same semantics over the C++ library.

namespace {
std::recursive_mutex &InterruptLock() {
  static std::recursive_mutex lock;
  return lock;
}
} // namespace

void FbKernelInterruptsOff() {
  InterruptLock().lock();
}
void FbKernelInterruptsOn() {
  InterruptLock().unlock();
}

void *FbKernelMutexCreate(const char *) {
  return new std::recursive_mutex;
}
void FbKernelMutexWait(void *mutex) {
  static_cast<std::recursive_mutex *>(mutex)->lock();
}
void FbKernelMutexRelease(void *mutex) {
  static_cast<std::recursive_mutex *>(mutex)->unlock();
}
void FbKernelMutexClose(void *mutex) {
  delete static_cast<std::recursive_mutex *>(mutex);
}

void FbKernelTimerSetup() {}
bool FbKernelTickRegister(FbTickFunction) {
  return true;
}
void FbKernelTickUnregister(FbTickFunction) {}
