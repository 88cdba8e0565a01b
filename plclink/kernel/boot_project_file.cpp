/*
 * Reads the boot file's header and finds, checks and loads the sections behind it. A section's
 * position is not stored but summed from the header length and the sizes before it, so
 * BootHeaderRead has to succeed before the other functions are used. Each read seeks first, so
 * sections can be taken in any order.
 */
#include "plclink/kernel/boot_project_file.h"

#include <new>

#include "plclink/libs/file_layer.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kHeaderSizeV1 = 20;
constexpr std::uint32_t kHeaderSizeV2 = 24;

bool ReadU32(std::uint32_t file, std::uint32_t *value) {
  std::uint8_t b[4];
  if (FileRead(file, b, sizeof b) != sizeof b)
    return false;
  *value = WireGet32(b);
  return true;
}

} // namespace

bool BootHeaderRead(std::uint32_t file, BootProjectHeader *header) {
  *header = BootProjectHeader{};
  if (!ReadU32(file, &header->version))
    return false;
  for (int s = kSectionCode; s <= kSectionIoDescription; ++s)
    if (!ReadU32(file, &header->size[s]))
      return false;
  if (header->version >= 2 && !ReadU32(file, &header->size[kSectionProgramInfo]))
    return false;
  return header->version != 0;
}

// With version 2, 100 bytes of code and 10 of tasks, the I/O configuration starts at 24 + 100 + 10
// = 134. The 64-bit sum cannot wrap, and 0 is free to mean failure because the header takes at
// least 20 bytes.
std::uint32_t BootSectionPosition(const BootProjectHeader &header, BootSection section) {
  std::uint64_t position = header.version >= 2 ? kHeaderSizeV2 : kHeaderSizeV1;
  for (int s = kSectionCode; s < section; ++s)
    position += header.size[s];
  return position > 0xFFFFFFFFu ? 0 : std::uint32_t(position);
}

// The buffer must hold the size the header gives for the section.
bool BootSectionRead(std::uint32_t file, const BootProjectHeader &header, BootSection section,
                     void *to) {
  const std::uint32_t position = BootSectionPosition(header, section);
  const std::uint32_t size = header.size[section];
  return position != 0 && FileSetPos(file, position) && FileRead(file, to, size) == size;
}

bool BootSectionInFile(std::uint32_t file, const BootProjectHeader &header, BootSection section) {
  const std::uint32_t position = BootSectionPosition(header, section);
  const std::uint32_t size = header.size[section];
  if (position == 0)
    return false;
  if (size == 0)
    return true;
  // A section of 10 bytes at 20 ends at 29; reading that one byte proves the file reaches it.
  const std::uint64_t last = std::uint64_t(position) + size - 1;
  std::uint8_t byte;
  return last <= 0xFFFFFFFFu && FileSetPos(file, std::uint32_t(last)) &&
         FileRead(file, &byte, 1) == 1;
}

std::unique_ptr<std::uint8_t[]>
BootSectionReadSmall(std::uint32_t file, const BootProjectHeader &header, BootSection section) {
  const std::uint32_t size = header.size[section];
  // Checked before allocating, so a header field can ask for 0x1FFFF bytes at most.
  if (size >= kBootSectionLimit)
    return nullptr;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]());
  if (!buffer || !BootSectionRead(file, header, section, buffer.get()))
    return nullptr;
  return buffer;
}
