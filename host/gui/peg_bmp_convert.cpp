/*
 * Turns BMP bytes into kit bitmaps. ParseBmp checks the headers, colour table and pixel range of
 * one image before it allocates the bitmap, and the memory form of ReadImage calls it repeatedly,
 * moving on by the size each image consumed. Colours pass through NearestColor, once per table
 * entry for 8-bit images and once per pixel for 24-bit ones. A FILE is first read into memory up
 * to a size limit and then takes the same path.
 */
#include "host/gui/peg_bmp_convert.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/gui/peg_color.h"

namespace host::gui {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kMaxFileSize = 64u * 1024 * 1024;

// Builds the value from little-endian bytes one at a time, so p may be unaligned and the host's
// byte order does not matter.
std::uint16_t U16(const UCHAR *p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const UCHAR *p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::int32_t I32(const UCHAR *p) {
  return static_cast<std::int32_t>(U32(p));
}

// One allocation holds the record and its pixels.
PegBitmap *NewBitmap(int width, int height) {
  // The pixels follow the record directly, so a single free releases both. The caller must pass
  // sides that fit a WORD; ParseBmp limits them to kMaxBmpSide.
  std::size_t bytes = sizeof(PegBitmap) + static_cast<std::size_t>(width) * height;
  void *block = std::malloc(bytes);
  if (!block)
    return nullptr;
  auto *bitmap = new (block) PegBitmap{};
  bitmap->flags = 0;
  bitmap->bitsPerPixel = 8;
  bitmap->width = static_cast<WORD>(width);
  bitmap->height = static_cast<WORD>(height);
  bitmap->transColor = TRANSPARENCY;
  bitmap->data = static_cast<UCHAR *>(block) + sizeof(PegBitmap);
  return bitmap;
}

} // namespace

BmpStatus ParseBmp(const UCHAR *data, std::size_t size, PegBitmap **bitmap, std::size_t *consumed) {
  *bitmap = nullptr;
  *consumed = 0;
  if (size < 2)
    return BmpStatus::Truncated;
  if (data[0] != 'B' || data[1] != 'M')
    return BmpStatus::NotBmp;
  // The 4 extra bytes make the info header's size field readable; the other info fields wait until
  // the whole header is known to fit.
  if (size < kFileHeaderSize + 4)
    return BmpStatus::Truncated;
  std::uint32_t fileSize = U32(data + 2);
  std::uint32_t pixelOffset = U32(data + 10);
  std::uint32_t infoSize = U32(data + 14);
  // Windows 3 info header and its later extensions (40, 52, 56, 108, 124).
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
    return BmpStatus::BadHeader;
  // size is at least 18 here, so the subtraction cannot wrap.
  if (size - kFileHeaderSize < infoSize)
    return BmpStatus::Truncated;
  const UCHAR *info = data + kFileHeaderSize;
  std::int32_t width = I32(info + 4);
  std::int32_t rawHeight = I32(info + 8);
  std::uint16_t planes = U16(info + 12);
  std::uint16_t bits = U16(info + 14);
  std::uint32_t compression = U32(info + 16);
  std::uint32_t colorsUsed = U32(info + 32);
  if (planes != 1)
    return BmpStatus::BadHeader;
  if ((bits != 8 && bits != 24) || compression != 0)
    return BmpStatus::Unsupported;
  // A negative height marks rows stored from the top down; its absolute value is the row count.
  bool topDown = rawHeight < 0;
  // Negating INT32_MIN would overflow; it is refused as oversized anyway.
  if (rawHeight == INT32_MIN)
    return BmpStatus::BadSize;
  std::int32_t height = topDown ? -rawHeight : rawHeight;
  if (width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide)
    return BmpStatus::BadSize;

  // Entries beyond a short colour table stay 0 (BLACK), so every pixel byte has a defined colour.
  COLORVAL map[256] = {};
  std::size_t tableEnd = kFileHeaderSize + infoSize;
  if (bits == 8) {
    // A count of zero stands for the full 256 entries.
    std::uint32_t colors = colorsUsed ? colorsUsed : 256;
    if (colors > 256)
      return BmpStatus::BadColorTable;
    std::size_t tableSize = static_cast<std::size_t>(colors) * 4;
    if (size - tableEnd < tableSize)
      return BmpStatus::Truncated;
    const UCHAR *table = data + tableEnd;
    for (std::uint32_t i = 0; i < colors; ++i)
      map[i] = NearestColor(table[4 * i + 2], table[4 * i + 1], table[4 * i]);
    tableEnd += tableSize;
  }

  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3) &
  // ~3 gives 16.
  std::size_t stride = (static_cast<std::size_t>(width) * (bits / 8) + 3) & ~std::size_t{3};
  std::size_t pixelBytes = stride * static_cast<std::size_t>(height);
  // A gap between table and pixels is allowed, an overlap is not. The upper bound also keeps size
  // - pixelOffset below from wrapping.
  if (pixelOffset < tableEnd || pixelOffset > size)
    return BmpStatus::BadPixelOffset;
  // The last row need not carry its padding.
  std::size_t needed = pixelBytes - stride + static_cast<std::size_t>(width) * (bits / 8);
  if (size - pixelOffset < needed)
    return BmpStatus::Truncated;

  PegBitmap *out = NewBitmap(width, height);
  if (!out)
    return BmpStatus::BadSize;
  for (std::int32_t y = 0; y < height; ++y) {
    // The output runs from the top down, so for a bottom-up image output row 0 is read from the
    // last stored row, height - 1.
    const UCHAR *row =
        data + pixelOffset + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
    UCHAR *dst = out->data + static_cast<std::size_t>(y) * width;
    if (bits == 8) {
      for (std::int32_t x = 0; x < width; ++x)
        dst[x] = map[row[x]];
    } else {
      for (std::int32_t x = 0; x < width; ++x)
        dst[x] = NearestColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
  }
  *bitmap = out;
  // For an 8-bit image 3 wide and 2 high with pixels at 1078, stride is 4, needed is 8 - 4 + 3 = 7
  // and end is 1085. A header size of 1086 is used if the data reach that far; a header size of 0
  // falls back to 1085.
  std::size_t end = pixelOffset + needed;
  *consumed = (fileSize >= end && fileSize <= size) ? fileSize : end;
  return BmpStatus::Ok;
}

} // namespace host::gui

PegBmpConvert::PegBmpConvert(WORD id) : id_(id) {}

// Stops at the first refused image but keeps those already converted; the result counts this call
// only, while GetImageCount covers all calls.
int PegBmpConvert::ReadImage(const UCHAR *data, std::size_t size, int count) {
  int read = 0;
  while (read < count && size > 0) {
    PegBitmap *bitmap = nullptr;
    std::size_t consumed = 0;
    if (host::gui::ParseBmp(data, size, &bitmap, &consumed) != host::gui::BmpStatus::Ok)
      break;
    bitmaps_.push_back(bitmap);
    ++read;
    data += consumed;
    size -= consumed;
  }
  return read;
}

int PegBmpConvert::ReadImage(FILE *file, int count) {
  if (!file || count <= 0)
    return 0;
  std::vector<UCHAR> bytes;
  UCHAR chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    // Tested before the insert, so the buffer never grows past the limit; a longer file converts
    // nothing.
    if (bytes.size() + n > host::gui::kMaxFileSize)
      return 0;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return ReadImage(bytes.data(), bytes.size(), count);
}

PegBitmap *PegBmpConvert::GetBitmapPointer(int index) const {
  if (index < 0 || index >= GetImageCount())
    return nullptr;
  return bitmaps_[static_cast<std::size_t>(index)];
}

// Counterpart of NewBitmap: the record was made by placement new in a malloc block, so it is
// destroyed by hand and then freed, pixels included. Null is ignored. A converter's list is not
// updated, so do not fetch the same bitmap from it afterwards.
void PegBmpConvert::DeleteBitmap(PegBitmap *bitmap) {
  if (bitmap) {
    bitmap->~PegBitmap();
    std::free(bitmap);
  }
}
