#pragma once
// A kernel object that ReadFile, WriteFile and FlushFileBuffers work on:
// files of the DOS file layer and devices such as serial ports, which plug
// in by deriving from it (see RegisterDeviceOpener in win32_files.h).

#include "host/kernel/handles.h"

namespace host {

class StreamObject : public KernelObject {
public:
  // Each returns ERROR_SUCCESS or a Win32 error code; done is the number of
  // bytes moved, also when an error cut the transfer short.
  virtual DWORD Read(void *buffer, DWORD size, DWORD &done) = 0;
  virtual DWORD Write(const void *buffer, DWORD size, DWORD &done) = 0;
  virtual DWORD Flush() { return ERROR_SUCCESS; }
};

} // namespace host
