#pragma once
// The kit's BMP converter: reads Windows BMP images (8 bits with a colour
// table, or 24 bits, uncompressed, bottom-up or top-down) and turns them into
// kit bitmaps in the kit palette. Anything else, and every file whose fields
// do not fit together, is refused without touching memory outside the file.
//
// The converter hands its bitmaps over: deleting it leaves them alive
// (release one with PegBmpConvert::DeleteBitmap when it is no longer drawn).

#include <cstddef>
#include <cstdio>
#include <vector>

#include "host/gui/peg_bitmap.h"

class PegBmpConvert {
public:
  explicit PegBmpConvert(WORD id = 0);
  ~PegBmpConvert() = default;
  PegBmpConvert(const PegBmpConvert &) = delete;
  PegBmpConvert &operator=(const PegBmpConvert &) = delete;

  // Reads up to count images from the file's current position, one after
  // the other; returns the number converted by this call (0 at the first
  // refused image).
  int ReadImage(FILE *file, int count = 1);
  // The same from bytes in memory.
  int ReadImage(const UCHAR *data, std::size_t size, int count = 1);

  int GetImageCount() const { return static_cast<int>(bitmaps_.size()); }
  // Bitmap n of those read so far, or null.
  PegBitmap *GetBitmapPointer(int index) const;
  WORD Id() const { return id_; }

  static void DeleteBitmap(PegBitmap *bitmap);

private:
  WORD id_;
  std::vector<PegBitmap *> bitmaps_;
};

namespace host::gui {

enum class BmpStatus {
  Ok,
  Truncated,      // the file ends inside a header, the colour table or the pixels
  NotBmp,         // no "BM" signature
  BadHeader,      // unknown info header size, planes not 1
  Unsupported,    // bit depth other than 8 or 24, or compressed
  BadSize,        // zero, negative or oversized width or height
  BadColorTable,  // colour count above 256 or table outside the file
  BadPixelOffset, // pixel data outside the file
};

// Converts the one image at the start of data. On success *bitmap is a new
// bitmap and *consumed the size of the image (the header's file size when
// it is plausible, else the bytes read).
BmpStatus ParseBmp(const UCHAR *data, std::size_t size, PegBitmap **bitmap, std::size_t *consumed);

// Largest width and height accepted.
constexpr int kMaxBmpSide = 4096;

} // namespace host::gui
