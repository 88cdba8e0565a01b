// The panel's side of the viewer's input socket: records written by hand
// (little-endian, 32 bytes) reach the keyboard callbacks, the PS/2 mouse and
// the touch panel.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/gui/viewer_input.h"
#include "host/hw/port_bus.h"
#include "host/hw/ps2_controller.h"
#include "host/hw/touch_panel.h"
#include "host/kernel/kernel.h"
#include "host/kernel/serial_driver.h"

namespace {

std::mutex gLock;
std::condition_variable gChanged;
std::vector<_ETS_KEY_EVENT_RECORD> gKeys;

int OnKey(_ETS_INPUT_RECORD *record, unsigned long) {
  std::lock_guard<std::mutex> hold(gLock);
  gKeys.push_back(record->KeyEvent);
  gChanged.notify_all();
  return ETS_CB_PASS_ON;
}

void Put(std::vector<unsigned char> &out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// type, key down, virtual key, scan code, character, 0, state, dx, dy, buttons
std::vector<unsigned char> Record(std::uint32_t type, std::uint32_t down, std::uint16_t vk,
                                  std::uint16_t scan, std::uint16_t ch, std::uint32_t state,
                                  std::int32_t dx, std::int32_t dy, std::uint32_t buttons) {
  std::vector<unsigned char> r;
  Put(r, type, 4);
  Put(r, down, 4);
  Put(r, vk, 2);
  Put(r, scan, 2);
  Put(r, ch, 2);
  Put(r, 0, 2);
  Put(r, state, 4);
  Put(r, static_cast<std::uint32_t>(dx), 4);
  Put(r, static_cast<std::uint32_t>(dy), 4);
  Put(r, buttons, 4);
  return r;
}

// The listener lives as long as the process, on the path it was first
// started at: every case of the program connects to that one. -1 when it
// could not be started or reached.
int ConnectViewer() {
  struct Socket {
    std::string path = "/tmp/viewer-input-" + std::to_string(getpid()) + ".sock";
    bool listening = host::gui::ViewerInputStartAt(path);
    ~Socket() { unlink(path.c_str()); }
  };
  static Socket socket;
  if (!socket.listening)
    return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(ViewerInput, RecordsReachTheKeyboardCallbacksAndTheMouse) {
  {
    std::lock_guard<std::mutex> hold(gLock);
    gKeys.clear();
  }
  EtsRegisterCallback(ETS_CB_KEYBOARD, OnKey, 0, 1);
  host::Ps2Reset();
  outp(0x64, 0x60);
  outp(0x60, 0x44); // no interrupts: the test polls
  outp(0x64, 0xA8);
  outp(0x64, 0xD4);
  outp(0x60, 0xF4);
  EXPECT_EQ(inp(0x60), 0xFA);

  int fd = ConnectViewer();
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> bytes = Record(1, 1, 0x26, 0x48, 0, 0x0110, 0, 0, 0); // Shift+Up
  std::vector<unsigned char> more = Record(2, 0, 0, 0, 0, 0, 3, -2, 1);
  bytes.insert(bytes.end(), more.begin(), more.end());
  more = Record(1, 0, 0x41, 0x1E, 'a', 0, 0, 0, 0);
  bytes.insert(bytes.end(), more.begin(), more.end());
  // In two pieces that do not end on a record boundary.
  ASSERT_EQ(write(fd, bytes.data(), 45), 45);
  ASSERT_EQ(write(fd, bytes.data() + 45, bytes.size() - 45),
            static_cast<ssize_t>(bytes.size() - 45));
  {
    std::unique_lock<std::mutex> hold(gLock);
    ASSERT_TRUE(
        gChanged.wait_for(hold, std::chrono::seconds(20), [] { return gKeys.size() >= 2; }));
  }
  close(fd);
  EtsRegisterCallback(ETS_CB_KEYBOARD, OnKey, 0, 0);
  EXPECT_EQ(gKeys[0].bKeyDown, TRUE);
  EXPECT_EQ(gKeys[0].wVirtualKeyCode, 0x26);
  EXPECT_EQ(gKeys[0].wVirtualScanCode, 0x48);
  EXPECT_EQ(gKeys[0].dwControlKeyState, 0x0110u);
  EXPECT_EQ(gKeys[1].bKeyDown, FALSE);
  EXPECT_EQ(gKeys[1].wVirtualScanCode, 0x1E);
  EXPECT_EQ(gKeys[1].uChar, 'a');
  // The pointer record came between the two keys: its packet is there.
  std::vector<int> packet;
  while (inp(0x64) & 0x01)
    packet.push_back(inp(0x60));
  EXPECT_EQ(packet, (std::vector<int>{0x09, 3, 2}));
}

std::vector<unsigned char> gReceived;

void OnReceive(void *, DWORD count, const BYTE *bytes) {
  std::lock_guard<std::mutex> hold(gLock);
  gReceived.insert(gReceived.end(), bytes, bytes + count);
  gChanged.notify_all();
}

TEST(ViewerInput, TouchRecordsTouchTheTouchPanel) {
  {
    std::lock_guard<std::mutex> hold(gLock);
    gReceived.clear();
  }
  host::TouchPanelConfig panel = host::TouchPanelDefaults(host::TouchModel::ThreeM);
  panel.port = 2;
  ASSERT_TRUE(host::TouchPanelStart(panel));
  const SerialCallbacks callbacks = {sizeof(SerialCallbacks), nullptr, OnReceive, nullptr, nullptr};
  HANDLE port = EtsSerialOpen(2, nullptr, &callbacks);
  ASSERT_NE(port, nullptr);

  int fd = ConnectViewer();
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> bytes = Record(3, 0, 0, 0, 0, 0, 640 / 2, 480 / 4, 1);
  std::vector<unsigned char> lift = Record(3, 0, 0, 0, 0, 0, 640 / 2, 480 / 4, 0);
  bytes.insert(bytes.end(), lift.begin(), lift.end());
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  {
    std::unique_lock<std::mutex> hold(gLock);
    ASSERT_TRUE(gChanged.wait_for(hold, std::chrono::seconds(20), [] {
      return gReceived.size() >= 5 && gReceived.size() % 5 == 0 &&
             (gReceived[gReceived.size() - 5] & 0x40) == 0;
    }));
  }
  close(fd);
  EtsSerialClose(port);
  host::TouchPanelStop();
  // The first report: touched, at the sensor's reading of the point.
  ASSERT_GE(gReceived.size(), 10u);
  EXPECT_EQ(gReceived[0], 0xC0);
  const int rawX = gReceived[1] | (gReceived[2] << 7);
  const int rawY = gReceived[3] | (gReceived[4] << 7);
  EXPECT_EQ(rawX, 16383 / 2);
  EXPECT_EQ(rawY, 16383 - 16383 / 4);
}

} // namespace
