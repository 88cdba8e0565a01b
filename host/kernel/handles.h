#pragma once
// The kernel's handle table. Every object a kernel call hands out as a HANDLE
// (threads, events, mutexes, semaphores, timers, files, searches, serial
// ports) derives from KernelObject and lives in this one table, so that
// CloseHandle and the waits treat them alike and a stale or forged handle is
// refused instead of dereferenced.

#include <memory>

#include "host/kernel/win_types.h"

namespace host {

// An object releases its resources (threads, descriptors) in its destructor,
// which runs once its last handle is closed and no wait holds it any more.
class KernelObject {
public:
  virtual ~KernelObject() = default;
};

// Adds an object and returns its new handle (never NULL, never
// INVALID_HANDLE_VALUE).
HANDLE HandleInsert(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null for a closed or unknown handle.
std::shared_ptr<KernelObject> HandleLookup(HANDLE handle);

template <class T> std::shared_ptr<T> HandleLookupAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(HandleLookup(handle));
}

// Removes the handle; false for NULL, unknown or already closed handles.
bool HandleRemove(HANDLE handle);

// Number of open handles (for leak checks in tests).
std::size_t HandleCount();

} // namespace host

extern "C" BOOL CloseHandle(HANDLE handle);
