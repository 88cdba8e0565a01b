/*
 * Reads built PLC images and their JSON description, and rebuilds an image's tail for tests. The
 * header gives the offset of the fixup list, and walking that list to its end marker finds the
 * import list. Both rewriting functions cut a copy at their list and append a new one, so nothing
 * behind the cut survives.
 */
#include "tests/plclink/online/plc_images.h"

#include <cstdlib>

#include "tests/tools/plcimg/test_loader.h"

namespace plcimages {
namespace {

std::uint16_t Get16(const Bytes &b, std::size_t at) {
  return std::uint16_t(b[at] | b[at + 1] << 8);
}

} // namespace

std::uint32_t Get32(const Bytes &b, std::size_t at) {
  // Widened before the shift, since a high half of 0x8000 or more would reach the sign bit of an
  // int.
  return Get16(b, at) | std::uint32_t(Get16(b, at + 2)) << 16;
}

void Put32(Bytes &b, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = std::uint8_t(value >> (8 * i));
}

std::string File(const std::string &program, const std::string &file) {
  return std::string(PLC_DIR) + "/" + program + "/" + file;
}

Bytes Image(const std::string &program, int layout) {
  return plctest::ReadFile(File(program, "image" + std::to_string(layout) + ".bin"));
}

std::uint32_t Number(const std::string &program, const std::string &key) {
  const auto numbers =
      plctest::DescriptionNumbers(File(program, "program.json"), {"\"" + key + "\": "});
  return numbers.empty() ? 0 : numbers[0];
}

std::uint16_t PouNumber(const std::string &program, const std::string &name) {
  const Bytes bytes = plctest::ReadFile(File(program, "program.json"));
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t named = text.find("\"name\": \"" + name + "\"");
  // Searches backwards, so the number must stand before the name in its entry; the 10 below is the
  // length of this key.
  const std::size_t number = text.rfind("\"number\": ", named);
  if (named == std::string::npos || number == std::string::npos)
    return 0xFFFF;
  return std::uint16_t(std::strtoul(text.c_str() + number + 10, nullptr, 10));
}

std::size_t ImportListAt(const Bytes &image, int layout) {
  std::size_t at = Get32(image, layout == 100 ? 0x0C : 0x14);
  for (;;) {
    const std::uint16_t word = Get16(image, at);
    at += 2;
    if (word == 0xFFFF)
      return at;
    if (word == 0xFFFE)
      continue;
    // Skips the count and its words: a count of 2 moves 2 + 4 = 6 bytes on.
    at += 2 + 2u * Get16(image, at);
  }
}

Bytes WithImports(Bytes image, int layout,
                  const std::vector<std::pair<std::string, int>> &imports) {
  image.resize(ImportListAt(image, layout));
  for (const auto &[name, slot] : imports) {
    image.insert(image.end(), name.begin(), name.end());
    image.push_back(0);
    // Low byte first: slot 258 is stored as 2, 1.
    image.push_back(std::uint8_t(slot));
    image.push_back(std::uint8_t(slot >> 8));
  }
  image.push_back(0);
  return image;
}

} // namespace plcimages

namespace plcimages {

Bytes WithFixups(Bytes image, int layout, const std::vector<std::uint16_t> &words) {
  image.resize(Get32(image, layout == 100 ? 0x0C : 0x14));
  // Written as given, so an end marker must come from the caller.
  for (std::uint16_t word : words) {
    image.push_back(std::uint8_t(word));
    image.push_back(std::uint8_t(word >> 8));
  }
  image.push_back(0);
  return image;
}

} // namespace plcimages
