#pragma once
// The framebuffer file a running panel shares (host/gui/shared_framebuffer.h),
// mapped read-only. The panel may start after the viewer or be replaced by
// another program that makes the file anew: Refresh maps it again whenever
// the file behind the path changes.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/gui/shared_framebuffer.h"

namespace viewer {

class FramebufferFile {
public:
  explicit FramebufferFile(std::string path) : path_(std::move(path)) {}
  ~FramebufferFile() { Unmap(); }
  FramebufferFile(const FramebufferFile &) = delete;
  FramebufferFile &operator=(const FramebufferFile &) = delete;

  // Maps the file when it is new or changed; true while a complete picture
  // (the header's magic and every pixel) is there.
  bool Refresh();
  const host::gui::SharedFramebufferHeader *Header() const { return header_; }
  const std::uint8_t *Pixels() const { return pixels_; }

private:
  void Unmap();

  std::string path_;
  void *map_ = nullptr;
  std::size_t size_ = 0;
  ino_t inode_ = 0;
  const host::gui::SharedFramebufferHeader *header_ = nullptr;
  const std::uint8_t *pixels_ = nullptr;
};

} // namespace viewer
