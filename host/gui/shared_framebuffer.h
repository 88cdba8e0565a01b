#pragma once
// Layout of the framebuffer file that an interactive panel shares with the
// viewer: this header, then width * height palette indices, row after row.
// The kit bumps `frame` after every finished drawing so that the viewer
// knows when to show the picture again. Plain fixed-width fields: the file
// is read by a 64-bit program too.

#include <cstddef>
#include <cstdint>

namespace host::gui {

struct SharedFramebufferHeader {
  char magic[8];         // "PANELFB1"
  std::uint32_t width;   // pixels
  std::uint32_t height;  // pixels
  std::uint32_t frame;   // finished drawings so far
  std::int32_t pointerX; // pointer hot spot
  std::int32_t pointerY;
  std::uint32_t pointerShown; // 1 when the pointer is visible
  std::uint32_t pointerType;  // PPT_NORMAL, PPT_BUSY
  std::uint8_t palette[256][3];
};
static_assert(sizeof(SharedFramebufferHeader) == 36 + 768, "packed layout");
static_assert(offsetof(SharedFramebufferHeader, palette) == 36, "packed layout");

constexpr char kSharedFramebufferMagic[8] = {'P', 'A', 'N', 'E', 'L', 'F', 'B', '1'};

} // namespace host::gui
