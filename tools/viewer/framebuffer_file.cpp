/*
 * Keeps a read-only mapping of the file at path_ and remaps it when its inode or size changes, so
 * an unchanged file costs one stat and a header check per Refresh. The pointers from Header and
 * Pixels lead into that mapping and die when it is replaced, so fetch them again after Refresh.
 */
#include "tools/viewer/framebuffer_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace viewer {

void FramebufferFile::Unmap() {
  // munmap needs the old length, so this runs before size_ is cleared.
  if (map_)
    munmap(map_, size_);
  map_ = nullptr;
  header_ = nullptr;
  pixels_ = nullptr;
  size_ = 0;
  inode_ = 0;
}

bool FramebufferFile::Refresh() {
  struct stat now {};
  if (stat(path_.c_str(), &now) != 0) {
    Unmap();
    return false;
  }
  if (!map_ || now.st_ino != inode_ || static_cast<std::size_t>(now.st_size) != size_) {
    Unmap();
    if (static_cast<std::size_t>(now.st_size) < sizeof(host::gui::SharedFramebufferHeader))
      return false;
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return false;
    void *map = mmap(nullptr, static_cast<std::size_t>(now.st_size), PROT_READ, MAP_SHARED, fd, 0);
    // The mapping outlives the descriptor.
    close(fd);
    if (map == MAP_FAILED)
      return false;
    map_ = map;
    size_ = static_cast<std::size_t>(now.st_size);
    inode_ = now.st_ino;
  }
  auto *header = static_cast<const host::gui::SharedFramebufferHeader *>(map_);
  if (std::memcmp(header->magic, host::gui::kSharedFramebufferMagic, sizeof header->magic) != 0)
    return false;
  // One byte per pixel follows the header: 640 x 480 needs 307200 bytes more. Widening first keeps
  // the product from wrapping at 32 bits.
  std::size_t need = sizeof *header + std::size_t{header->width} * header->height;
  if (header->width == 0 || header->height == 0 || need > size_)
    return false;
  header_ = header;
  pixels_ = static_cast<const std::uint8_t *>(map_) + sizeof *header;
  return true;
}

} // namespace viewer
