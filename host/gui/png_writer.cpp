/*
 * Builds a PNG file in memory from 8-bit palette indices and can save it to disk. EncodePalettePng
 * puts a filter byte before each row, wraps the rows in a zlib stream with its Adler-32, and lets
 * PutChunk frame each part with a length and a CRC. WritePalettePng encodes first and opens the
 * file afterwards. The only lasting state is the CRC table, built on the first call.
 */
#include "host/gui/png_writer.h"

#include <cstdio>

namespace host::gui {

namespace {

void PutU32(std::vector<std::uint8_t> &out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The length counts the body alone, while the CRC covers type and body. The start is kept as an
// offset because the inserts may move the vector's storage.
void PutChunk(std::vector<std::uint8_t> &out, const char type[4],
              const std::vector<std::uint8_t> &body) {
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  PutU32(out, Crc32(out.data() + start, out.size() - start));
}

} // namespace

// Inverting on entry and exit lets an earlier result be passed back as crc to continue over a
// further piece of data.
std::uint32_t Crc32(const std::uint8_t *data, std::size_t size, std::uint32_t crc) {
  static const auto table = [] {
    struct Table {
      std::uint32_t v[256];
    } t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.v[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i)
    crc = table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t Adler32(const std::uint8_t *data, std::size_t size, std::uint32_t adler) {
  std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
  for (std::size_t i = 0; i < size; ++i) {
    // Reducing both sums after each byte keeps them below 65521, so they cannot overflow. One zero
    // byte from the default start gives a = 1, b = 1, hence 0x00010001.
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// The caller must supply width * height pixels and a full 256-entry palette, since all 768 palette
// bytes are copied whatever the pixels use.
std::vector<std::uint8_t> EncodePalettePng(int width, int height, const std::uint8_t *pixels,
                                           const std::uint8_t (*palette)[3]) {
  // Raw scanlines, each led by filter type 0.
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(width + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const std::uint8_t *row = pixels + static_cast<std::size_t>(y) * width;
    raw.insert(raw.end(), row, row + width);
  }
  // zlib stream: header, stored blocks of at most 65535 bytes, Adler-32.
  std::vector<std::uint8_t> z = {0x78, 0x01};
  std::size_t pos = 0;
  // The body runs at least once, so even empty input gets a final block. 70000 raw bytes become
  // blocks of 65535 and 4465, and only the second is marked last.
  do {
    std::size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
    bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    // A stored block repeats its length as a one's complement, low byte first like the length
    // itself.
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
             raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  PutU32(z, Adler32(raw.data(), raw.size()));

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  PutU32(ihdr, static_cast<std::uint32_t>(width));
  PutU32(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0}); // 8 bits, palette, deflate, filter 0, no interlace
  PutChunk(png, "IHDR", ihdr);
  std::vector<std::uint8_t> plte(palette[0], palette[0] + 256 * 3);
  PutChunk(png, "PLTE", plte);
  PutChunk(png, "IDAT", z);
  PutChunk(png, "IEND", {});
  return png;
}

bool WritePalettePng(const char *path, int width, int height, const std::uint8_t *pixels,
                     const std::uint8_t (*palette)[3]) {
  std::vector<std::uint8_t> png = EncodePalettePng(width, height, pixels, palette);
  FILE *f = std::fopen(path, "wb");
  if (!f)
    return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose comes first in the expression so the file is closed even after a short write, and a
  // failed final flush also counts as failure.
  return std::fclose(f) == 0 && ok;
}

} // namespace host::gui
