#include "plclink/libs/sys_com.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "host/kernel/comm.h"
#include "host/kernel/interrupts.h"
#include "host/kernel/sync.h"
#include "host/kernel/win32_files.h"
#include "plclink/driver/raw_line.h"
#include "plclink/libs/plc_ranges.h"

namespace {

// What a successful SysComSetSettings makes for a port; the next one
// replaces it, and it goes with the last user.
struct LineState {
  HANDLE mutex = nullptr;
  HANDLE event = nullptr; // made and closed with the port, never waited on
  DWORD capacity = 0;     // of the transmit queue

  LineState() = default;
  LineState(const LineState &) = delete;
  LineState &operator=(const LineState &) = delete;
  ~LineState() {
    if (mutex)
      CloseHandle(mutex);
    if (event)
      CloseHandle(event);
  }
};

struct ProgramPort {
  HANDLE handle;
  std::shared_ptr<LineState> line; // null until the port is configured
};

struct ProgramPorts {
  std::mutex lock; // held only to look up and change the table, never around port calls
  std::map<std::uint32_t, ProgramPort> held;
};

ProgramPorts &ThePorts() {
  static ProgramPorts *ports = new ProgramPorts; // ports may close up to the very end
  return *ports;
}

std::uint32_t Token(HANDLE handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// Copies the program's port `token`, or takes it out of the table; false
// when the program holds no such port.
bool Find(std::uint32_t token, ProgramPort &port, bool take = false) {
  ProgramPorts &p = ThePorts();
  std::lock_guard<std::mutex> guard(p.lock);
  const auto it = p.held.find(token);
  if (it == p.held.end())
    return false;
  port = it->second;
  if (take)
    p.held.erase(it);
  return true;
}

// Holds a line's mutex for a scope. In tick context it only tries: the tick
// must not wait for a task thread.
class LineLock {
public:
  explicit LineLock(const LineState *line)
      : line_(line),
        held_(line && line->mutex &&
              WaitForSingleObject(line->mutex, host::InInterruptContext() ? 0 : INFINITE) ==
                  WAIT_OBJECT_0) {}
  ~LineLock() {
    if (held_)
      ReleaseMutex(line_->mutex);
  }
  LineLock(const LineLock &) = delete;
  LineLock &operator=(const LineLock &) = delete;
  bool held() const { return held_; }

private:
  const LineState *line_;
  bool held_;
};

// Closes a port taken out of the table once no read or write is inside it.
bool ClosePort(ProgramPort &port) {
  LineLock lock(port.line.get());
  return CloseHandle(port.handle) != FALSE;
}

bool CloseToken(std::uint32_t token) {
  ProgramPort port{};
  return Find(token, port, true) && ClosePort(port);
}

std::shared_ptr<LineState> Configure(HANDLE handle, const iec::COMSETTINGS &settings) {
  const RawLineSettings line{
      settings.port, settings.baudRate,   RawLineParity(settings.parity),    8, settings.stopBits,
      true,          settings.bufferSize, COMMTIMEOUTS{MAXDWORD, 0, 0, 0, 0}};
  if (ConfigureRawLine(handle, line) != RawLineStep::kDone)
    return nullptr;
  auto state = std::make_shared<LineState>();
  state->capacity = settings.bufferSize;
  state->mutex = CreateMutex(nullptr, FALSE, nullptr);
  if (!state->mutex)
    return nullptr;
  PurgeComm(handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  state->event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  return state->event ? state : nullptr;
}

} // namespace

extern "C" std::uint32_t SysComOpen(std::int16_t port) {
  char name[16];
  std::snprintf(name, sizeof name, "COM%d", int(port));
  const HANDLE handle =
      CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return kComNoPort;
  ProgramPorts &p = ThePorts();
  std::lock_guard<std::mutex> guard(p.lock);
  p.held[Token(handle)] = ProgramPort{handle, nullptr};
  return Token(handle);
}

extern "C" PlcBool SysComSetSettings(std::uint32_t handle, const iec::COMSETTINGS *settings) {
  ProgramPort port{};
  if (handle == kComNoPort || !Find(handle, port))
    return PlcFalse;
  std::shared_ptr<LineState> line;
  {
    // Another thread's read or write finishes on the old state first.
    LineLock lock(port.line.get());
    if (PlcRecordReadable(settings))
      line = Configure(port.handle, *settings);
  }
  if (!line) {
    CloseToken(handle);
    return PlcFalse;
  }
  ProgramPorts &p = ThePorts();
  std::lock_guard<std::mutex> guard(p.lock);
  const auto it = p.held.find(handle);
  if (it == p.held.end())
    return PlcFalse; // closed meanwhile
  it->second.line = std::move(line);
  return PlcTrue;
}

extern "C" std::uint32_t SysComRead(std::uint32_t handle, void *buffer, std::uint32_t size) {
  ProgramPort port{};
  if (size == 0 || !PlcRangeWritable(buffer, size) || !Find(handle, port))
    return 0;
  LineLock lock(port.line.get());
  if (!lock.held())
    return 0;
  DWORD errors = 0;
  COMSTAT status{};
  ClearCommError(port.handle, &errors, &status);
  DWORD read = 0;
  if (!ReadFile(port.handle, buffer, size, &read, nullptr))
    return 0;
  return read;
}

extern "C" std::uint32_t SysComWrite(std::uint32_t handle, const void *buffer, std::uint32_t size) {
  ProgramPort port{};
  if (size == 0 || !PlcRangeReadable(buffer, size) || !Find(handle, port))
    return 0;
  LineLock lock(port.line.get());
  if (!lock.held() || !RawLineHasRoom(port.handle, port.line->capacity, size))
    return 0;
  DWORD written = 0;
  if (!WriteFile(port.handle, buffer, size, &written, nullptr))
    return 0;
  return written;
}

extern "C" PlcBool SysComClose(std::uint32_t handle) {
  return ToPlcBool(handle != kComNoPort && CloseToken(handle));
}

extern "C" PlcBool SysComSetSettingsEx(std::uint32_t, const void *) {
  return PlcFalse;
}

extern "C" PlcBool COMSETTINGSinit(void *, std::uint8_t) {
  return PlcFalse;
}

extern "C" PlcBool COMSETTINGSEXinit(void *, std::uint8_t) {
  return PlcFalse;
}

extern "C" std::uint32_t SysComGetVersion2300() {
  return 0;
}

extern "C" std::uint32_t SysComGetVersion1000() {
  return 0;
}

void ComLibraryReset() {
  std::map<std::uint32_t, ProgramPort> ports;
  {
    ProgramPorts &p = ThePorts();
    std::lock_guard<std::mutex> guard(p.lock);
    ports.swap(p.held);
  }
  for (auto &entry : ports)
    ClosePort(entry.second);
}

unsigned SysComOpenCount() {
  ProgramPorts &p = ThePorts();
  std::lock_guard<std::mutex> guard(p.lock);
  return static_cast<unsigned>(p.held.size());
}
