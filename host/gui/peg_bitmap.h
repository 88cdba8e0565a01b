#pragma once
// A kit bitmap: uncompressed palette indices, one byte per pixel, row after
// row from the top. Pixels equal to the transparent colour are not drawn.

#include "host/kernel/win_types.h"

struct PegBitmap {
  UCHAR flags;        // 0: uncompressed
  UCHAR bitsPerPixel; // 8
  WORD width;
  WORD height;
  DWORD transColor; // 255: pixels of this index are transparent
  UCHAR *data;      // width * height indices
};
