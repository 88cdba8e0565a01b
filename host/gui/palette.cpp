#include "host/gui/peg_color.h"

namespace host::gui {

namespace {

constexpr Rgb kNamed[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

constexpr int kCubeBase = 16;
constexpr int kGreyBase = 232;
constexpr int kGreySteps = 23;

std::uint8_t GreyLevel(int step) {
  return static_cast<std::uint8_t>(8 + step * 10);
}

int Distance(const Rgb &a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  int dr = a.r - r, dg = a.g - g, db = a.b - b;
  return dr * dr + dg * dg + db * db;
}

// Nearest of the six cube levels 0, 0x33, ... 0xFF.
int CubeStep(std::uint8_t v) {
  return (v + 25) / 51;
}

} // namespace

Rgb PaletteEntry(COLORVAL index) {
  if (index < kCubeBase)
    return kNamed[index];
  if (index < kGreyBase) {
    int n = index - kCubeBase;
    return Rgb{static_cast<std::uint8_t>(n / 36 * 51), static_cast<std::uint8_t>(n / 6 % 6 * 51),
               static_cast<std::uint8_t>(n % 6 * 51)};
  }
  if (index < kGreyBase + kGreySteps) {
    std::uint8_t v = GreyLevel(index - kGreyBase);
    return Rgb{v, v, v};
  }
  return Rgb{0, 0, 0};
}

COLORVAL NearestColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The cube's nearest point is found per channel; the named colours and the
  // greys are few enough to compare one by one. On a tie the named colour wins.
  int best = 0;
  int bestDistance = Distance(kNamed[0], r, g, b);
  auto consider = [&](int index) {
    int d = Distance(PaletteEntry(static_cast<COLORVAL>(index)), r, g, b);
    if (d < bestDistance) {
      best = index;
      bestDistance = d;
    }
  };
  for (int i = 1; i < kCubeBase; ++i)
    consider(i);
  consider(kCubeBase + 36 * CubeStep(r) + 6 * CubeStep(g) + CubeStep(b));
  for (int i = 0; i < kGreySteps; ++i)
    consider(kGreyBase + i);
  return static_cast<COLORVAL>(best);
}

} // namespace host::gui
