/*
 * Checks a record's name and length against the bytes available before copying it.
 */
#include "plclink/fieldio/io_config/record_copy.h"

#include <cstring>

#include "plclink/fieldio/io_config/record_reader.h"

bool RecordCopy(const std::uint8_t *const *position, std::uint32_t remaining, const char *name,
                std::uint32_t frame, std::vector<std::uint8_t> &copy) {
  copy.clear();
  constexpr std::size_t kSizeAt = 12;
  const std::size_t nameBytes = std::strlen(name) + 1;
  if (!position || !*position || remaining < kSizeAt + 4 || remaining < nameBytes)
    return false;
  const std::uint8_t *record = *position;
  if (std::memcmp(record, name, nameBytes) != 0)
    return false;
  // In 32 bits a size of 0xFFFFFFFF plus a frame of 16 would wrap to 15 and pass the check below.
  const std::uint64_t length = std::uint64_t{LoadU32(record + kSizeAt)} + frame;
  if (length > remaining)
    return false;
  copy.assign(record, record + length);
  return true;
}
