/*
 * Turns fixed-size records from a Unix stream socket into keyboard, mouse and touch input.
 * ViewerInputStart finds the path, and ViewerInputStartAt binds it and hands the listening socket
 * to a detached thread. That thread, in Serve, reads, decodes and delivers one record after
 * another. A mutex and a flag keep successful starts to one per process.
 */
#include "host/gui/viewer_input.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/hw/ps2_controller.h"
#include "host/hw/touch_panel.h"
#include "host/kernel/machine.h"
#include "host/kernel/ticks.h"

namespace host::gui {
namespace {

// Reads exactly size bytes; false at the end of the stream or on an error.
bool ReadAll(int fd, std::uint8_t *buffer, std::size_t size) {
  // A stream read may return only part of a record, so the pieces are gathered until size bytes
  // are there. A record cut off by a disconnect is dropped.
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void Serve(int listener) {
  for (;;) {
    // The next viewer is accepted only after the current one disconnects; until then it waits in
    // the listen queue.
    int viewer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (viewer < 0) {
      // An interrupted call or a connection dropped before it was accepted says nothing about the
      // listener, so the loop goes on. Other errors end the thread.
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    std::uint8_t raw[kViewerRecordSize];
    while (ReadAll(viewer, raw, sizeof raw))
      ViewerInputDeliver(DecodeViewerRecord(raw));
    close(viewer);
  }
}

std::mutex gStartLock;
// Set only after the thread has started, so a failed attempt can be repeated. Guarded by
// gStartLock.
bool gStarted = false;

} // namespace

// Records of unknown type are ignored. The keyboard record lives on this stack frame, so its
// address is valid only until RaiseEvent returns.
void ViewerInputDeliver(const ViewerInputRecord &r) {
  if (r.type == kViewerKey) {
    _ETS_INPUT_RECORD record{};
    record.EventType = 1;
    record.KeyEvent.bKeyDown = r.keyDown ? TRUE : FALSE;
    record.KeyEvent.wRepeatCount = 1;
    record.KeyEvent.wVirtualKeyCode = r.virtualKey;
    record.KeyEvent.wVirtualScanCode = r.scanCode;
    record.KeyEvent.uChar = r.character;
    record.KeyEvent.dwControlKeyState = r.controlState;
    host::RaiseEvent(ETS_CB_KEYBOARD, &record);
  } else if (r.type == kViewerPointer) {
    host::Ps2MouseInput(r.dx, r.dy, r.buttons);
  } else if (r.type == kViewerTouch) {
    if (r.buttons & 1)
      host::TouchPanelPress(r.dx, r.dy);
    else
      host::TouchPanelRelease();
  }
}

bool ViewerInputStartAt(const std::string &path) {
  std::lock_guard<std::mutex> hold(gStartLock);
  if (gStarted)
    return true;
  sockaddr_un address;
  if (!ViewerSocketAddress(path, &address))
    return false;
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0)
    return false;
  // bind fails when the path already exists, so the name has to be removed first.
  unlink(path.c_str()); // a socket left by an earlier run
  if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0) {
    std::fprintf(stderr, "viewer input: cannot listen on %s: %s\n", path.c_str(),
                 std::strerror(errno));
    close(listener);
    return false;
  }
  // Listens for the life of the process.
  std::thread(Serve, listener).detach();
  gStarted = true;
  return true;
}

bool ViewerInputStart() {
  std::string path = host::Machine().Path("Display", "InputSocket");
  return !path.empty() && ViewerInputStartAt(path);
}

} // namespace host::gui
