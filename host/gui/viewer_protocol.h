#pragma once
// The records the viewer sends to an interactive panel over the local
// socket named by the machine description's [Display] InputSocket: 32
// bytes each, little-endian, written and read field by field. Plain
// fixed-width fields: the viewer is a 64-bit program.
//
// A key record carries what the kernel's keyboard event record needs (key
// down, virtual-key code, set-1 scan code, character, control-key state); a
// pointer record a relative move in screen directions (y downwards) and the
// button state (bit 0 left, bit 1 right, bit 2 middle); a touch record, for a
// panel with a touch screen, the absolute screen point in dx and dy and in
// bit 0 of buttons whether the finger is on the screen.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace host::gui {

enum : std::uint32_t {
  kViewerKey = 1,
  kViewerPointer = 2,
  kViewerTouch = 3,
};

struct ViewerInputRecord {
  std::uint32_t type;
  std::uint32_t keyDown;      // key: 1 pressed, 0 released
  std::uint16_t virtualKey;   // key: Win32 virtual-key code
  std::uint16_t scanCode;     // key: PC scan code set 1
  std::uint16_t character;    // key: the character typed, or 0
  std::uint16_t reserved;     // 0
  std::uint32_t controlState; // key: Win32 control-key state bits
  std::int32_t dx;            // pointer
  std::int32_t dy;
  std::uint32_t buttons;
};
static_assert(sizeof(ViewerInputRecord) == 32, "packed layout");
static_assert(offsetof(ViewerInputRecord, controlState) == 16, "packed layout");
static_assert(offsetof(ViewerInputRecord, buttons) == 28, "packed layout");

constexpr std::size_t kViewerRecordSize = 32;

namespace viewer_wire {

inline void Put16(std::uint8_t *at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t *at, std::uint32_t v) {
  Put16(at, static_cast<std::uint16_t>(v));
  Put16(at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline std::uint16_t Get16(const std::uint8_t *at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t Get32(const std::uint8_t *at) {
  return Get16(at) | (static_cast<std::uint32_t>(Get16(at + 2)) << 16);
}

} // namespace viewer_wire

inline void EncodeViewerRecord(const ViewerInputRecord &r, std::uint8_t out[kViewerRecordSize]) {
  using namespace viewer_wire;
  Put32(out + 0, r.type);
  Put32(out + 4, r.keyDown);
  Put16(out + 8, r.virtualKey);
  Put16(out + 10, r.scanCode);
  Put16(out + 12, r.character);
  Put16(out + 14, r.reserved);
  Put32(out + 16, r.controlState);
  Put32(out + 20, static_cast<std::uint32_t>(r.dx));
  Put32(out + 24, static_cast<std::uint32_t>(r.dy));
  Put32(out + 28, r.buttons);
}

inline ViewerInputRecord DecodeViewerRecord(const std::uint8_t in[kViewerRecordSize]) {
  using namespace viewer_wire;
  ViewerInputRecord r{};
  r.type = Get32(in + 0);
  r.keyDown = Get32(in + 4);
  r.virtualKey = Get16(in + 8);
  r.scanCode = Get16(in + 10);
  r.character = Get16(in + 12);
  r.reserved = Get16(in + 14);
  r.controlState = Get32(in + 16);
  r.dx = static_cast<std::int32_t>(Get32(in + 20));
  r.dy = static_cast<std::int32_t>(Get32(in + 24));
  r.buttons = Get32(in + 28);
  return r;
}

// The address of the socket at path; false when the path is empty or too
// long for a Unix socket.
inline bool ViewerSocketAddress(const std::string &path, sockaddr_un *address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path)
    return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

} // namespace host::gui
