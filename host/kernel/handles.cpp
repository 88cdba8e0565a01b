#include "host/kernel/handles.h"

#include <mutex>
#include <unordered_map>

namespace host {
namespace {

// Handle values are counters, never addresses, so a closed handle is not
// reused soon and a forged one is found missing.
struct Table {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 0x100;
};

Table &TheTable() {
  static Table *table = new Table; // outlives every thread that closes handles at exit
  return *table;
}

} // namespace

HANDLE HandleInsert(std::shared_ptr<KernelObject> object) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  std::uintptr_t value = t.next;
  t.next += 4;
  if (t.next >= 0xFFFFFF00u)
    t.next = 0x100;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleLookup(HANDLE handle) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool HandleRemove(HANDLE handle) {
  std::shared_ptr<KernelObject> object; // destroyed outside the table lock
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end())
    return false;
  object = std::move(it->second);
  t.objects.erase(it);
  return true;
}

std::size_t HandleCount() {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.objects.size();
}

} // namespace host

extern "C" BOOL CloseHandle(HANDLE handle) {
  if (!host::HandleRemove(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
