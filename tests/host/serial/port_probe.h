#pragma once
// Whether a COM port is free for another user, asked as any program would:
// by opening it exclusively.

#include <string>

#include "host/kernel/win32_files.h"

namespace serialtest {

inline bool PortIsFree(int port) {
  const std::string name = "COM" + std::to_string(port);
  HANDLE handle =
      CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  CloseHandle(handle);
  return true;
}

} // namespace serialtest
