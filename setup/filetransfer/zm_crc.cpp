/*
 * Folds bytes through lookup tables into a running register that the block functions take and
 * return, so data can be fed in pieces, as crc32file does with reads of up to 1024 bytes.
 */
#include "setup/filetransfer/zm_crc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/kernel/dos_crt.h"

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    // Index 128 shifts down to 1 in seven steps and meets the polynomial only in the eighth, so
    // its entry is 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[i] = crc;
  }
  return table;
}

} // namespace

// Constant-initialised: no code runs at start-up.
constexpr std::array<std::uint32_t, 256> crc32tab = MakeCrc32Table();

std::uint16_t crc16_block(const std::uint8_t *data, std::size_t len, std::uint16_t crc) {
  for (std::size_t i = 0; i < len; ++i)
    crc = crc16_update(crc, data[i]);
  return crc;
}

std::uint32_t crc32_block(const std::uint8_t *data, std::size_t len, std::uint32_t crc) {
  for (std::size_t i = 0; i < len; ++i)
    crc = crc32_update(crc, data[i]);
  return crc;
}

std::uint32_t crc32file(const char *path) {
  FILE *file = dos_fopen(path, "rb");
  if (!file) {
    std::printf("%s: %s\n", path, std::strerror(errno));
    return 0;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint8_t buffer[1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    crc = crc32_block(buffer, n, crc);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart while the
  // stream is still open.
  const bool failed = std::ferror(file) != 0;
  if (failed)
    std::printf("%s: %s\n", path, std::strerror(errno));
  std::fclose(file);
  return failed ? 0 : crc;
}
