#include "host/kernel/library.h"

#include <dlfcn.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "host/kernel/dos_path.h"

namespace {

// Loaded modules and how often each was loaded, so that FreeLibrary and
// GetProcAddress refuse handles that the loader no longer knows.
struct Modules {
  std::mutex lock;
  std::map<void *, unsigned> loads;
};

Modules &TheModules() {
  static Modules *modules = new Modules; // used by threads until the very end
  return *modules;
}

bool Known(HMODULE module) {
  Modules &m = TheModules();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.loads.count(module) != 0;
}

} // namespace

extern "C" HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string file = name;
  std::size_t last = file.find_last_of("\\/:");
  if (file.find('.', last == std::string::npos ? 0 : last + 1) == std::string::npos)
    file += ".DLL";
  host::dos::HostPath path;
  if (DWORD error = host::dos::Resolve(file.c_str(), path)) {
    SetLastError(error == ERROR_PATH_NOT_FOUND ? ERROR_MOD_NOT_FOUND : error);
    return nullptr;
  }
  if (!path.exists || path.IsFolder()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void *module = dlopen(path.host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  Modules &m = TheModules();
  std::lock_guard<std::mutex> guard(m.lock);
  ++m.loads[module];
  return module;
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // Win32 takes export numbers below 0x10000 in place of names; the host's
  // libraries have names only.
  if (!Known(module) || reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
    SetLastError(Known(module) ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void *symbol = dlsym(module, name);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

extern "C" BOOL FreeLibrary(HMODULE module) {
  {
    Modules &m = TheModules();
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.loads.find(module);
    if (it == m.loads.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--it->second == 0)
      m.loads.erase(it);
  }
  dlclose(module); // outside the lock: the library's destructors may load others
  return TRUE;
}
