// BMP conversion: 8- and 24-bit images, refused files, and a short fuzz run.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "host/gui/peg_bmp_convert.h"
#include "host/gui/peg_color.h"

namespace {

using Bytes = std::vector<UCHAR>;
using host::gui::BmpStatus;

// BMP fields are stored low byte first. Neither helper checks the range, so the field must lie
// within the vector.
void Put16(Bytes &b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<UCHAR>(v);
  b[at + 1] = static_cast<UCHAR>(v >> 8);
}
void Put32(Bytes &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<UCHAR>(v >> (8 * i));
}

// A BMP written field by field: 14-byte file header, 40-byte info header,
// colour table (BGR0), rows padded to 4 bytes.
Bytes MakeBmp(int width, int height, int bits, const std::vector<std::uint32_t> &table,
              const Bytes &rows) {
  // The pixels follow the headers and the table directly: three colours give 54 + 12 = 66, and
  // eight bytes of rows make a file of 74.
  std::size_t pixelOffset = 14 + 40 + table.size() * 4;
  Bytes b(pixelOffset + rows.size());
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, static_cast<std::uint32_t>(pixelOffset));
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(width));
  Put32(b, 22, static_cast<std::uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<std::uint16_t>(bits));
  // Fields not written stay zero from the vector's construction, among them the compression at 30,
  // where 0 means uncompressed.
  Put32(b, 46, static_cast<std::uint32_t>(table.size()));
  // A colour 0x00RRGGBB written low byte first lands as blue, green, red, 0, the order the table
  // needs.
  for (std::size_t i = 0; i < table.size(); ++i)
    Put32(b, 54 + 4 * i, table[i]);
  std::copy(rows.begin(), rows.end(), b.begin() + static_cast<std::ptrdiff_t>(pixelOffset));
  return b;
}

// 3 x 2, 8 bits, bottom-up: top row red white blue, bottom row blue red white.
Bytes EightBit() {
  // The bytes index the table, 0 red, 1 white, 2 blue; the fourth byte of each row is padding.
  return MakeBmp(3, 2, 8, {0x00AA0000, 0x00FFFFFF, 0x000000AA},
                 {2, 0, 1, 0, /* bottom */ 0, 1, 2, 0 /* top */});
}

// 2 x 2, 24 bits, top-down (negative height).
Bytes TwentyFourBit() {
  // The height is stored as 0xFFFFFFFE. Pixels are blue, green, red, so 55 FF FF is yellow, and
  // two padding bytes fill each six-byte row to eight.
  return MakeBmp(2, -2, 24, {},
                 {0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00, 0, 0,   // light grey, black
                  0x55, 0xFF, 0x55, 0x55, 0xFF, 0xFF, 0, 0}); // light green, yellow
}

// Takes the pixels as one block of width times height bytes, one per pixel, with no padding
// between rows.
std::vector<UCHAR> Pixels(const PegBitmap *b) {
  return std::vector<UCHAR>(b->data, b->data + b->width * b->height);
}

TEST(BmpConvert, EightAndTwentyFourBitImagesMapToThePalette) {
  PegBmpConvert convert(0);
  Bytes eight = EightBit(), twentyFour = TwentyFourBit();
  ASSERT_EQ(convert.ReadImage(eight.data(), eight.size(), 1), 1);
  ASSERT_EQ(convert.ReadImage(twentyFour.data(), twentyFour.size(), 1), 1);
  // The second call adds to the images of the first, so one converter holds both.
  ASSERT_EQ(convert.GetImageCount(), 2);
  PegBitmap *a = convert.GetBitmapPointer(0);
  EXPECT_EQ(a->width, 3);
  EXPECT_EQ(a->height, 2);
  EXPECT_EQ(a->bitsPerPixel, 8);
  EXPECT_EQ(a->flags, 0);
  EXPECT_EQ(a->transColor, TRANSPARENCY);
  // The bitmap has its top row first, whichever way round the file stores its rows.
  EXPECT_EQ(Pixels(a), (std::vector<UCHAR>{RED, WHITE, BLUE, BLUE, RED, WHITE}));
  PegBitmap *b = convert.GetBitmapPointer(1);
  EXPECT_EQ(Pixels(b), (std::vector<UCHAR>{LIGHTGRAY, BLACK, LIGHTGREEN, YELLOW}));
  EXPECT_EQ(convert.GetBitmapPointer(2), nullptr);
  EXPECT_EQ(convert.GetBitmapPointer(-1), nullptr);
  // The caller frees the bitmaps it fetched; the converter's destructor leaves them alone, as the
  // next test relies on.
  PegBmpConvert::DeleteBitmap(a);
  PegBmpConvert::DeleteBitmap(b);
}

TEST(BmpConvert, ReadsFromAFileAndOutlivesTheConverter) {
  Bytes eight = EightBit(), twentyFour = TwentyFourBit();
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite(eight.data(), 1, eight.size(), f);
  // The second image follows the first directly, yet the call with 1 below reports just one.
  std::fwrite(twentyFour.data(), 1, twentyFour.size(), f);
  // Besides going back to the start, this is the repositioning C requires between writing and
  // reading the same stream.
  std::rewind(f);
  PegBitmap *logo = nullptr;
  {
    PegBmpConvert convert(0);
    EXPECT_EQ(convert.ReadImage(f, 1), 1);
    logo = convert.GetBitmapPointer(0);
  }
  std::fclose(f);
  // Checked after the file is closed, so that a failure here does not leave it open.
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->data[0], RED);
  PegBmpConvert::DeleteBitmap(logo);
}

TEST(BmpConvert, MalformedFilesAreRefused) {
  // Each case damages one thing in the 74-byte image from EightBit, so the status has one cause. A
  // table of 256 colours would end at 54 + 1024 = 1078, and a width of 40 needs 80 bytes of rows
  // where there are 8; both count as truncated.
  struct Case {
    const char *what;
    void (*spoil)(Bytes &);
    BmpStatus want;
  } cases[] = {
      {"cut in the header", [](Bytes &b) { b.resize(20); }, BmpStatus::Truncated},
      {"no signature", [](Bytes &b) { b[1] = 'X'; }, BmpStatus::NotBmp},
      {"core header", [](Bytes &b) { Put32(b, 14, 12); }, BmpStatus::BadHeader},
      {"two planes", [](Bytes &b) { Put16(b, 26, 2); }, BmpStatus::BadHeader},
      {"4 bits", [](Bytes &b) { Put16(b, 28, 4); }, BmpStatus::Unsupported},
      {"run-length", [](Bytes &b) { Put32(b, 30, 1); }, BmpStatus::Unsupported},
      {"zero width", [](Bytes &b) { Put32(b, 18, 0); }, BmpStatus::BadSize},
      {"negative width", [](Bytes &b) { Put32(b, 18, 0xFFFFFFFD); }, BmpStatus::BadSize},
      {"huge height", [](Bytes &b) { Put32(b, 22, 100000); }, BmpStatus::BadSize},
      {"most negative height", [](Bytes &b) { Put32(b, 22, 0x80000000); }, BmpStatus::BadSize},
      {"300 colours", [](Bytes &b) { Put32(b, 46, 300); }, BmpStatus::BadColorTable},
      {"table past the end", [](Bytes &b) { Put32(b, 46, 256); }, BmpStatus::Truncated},
      {"pixels inside the header", [](Bytes &b) { Put32(b, 10, 20); }, BmpStatus::BadPixelOffset},
      {"pixels past the end", [](Bytes &b) { Put32(b, 10, 0x7FFFFFFF); },
       BmpStatus::BadPixelOffset},
      {"cut in the pixels", [](Bytes &b) { b.resize(b.size() - 3); }, BmpStatus::Truncated},
      {"wider than its pixels", [](Bytes &b) { Put32(b, 18, 40); }, BmpStatus::Truncated},
  };
  for (const Case &c : cases) {
    Bytes b = EightBit();
    c.spoil(b);
    PegBitmap *bitmap = nullptr;
    std::size_t consumed = 0;
    EXPECT_EQ(host::gui::ParseBmp(b.data(), b.size(), &bitmap, &consumed), c.want) << c.what;
    EXPECT_EQ(bitmap, nullptr) << c.what;
    // The same bytes through the class must give no image and leave its list empty.
    PegBmpConvert convert;
    EXPECT_EQ(convert.ReadImage(b.data(), b.size(), 1), 0) << c.what;
    EXPECT_EQ(convert.GetImageCount(), 0) << c.what;
  }
}

TEST(BmpConvert, ShortFuzzRunStaysInsideTheFile) {
  // The fixed seed makes each run the same, so a failure can be repeated.
  std::mt19937 random(1234);
  const Bytes seeds[] = {EightBit(), TwentyFourBit()};
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes b = seeds[round % 2];
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 3) {
      case 0: // a byte of the headers or the table
        // The first 70 bytes cover the 54 of the headers and the 12 of the table, plus a few of
        // pixels; the minimum keeps the index within a shortened file.
        b[random() % std::min<std::size_t>(b.size(), 70)] = static_cast<UCHAR>(random());
        break;
      case 1:
        // Only ever shortens the file or leaves its length, and may cut it to nothing.
        b.resize(random() % (b.size() + 1));
        break;
      default:
        b[random() % b.size()] ^= static_cast<UCHAR>(1u << (random() % 8));
        break;
      }
      // The other edits take a remainder by the size, which would divide by zero on an empty file,
      // so editing ends here.
      if (b.empty())
        break;
    }
    // An exact-size heap copy, so that ASan sees any read past the end.
    std::vector<UCHAR> exact(b.begin(), b.end());
    PegBmpConvert convert;
    accepted += convert.ReadImage(exact.data(), exact.size(), 2);
    for (int i = 0; i < convert.GetImageCount(); ++i) {
      PegBitmap *bitmap = convert.GetBitmapPointer(i);
      // Whatever size a damaged header claims, an accepted bitmap stays within 4096 x 4096 =
      // 16777216 pixels.
      EXPECT_LE(bitmap->width * bitmap->height, 4096 * 4096);
      PegBmpConvert::DeleteBitmap(bitmap);
    }
  }
  // Had every round been refused, the checks on accepted bitmaps would never have run.
  EXPECT_GT(accepted, 0);
}

} // namespace
